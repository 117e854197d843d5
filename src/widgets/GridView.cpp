#include "GridView.h"
#include "DateEdit.h"
#include "GridExport.h"
#include "GridHeader.h"
#include "GridModel.h"
#include "GridText.h"
#include "data/Conversion.h"
#include "data/Database.h"
#include "data/DatasetModel.h"
#include "ui/funcoes.h"
#include <QApplication>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QDate>
#include <QDrag>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QValidator>

namespace
{

int columnFromMime(const QMimeData *mime, bool *ok)
{
    return mime->data(QString::fromLatin1(kGridColumnMime)).toInt(ok);
}

// dd/mm/yyyy while typing: digits and slashes; Enter is taken only by a real date or nothing.
class DateValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        const QString t = input.trimmed();
        if (t.isEmpty())
            return Acceptable;
        for (QChar c : t)
            if (!c.isDigit() && c != QLatin1Char('/'))
                return Invalid;
        if (t.size() > 10)
            return Invalid;
        return DateEdit::parse(t).isValid() ? Acceptable : Intermediate;
    }
};

} // namespace

// ---------------------------------------------------------------- rows

GridTree::GridTree(GridView *grid) : QTreeView(grid), grid_(grid)
{
    setObjectName(QStringLiteral("gridTree"));
    setUniformRowHeights(true); // only the rows in sight are laid out and painted
    setRootIsDecorated(false);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No F2 trigger: F1 to F4 belong to the main window's modes.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::AnyKeyPressed);
    setAlternatingRowColors(true);
    setAllColumnsShowFocus(false);
    setExpandsOnDoubleClick(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
}

void GridTree::paintEvent(QPaintEvent *e)
{
    QTreeView::paintEvent(e);
    if (model() && model()->rowCount() == 0) {
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop, grid_->emptyText());
    }
}

void GridTree::drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    GridModel *m = grid_->gridModel();
    if (!m || !m->isGroupIndex(index)) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // A group row spans the whole width: its branch, then "column: value (N)".
    painter->save();
    const QRect r = option.rect;
    painter->fillRect(r, QColor(0xe4, 0xea, 0xf2));
    painter->setPen(QColor(0xc0, 0xc8, 0xd4));
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    const int x0 = columnViewportPosition(treePosition() < 0 ? 0 : treePosition());
    const int indent = indentation() * (m->groupLevel(index) + 1);
    drawBranches(painter, QRect(x0, r.top(), indent, r.height()), index);
    QRect text(x0 + indent + 2, r.top(), r.right() - (x0 + indent + 2), r.height());
    if (index == currentIndex().siblingAtColumn(0) || currentIndex() == index) {
        painter->fillRect(text, option.palette.highlight());
        painter->setPen(option.palette.highlightedText().color());
    } else {
        painter->setPen(option.palette.text().color());
    }
    QFont f = option.font;
    f.setBold(true);
    painter->setFont(f);
    const QString s = m->groupText(index);
    painter->drawText(text.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(f).elidedText(s, Qt::ElideRight, text.width() - 4));
    painter->restore();
}

void GridTree::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Insert && !(e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))) {
        grid_->insertRecord();
        return;
    }
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
        grid_->deleteFocusedRecord();
        return;
    }
    QTreeView::keyPressEvent(e);
}

void GridTree::contextMenuEvent(QContextMenuEvent *e)
{
    const QModelIndex at = indexAt(viewport()->mapFromGlobal(e->globalPos()));
    if (at.isValid())
        setCurrentIndex(at);
    QMenu menu(this);
    menu.addAction(gridText("InsertRow") + QStringLiteral("\tIns"), grid_, [this] { grid_->insertRecord(); });
    QAction *del = menu.addAction(gridText("DeleteRow") + QStringLiteral("\tCtrl+Del"), grid_,
                                  [this] { grid_->deleteFocusedRecord(); });
    del->setEnabled(grid_->gridModel() && grid_->gridModel()->handleOf(currentIndex()) >= 0);
    if (grid_->gridModel() && grid_->gridModel()->isGrouped()) {
        menu.addSeparator();
        menu.addAction(gridText("ExpandAll", QStringLiteral("Expandir tudo")), grid_, [this] { grid_->expandAll(); });
        menu.addAction(gridText("CollapseAll", QStringLiteral("Recolher tudo")), grid_,
                       [this] { grid_->collapseAll(); });
    }
    menu.addSeparator();
    menu.addActions(actions()); // "Exportar…"
    menu.exec(e->globalPos());
}

