#include "GridTree.h"
#include "GridDrag.h"
#include "GridModel.h"
#include "GridText.h"
#include "GridView.h"
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#if QT_CONFIG(accessibility)
#include <QAccessible>
#endif
#include <QProxyStyle>
#include <QStyleFactory>
// The tree view lays out every row again when one is added at the top level; the list of
// its row items, which a row added at the end only needs to grow by one, is private.
#include <QtWidgets/private/qtreeview_p.h>

namespace
{
// The tree view asks the style for each cell's background. The application's style works
// out the colours of its frames on every call, whatever it draws, which came to a seventh of
// a repaint of the grid; a cell's background needs none of them: the row's fill, straight.
class GridStyle : public QProxyStyle
{
public:
    GridStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        const auto *v = qstyleoption_cast<const QStyleOptionViewItem *>(opt);
        if (pe != PE_PanelItemViewRow || !v) {
            QProxyStyle::drawPrimitive(pe, opt, p, w);
            return;
        }
        QPalette::ColorGroup cg =
            (w ? w->isEnabled() : bool(v->state & State_Enabled)) ? QPalette::Normal : QPalette::Disabled;
        if (cg == QPalette::Normal && !(v->state & State_Active))
            cg = QPalette::Inactive;
        if ((v->state & State_Selected) && styleHint(SH_ItemView_ShowDecorationSelected, opt, w))
            p->fillRect(v->rect, v->palette.brush(cg, QPalette::Highlight));
        else if (v->features & QStyleOptionViewItem::Alternate)
            p->fillRect(v->rect, v->palette.brush(cg, QPalette::AlternateBase));
    }
};

QStyle *gridStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new GridStyle;
        style->setParent(qApp); // outlives every grid
    }
    return style;
}
} // namespace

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
    setTabKeyNavigation(true); // Tab and Shift+Tab move between cells, editing or not
    setAlternatingRowColors(true);
    setAllColumnsShowFocus(false);
    setExpandsOnDoubleClick(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setStyle(gridStyle());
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
    groupTexts_.draw(painter, text.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, m->groupText(index), f,
                     QFontMetrics(f));
    painter->restore();
}

void GridTree::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    // A group row shows the cursor across its whole width, where the view repaints one cell.
    GridModel *m = grid_->gridModel();
    for (const QModelIndex &i : {current, previous}) {
        if (m && i.isValid() && i.model() == m && m->isGroupIndex(i)) {
            const QRect r = visualRect(i);
            viewport()->update(QRect(0, r.top(), viewport()->width(), r.height()));
        }
    }
}

void GridTree::setModel(QAbstractItemModel *model)
{
    QTreeView::setModel(model);
    // A layout change reaches the view through onLayoutChanged, which can tell a sort of rows
    // without groups from the rest. Where the view's own handler cannot be replaced, it stays.
    if (model && disconnect(model, SIGNAL(layoutChanged()), this, SLOT(_q_layoutChanged())))
        connect(model, &QAbstractItemModel::layoutChanged, this, &GridTree::onLayoutChanged);
}

// The view shows the grid's own model from its top, no row hidden or spanning the row, and
// no assistive technology listens: its items are then only the model's rows (and open
// groups' children) and can be made here.
bool GridTree::plainList() const
{
    auto *d = static_cast<const QTreeViewPrivate *>(QObjectPrivate::get(this));
    GridModel *m = grid_->gridModel();
    bool plain =
        m && model() == m && !rootIndex().isValid() && d->hiddenIndexes.isEmpty() && d->spanningIndexes.isEmpty();
#if QT_CONFIG(accessibility)
    plain = plain && !QAccessible::isActive();
#endif
    return plain;
}

// The view's items for the model's top-level rows first to last, appended; the height they
// all share measured on the first when none is known yet.
void GridTree::appendTopItems(int first, int last)
{
    auto *d = static_cast<QTreeViewPrivate *>(QObjectPrivate::get(this));
    GridModel *m = grid_->gridModel();
    if (first > last)
        return;
    if (d->uniformRowHeights && d->defaultItemHeight <= 0)
        d->defaultItemHeight = indexRowSizeHint(m->index(first, 0));
    // Room for every row being read at once: growing by doubling would hold up to twice
    // the rows' items and copy them all at each step.
    if (d->viewItems.capacity() < m->rowsExpected())
        d->viewItems.reserve(m->rowsExpected());
    if (!d->viewItems.isEmpty())
        d->viewItems.last().hasMoreSiblings = true;
    const bool groups = m->isGrouped(); // a group holds one row at least
    const qsizetype at = d->viewItems.size();
    d->viewItems.resize(at + (last - first + 1));
    QTreeViewItem *item = d->viewItems.data() + at;
    for (int r = first; r <= last; ++r, ++item) {
        item->index = m->topIndex(r);
        item->hasChildren = groups;
        item->hasMoreSiblings = r < last;
    }
}

