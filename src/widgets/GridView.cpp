#include "GridView.h"
#include "GridDelegate.h"
#include "GridExport.h"
#include "GridFilterPopup.h"
#include "GridGroupBox.h"
#include "GridHeader.h"
#include "GridModel.h"
#include "GridText.h"
#include "GridTree.h"
#include "LoadProgress.h"
#include "TableLayout.h"
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "ui/funcoes.h"
#include <QAction>
#include <QBoxLayout>
#include <QMenu>
#include <QScrollBar>
#include <QTimer>

GridView::GridView(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    box_ = new GridGroupBox(this);
    tree_ = new GridTree(this);
    header_ = new GridHeader(tree_);
    header_->setObjectName(QStringLiteral("gridHeader"));
    tree_->setHeader(header_);
    // The tree view turns clicking off with its own sorting; the grid sorts itself.
    header_->setSectionsClickable(true);
    header_->setSortIndicatorShown(true);
    header_->setFirstSectionMovable(true);
    delegate_ = new GridDelegate(this);
    tree_->setItemDelegate(delegate_);
    lay->addWidget(box_);
    lay->addWidget(tree_);
    progress_ = new LoadProgress(this);
    lay->addWidget(progress_);
    addExportCommand(tree_, true);

    // Scrolling, or opening groups, brings other rows into sight too: once it rests, a
    // column too narrow for them widens (measured then, not at every step of the wheel). The
    // rows of a group are indented in the first column: their ids need the room beside it.
    auto *widenLater = new QTimer(this);
    widenLater->setSingleShot(true);
    widenLater->setInterval(150);
    connect(widenLater, &QTimer::timeout, this, &GridView::widenColumns);
    connect(tree_->verticalScrollBar(), &QScrollBar::valueChanged, widenLater, qOverload<>(&QTimer::start));
    connect(tree_, &GridTree::groupsShownChanged, widenLater, qOverload<>(&QTimer::start));
    // Hiding or showing a column (a grouping) is no sizing by the user.
    connect(header_, &QHeaderView::sectionResized, this,
            [this](int, int before, int now) { userResized_ = userResized_ || (!fitting_ && before > 0 && now > 0); });
    connect(header_, &GridHeader::filterClicked, this, [this](int c) { openFilterPopup(c); });
    connect(header_, &GridHeader::ungroupDropped, this, &GridView::ungroup);
    connect(header_, &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
        if (model_)
            guarded([&] { model_->sortBy(section, order); });
    });
    connect(header_, &QHeaderView::sectionMoved, this, &GridView::syncHiddenSections);
    connect(header_, &GridHeader::contextMenuForSection, this, [this](int column, const QPoint &pos) {
        if (!model_)
            return;
        QMenu menu(this);
        menu.addAction(gridText("SortAsc"), this, [this, column] { sortBy(column, Qt::AscendingOrder); });
        menu.addAction(gridText("SortDesc"), this, [this, column] { sortBy(column, Qt::DescendingOrder); });
        menu.addSeparator();
        menu.addAction(gridText("GroupByColumn", QStringLiteral("Agrupar por esta coluna")), this,
                       [this, column] { groupBy(column); });
        QAction *clear = menu.addAction(gridText("FilterClear", QStringLiteral("Limpar filtro")), this,
                                        [this, column] { model_->clearFilter(column); });
        clear->setEnabled(model_->isFiltered(column));
        menu.exec(pos);
    });
    connect(tree_, &GridTree::expanded, this, [this](const QModelIndex &i) {
        if (model_)
            expanded_.append(model_->groupPath(i));
    });
    connect(tree_, &GridTree::collapsed, this, [this](const QModelIndex &i) {
        if (!model_)
            return;
        if (allExpanded_) { // from "all" to "all but this one"
            allExpanded_ = false;
            expanded_.clear();
            for (int g = 0; g < model_->groupCount(); ++g)
                expanded_.append(model_->groupPath(model_->groupIndex(g)));
        }
        expanded_.removeAll(model_->groupPath(i));
    });
}

GridView::~GridView() = default;

void GridView::setSourceModel(DatasetModel *model)
{
    delete model_;
    model_ = new GridModel(model, this);
    tree_->setModel(model_);
    connect(model_, &QAbstractItemModel::modelReset, this, &GridView::restoreExpanded);
    // The columns take the width of what the first rows in sight hold; rows read in the
    // background arrive after the grid was laid out, and the texts they look up in other
    // tables read meanwhile may be missing then: the last row sizes them once more, unless the
    // user has sized one. A sort, a grouping, a filter, a scroll or groups opened bring other
    // rows into sight: a column too narrow for them widens (the ids of a million rows, past
    // the first ones).
    fitted_ = userResized_ = false;
    auto first = [this] {
        if (!fitted_ && model_->rowCount() > 0) {
            fitted_ = true;
            fitColumns();
        }
    };
    connect(model_, &QAbstractItemModel::modelReset, this, &GridView::widenColumns);
    connect(model_, &QAbstractItemModel::layoutChanged, this, &GridView::widenColumns);
    connect(model_, &QAbstractItemModel::modelReset, this, first);
    connect(model_, &QAbstractItemModel::rowsInserted, this, first);
    model_->dataset()->whenLoadedWithSources(model_, [this] {
        if (!userResized_)
            fitColumns();
    });
    connect(model_, &GridModel::groupingChanged, this, &GridView::syncHiddenSections);
    connect(model_, &GridModel::filtersChanged, header_->viewport(), qOverload<>(&QWidget::update));
    header_->setSortIndicator(-1, Qt::AscendingOrder);
    // Sorting, grouping, filtering, exporting and editing need every row: none of them is
    // offered before the last one arrived.
    progress_->follow(model_->dataset(), {header_, box_, tree_->findChild<QAction *>(QStringLiteral("actExportar"))});
    syncHiddenSections();
}