// A group chip dropped on the rows ungroups too.
void GridTree::dragEnterEvent(QDragEnterEvent *e)
{
    dragMoveEvent(e);
}

void GridTree::dragMoveEvent(QDragMoveEvent *e)
{
    if (e->mimeData()->hasFormat(QString::fromLatin1(kGridColumnMime)) && e->source() == grid_->groupBox())
        e->acceptProposedAction();
    else
        e->ignore();
}

void GridTree::dropEvent(QDropEvent *e)
{
    bool ok = false;
    const int column = columnFromMime(e->mimeData(), &ok);
    if (!ok || e->source() != grid_->groupBox()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    grid_->ungroup(column);
}

// ---------------------------------------------------------------- group-by box

GridGroupBox::GridGroupBox(GridView *grid) : QWidget(grid), grid_(grid)
{
    setObjectName(QStringLiteral("gridGroupBox"));
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize GridGroupBox::sizeHint() const
{
    return QSize(200, fontMetrics().height() + 20);
}

QRect GridGroupBox::chipRect(int i) const
{
    GridModel *m = grid_->gridModel();
    if (!m || i < 0 || i >= m->groupColumns().size())
        return {};
    const QFontMetrics fm = fontMetrics();
    const int h = fm.height() + 8;
    int x = 8;
    for (int k = 0;; ++k) {
        const int w = fm.horizontalAdvance(m->columnTitle(m->groupColumns()[k])) + 20;
        if (k == i)
            return QRect(x, (height() - h) / 2, w, h);
        x += w + 14;
    }
}

int GridGroupBox::chipAt(const QPoint &p) const
{
    GridModel *m = grid_->gridModel();
    for (int i = 0; m && i < m->groupColumns().size(); ++i)
        if (chipRect(i).contains(p))
            return i;
    return -1;
}

int GridGroupBox::dropPosition(const QPoint &p) const
{
    GridModel *m = grid_->gridModel();
    const int n = m ? int(m->groupColumns().size()) : 0;
    for (int i = 0; i < n; ++i)
        if (p.x() < chipRect(i).center().x())
            return i;
    return n;
}

void GridGroupBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xd4, 0xd8, 0xde));
    p.setPen(QColor(0xb0, 0xb6, 0xbe));
    p.drawLine(rect().bottomLeft(), rect().bottomRight());
    GridModel *m = grid_->gridModel();
    const QList<int> cols = m ? m->groupColumns() : QList<int>();
    if (cols.isEmpty()) {
        p.setPen(QColor(0x50, 0x58, 0x60));
        p.drawText(rect().adjusted(10, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, grid_->groupBoxHint());
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < cols.size(); ++i) {
        const QRect r = chipRect(i);
        if (i > 0) { // nesting: a connector from the previous chip
            const QRect prev = chipRect(i - 1);
            p.setPen(QColor(0x60, 0x68, 0x70));
            p.drawLine(prev.right() + 1, r.center().y(), r.left() - 1, r.center().y());
        }
        p.setPen(QColor(0x80, 0x88, 0x90));
        p.setBrush(QColor(0xf4, 0xf6, 0xf9));
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        p.setPen(palette().color(QPalette::ButtonText));
        p.drawText(r, Qt::AlignCenter, m->columnTitle(cols[i]));
    }
}

void GridGroupBox::mousePressEvent(QMouseEvent *e)
{
    pressChip_ = e->button() == Qt::LeftButton ? chipAt(e->position().toPoint()) : -1;
    pressPos_ = e->position().toPoint();
}

void GridGroupBox::mouseMoveEvent(QMouseEvent *e)
{
    GridModel *m = grid_->gridModel();
    if (pressChip_ < 0 || !m || !(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    const int column = m->groupColumns().value(pressChip_, -1);
    const QRect r = chipRect(pressChip_);
    pressChip_ = -1;
    if (column < 0)
        return;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(kGridColumnMime), QByteArray::number(column));
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab(r));
    drag->setHotSpot(pressPos_ - r.topLeft());
    drag->exec(Qt::MoveAction);
}