void GridTree::doItemsLayout()
{
    // The usual case, the grid's own rows or groups none of which is open: one item per
    // top-level row, made from what the grid's model knows. The tree view's own layout asks
    // each row whether it is hidden, spanned, open and has children through hashes of
    // persistent indexes: a tenth of a second for the 800,000 groups of a column of amounts.
    auto *d = static_cast<QTreeViewPrivate *>(QObjectPrivate::get(this));
    if (!plainList() || !d->uniformRowHeights || d->hasRemovedItems || !d->expandedIndexes.isEmpty()) {
        QTreeView::doItemsLayout();
        return;
    }
    d->viewItems.clear();
    d->defaultItemHeight = 0; // measured again: the font or the style may have changed
    appendTopItems(0, model()->rowCount() - 1);
    QAbstractItemView::doItemsLayout();
    header()->doItemsLayout();
}

void GridTree::onLayoutChanged(const QList<QPersistentModelIndex> &parents, QAbstractItemModel::LayoutChangeHint hint)
{
    // Rows without groups sorted: each of the view's items stands for a position, and every
    // position is still there, so no layout of every row is needed.
    auto *d = static_cast<QTreeViewPrivate *>(QObjectPrivate::get(this));
    const bool keep = hint == QAbstractItemModel::VerticalSortHint && parents.isEmpty() && plainList() &&
                      !grid_->gridModel()->isGrouped() && !d->delayedPendingLayout &&
                      d->viewItems.size() == model()->rowCount();
    if (keep)
        viewport()->update();
    else
        scheduleDelayedItemsLayout();
#if QT_CONFIG(accessibility)
    if (QAccessible::isActive()) {
        QAccessibleTableModelChangeEvent event(this, QAccessibleTableModelChangeEvent::ModelReset);
        QAccessible::updateAccessibility(&event);
    }
#endif
}

void GridTree::rowsInserted(const QModelIndex &parent, int start, int end)
{
    // Rows appended to a grid without groups (an insert): one item each at the end of the
    // view's list, instead of a layout of a million rows. Anything else, or a layout already
    // pending, takes the tree view's way.
    auto *d = static_cast<QTreeViewPrivate *>(QObjectPrivate::get(this));
    GridModel *m = grid_->gridModel();
    const bool append = plainList() && !m->isGrouped() && !parent.isValid() && !d->delayedPendingLayout &&
                        start == d->viewItems.size() && m->rowCount() == end + 1;
    if (!append) {
        QTreeView::rowsInserted(parent, start, end);
        return;
    }
    appendTopItems(start, end);
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries(); // the scroll range
    // Only where the new rows show, when the end of the list is in sight: below the row that
    // was last.
    const QModelIndex bottom = indexAt(QPoint(1, viewport()->height() - 1));
    if (!bottom.isValid() || bottom.row() >= start - 1) {
        const QRect last = start > 0 ? visualRect(m->index(start - 1, 0)) : QRect();
        viewport()->update(QRect(0, last.isValid() ? last.bottom() + 1 : 0, viewport()->width(), viewport()->height()));
    }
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

// Tab and Shift+Tab go along the row's cells in the columns' shown order, then on to the
// next (previous) row; the tree's own would go down a row.
QModelIndex GridTree::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action != MoveNext && action != MovePrevious)
        return QTreeView::moveCursor(action, modifiers);
    const int step = action == MoveNext ? 1 : -1;
    const QModelIndex cur = currentIndex();
    GridModel *m = grid_->gridModel();
    QHeaderView *h = header();
    auto firstShown = [h](int from, int step) {
        for (int v = from; v >= 0 && v < h->count(); v += step)
            if (!h->isSectionHidden(h->logicalIndex(v)))
                return h->logicalIndex(v);
        return -1;
    };
    if (cur.isValid() && m && !m->isGroupIndex(cur))
        if (const int c = firstShown(h->visualIndex(cur.column()) + step, step); c >= 0)
            return cur.siblingAtColumn(c);
    const QModelIndex row = QTreeView::moveCursor(step > 0 ? MoveDown : MoveUp, modifiers);
    if (row.isValid() && row.row() == cur.row() && row.parent() == cur.parent())
        return cur; // the first or last cell: stays
    if (!row.isValid() || !m || m->isGroupIndex(row))
        return row;
    const int c = firstShown(step > 0 ? 0 : h->count() - 1, step);
    return c < 0 ? row : row.siblingAtColumn(c);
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
    acceptGridColumnDrag(e, e->source() == grid_->groupBox());
}

void GridTree::dropEvent(QDropEvent *e)
{
    const int column = acceptGridColumnDrag(e, e->source() == grid_->groupBox());
    if (column >= 0)
        grid_->ungroup(column);
}