void GridView::widenColumns()
{
    if (model_ && fitted_ && !userResized_)
        fitColumns(true);
}

void GridView::fitColumns(bool growOnly)
{
    // The rows in sight only: a thousand rows a column, the header's default, kept the window
    // waiting a tenth of a second.
    fitting_ = true;
    fitColumnsToContents(
        tree_, header_, 0, [](int) { return 250; }, growOnly);
    fitting_ = false;
}

bool GridView::isReading() const
{
    return model_ && model_->dataset()->isLoadingWithSources();
}

void GridView::setMaxLength(const QString &field, int length)
{
    maxLength_.insert(field.toLower(), length);
}

int GridView::maxLength(int column) const
{
    if (!model_)
        return 0;
    const int f = model_->fieldOfColumn(column);
    return f < 0 ? 0 : maxLength_.value(model_->dataset()->fieldName(f).toLower(), 0);
}

QString GridView::emptyText() const
{
    return gridText("EmptyView");
}
QString GridView::groupBoxHint() const
{
    return gridText("GroupByBoxHint");
}

void GridView::groupBy(int column, int position)
{
    if (!model_ || column < 0 || column >= model_->columnCount())
        return;
    expanded_.clear();
    allExpanded_ = false;
    guarded([&] { model_->addGroupColumn(column, position); });
}

void GridView::ungroup(int column)
{
    if (!model_)
        return;
    expanded_.clear();
    allExpanded_ = false;
    guarded([&] { model_->removeGroupColumn(column); });
}

void GridView::sortBy(int column, Qt::SortOrder order)
{
    header_->setSortIndicator(column, order);
}

void GridView::syncHiddenSections()
{
    if (!model_)
        return;
    // A grouped column leaves the row of titles; it comes back where it was.
    const QList<int> grouped = model_->groupColumns();
    for (int c : hiddenByGroup_)
        if (!grouped.contains(c))
            header_->showSection(c);
    for (int c : grouped)
        header_->hideSection(c);
    hiddenByGroup_ = grouped;
    tree_->setRootIsDecorated(!grouped.isEmpty());
    // Branches go into the first column in sight.
    for (int v = 0; v < header_->count(); ++v) {
        const int li = header_->logicalIndex(v);
        if (!header_->isSectionHidden(li)) {
            tree_->setTreePosition(li);
            break;
        }
    }
    box_->update();
}

void GridView::restoreExpanded()
{
    if (!model_ || !model_->isGrouped())
        return;
    if (allExpanded_) {
        tree_->expandAll();
        return;
    }
    if (expanded_.isEmpty())
        return;
    const QStringList want = expanded_;
    const QSet<QString> paths(want.begin(), want.end());
    // Outer groups first: a group's children exist in the view once it is expanded.
    for (int g = 0; g < model_->groupCount(); ++g) {
        const QModelIndex i = model_->groupIndex(g);
        const QModelIndex p = i.parent();
        if (p.isValid() && !tree_->isExpanded(p))
            continue;
        if (paths.contains(model_->groupPath(i)))
            tree_->expand(i);
    }
    expanded_ = want;
}

void GridView::expandAll()
{
    tree_->expandAll();
    allExpanded_ = true;
}

void GridView::collapseAll()
{
    tree_->collapseAll();
    allExpanded_ = false;
    expanded_.clear();
}

GridFilterPopup *GridView::openFilterPopup(int column)
{
    if (!model_ || column < 0 || column >= model_->columnCount())
        return nullptr;
    if (popup_)
        popup_->close();
    popup_ = new GridFilterPopup(model_, column, this);
    const int x = header_->sectionViewportPosition(column);
    popup_->move(header_->viewport()->mapToGlobal(QPoint(std::max(0, x), header_->height())));
    popup_->show();
    return popup_;
}

bool GridView::insertRecord()
{
    if (!model_ || !model_->dataset()->isOpen() || isReading())
        return false;
    Dataset *ds = model_->dataset();
    try {
        ds->append();
        ds->post(); // nothing set: the database fills the row, id included
    } catch (const std::exception &e) {
        if (ds->state() != Dataset::Browse)
            ds->cancel();
        MostraErro(errorText(e));
        return false;
    }
    const int h = ds->handleOfRow(ds->recNo());
    int column = 0;
    for (int v = 0; v < header_->count(); ++v)
        if (!header_->isSectionHidden(header_->logicalIndex(v))) {
            column = header_->logicalIndex(v);
            break;
        }
    const QModelIndex idx = model_->indexOfHandle(h, column);
    if (idx.isValid()) {
        for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
            tree_->expand(p);
        tree_->scrollTo(idx);
        tree_->setCurrentIndex(idx);
    }
    return true;
}

bool GridView::deleteFocusedRecord()
{
    if (!model_ || isReading())
        return false;
    const int h = model_->handleOf(tree_->currentIndex());
    if (h < 0)
        return false;
    if (Mensagem(gridText("DeleteConfirm"), gridText("DeleteCaption", QStringLiteral("Confirmação")),
                 MB_ICONQUESTION | MB_YESNO) != IDYES)
        return false;
    Dataset *ds = model_->dataset();
    try {
        ds->setCurrentHandle(h);
        ds->remove();
    } catch (const std::exception &e) {
        MostraErro(errorText(e));
        return false;
    }
    return true;
}

GridFilterPopup *GridView::filterPopup() const
{
    return popup_;
}