void GridGroupBox::contextMenuEvent(QContextMenuEvent *e)
{
    GridModel *m = grid_->gridModel();
    const int chip = chipAt(e->pos());
    if (!m || chip < 0)
        return;
    const int column = m->groupColumns()[chip];
    QMenu menu(this);
    menu.addAction(gridText("Ungroup"), grid_, [this, column] { grid_->ungroup(column); });
    menu.exec(e->globalPos());
}

void GridGroupBox::dragEnterEvent(QDragEnterEvent *e)
{
    dragMoveEvent(e);
}

void GridGroupBox::dragMoveEvent(QDragMoveEvent *e)
{
    if (e->mimeData()->hasFormat(QString::fromLatin1(kGridColumnMime)))
        e->acceptProposedAction();
    else
        e->ignore();
}

void GridGroupBox::dropEvent(QDropEvent *e)
{
    bool ok = false;
    const int column = columnFromMime(e->mimeData(), &ok);
    if (!ok) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // A title groups at the place it was dropped; a chip dropped here again moves.
    grid_->groupBy(column, dropPosition(e->position().toPoint()));
}

// ---------------------------------------------------------------- editors

GridDelegate::GridDelegate(GridView *grid) : QStyledItemDelegate(grid), grid_(grid) {}

QWidget *GridDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
    auto *ed = new QLineEdit(parent);
    ed->setFrame(false);
    const QLocale loc;
    switch (grid_->gridModel()->fieldType(index.column())) {
    case FieldType::Date:
        ed->setValidator(new DateValidator(ed));
        ed->setPlaceholderText(QStringLiteral("dd/mm/aaaa"));
        break;
    case FieldType::Integer:
        ed->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{0,18}")), ed));
        ed->setAlignment(Qt::AlignRight);
        break;
    case FieldType::Real: {
        // Digits with the locale's decimal and group separators.
        const QString pat =
            QStringLiteral("-?[\\d%1]*(%2\\d*)?")
                .arg(QRegularExpression::escape(loc.groupSeparator()), QRegularExpression::escape(loc.decimalPoint()));
        ed->setValidator(new QRegularExpressionValidator(QRegularExpression(pat), ed));
        ed->setAlignment(Qt::AlignRight);
        break;
    }
    case FieldType::Text:
        if (const int n = grid_->maxLength(index.column()); n > 0)
            ed->setMaxLength(n);
        break;
    }
    return ed;
}

void GridDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    auto *ed = qobject_cast<QLineEdit *>(editor);
    GridModel *m = grid_->gridModel();
    const int h = m->handleOf(index);
    const int f = m->fieldOfColumn(index.column());
    if (!ed || h < 0 || f < 0)
        return;
    ed->setText(conv::editText(m->dataset()->cell(h, f)));
}

void GridDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    auto *ed = qobject_cast<QLineEdit *>(editor);
    GridModel *m = grid_->gridModel();
    const int h = m->handleOf(index);
    const int f = m->fieldOfColumn(index.column());
    if (!ed || h < 0 || f < 0)
        return;
    const QString t = ed->text();
    const FieldType type = m->fieldType(index.column());
    const auto parsed = conv::parseValue(t, type);
    if (!parsed) {
        static const char *const keys[] = {"InvalidInteger", "InvalidNumber", "InvalidDate", ""};
        Aviso(gridText(keys[int(type)], conv::invalidTemplate(type)).arg(t));
        return; // the cell keeps its value
    }
    const QVariant v = *parsed; // invalid: NULL
    // Leaving an editor unchanged writes nothing.
    const QVariant old = cellToVariant(m->dataset()->cell(h, f));
    if (old.isValid() == v.isValid() && (!v.isValid() || old == v))
        return;
    model->setData(index, v, Qt::EditRole);
}

// ---------------------------------------------------------------- the grid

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
    addExportCommand(tree_, true);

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
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex &i) {
        if (model_)
            expanded_.append(model_->groupPath(i));
    });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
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
    connect(model_, &GridModel::groupingChanged, this, &GridView::syncHiddenSections);
    connect(model_, &GridModel::filtersChanged, header_->viewport(), qOverload<>(&QWidget::update));
    header_->setSortIndicator(-1, Qt::AscendingOrder);
    syncHiddenSections();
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
    if (!model_ || !model_->dataset()->isOpen())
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
    if (!model_)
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
