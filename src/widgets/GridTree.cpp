/*
 * Shows a grid's records and group rows as an item view whose vertical bar counts rows rather than
 * pixels. The bar's value and one common row height tie a y to a visual row, rows_ ties that row
 * to a model index, and the header gives each column its place; painting, hit testing and
 * scrolling rest on these. Changes of structure mark rows_ and schedule a layout, while opening or
 * closing a group renews the scroll ranges at once. rowHeight_ is a cached measure, and 0 means it
 * has to be taken again.
 */
#include "GridTree.h"
#include "GridDrag.h"
#include "GridModel.h"
#include "GridScrollBar.h"
#include "GridText.h"
#include "GridView.h"
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <algorithm>

namespace
{
// Each cell's background comes from the style. The application's style works out the
// colours of its frames on every call, whatever it draws, which came to a seventh of a
// repaint of the grid; a cell's background needs none of them: the row's fill, straight.
class GridStyle : public QProxyStyle
{
public:
    // A new style of the same name, not the application's own object: a QProxyStyle takes
    // ownership of the style it wraps.
    GridStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        const auto *v = qstyleoption_cast<const QStyleOptionViewItem *>(opt);
        // The cast gives null for an option that is not a view item's, and such calls go to the
        // wrapped style as well.
        if (pe != PE_PanelItemViewRow || !v) {
            QProxyStyle::drawPrimitive(pe, opt, p, w);
            return;
        }
        // The widget's own enabled state decides when there is a widget; the option's flag counts
        // only without one.
        QPalette::ColorGroup cg =
            (w ? w->isEnabled() : bool(v->state & State_Enabled)) ? QPalette::Normal : QPalette::Disabled;
        if (cg == QPalette::Normal && !(v->state & State_Active))
            cg = QPalette::Inactive;
        // Selection wins over the alternate colour. A plain row gets no fill, so the viewport's
        // background shows through.
        if ((v->state & State_Selected) && styleHint(SH_ItemView_ShowDecorationSelected, opt, w))
            p->fillRect(v->rect, v->palette.brush(cg, QPalette::Highlight));
        else if (v->features & QStyleOptionViewItem::Alternate)
            p->fillRect(v->rect, v->palette.brush(cg, QPalette::AlternateBase));
    }
};

QStyle *gridStyle()
{
    // One style serves all grids, since setStyle takes no ownership. The QPointer turns null when
    // the application deletes the style, so a later call would make a new one instead of using a
    // dead pointer.
    static QPointer<QStyle> style;
    if (!style) {
        style = new GridStyle;
        style->setParent(qApp); // outlives every grid
    }
    return style;
}
} // namespace

GridTree::GridTree(GridView *grid) : QAbstractItemView(grid), grid_(grid)
{
    setObjectName(QStringLiteral("gridTree"));
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // No F2 trigger: F1 to F4 belong to the main window's modes.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true); // Tab and Shift+Tab move between cells, editing or not
    setAlternatingRowColors(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setStyle(gridStyle());
    // The view's own links to its bar go with the bar it replaces.
    auto *bar = new GridScrollBar(Qt::Vertical, this);
    setVerticalScrollBar(bar);
    // The item view asks the model for more rows from its valueChanged handler, so without these
    // links a model that reads in steps would stop at its first batch.
    connect(bar, &QScrollBar::actionTriggered, this, &GridTree::verticalScrollbarAction);
    connect(bar, &QScrollBar::valueChanged, this, &GridTree::verticalScrollbarValueChanged);
    layOutBarsOnlyAsTheyComeOrGo(this);
    // Read after setStyle, so that the width is that of the style set above.
    indentation_ = style()->pixelMetric(QStyle::PM_TreeViewIndentation, nullptr, this);
}

void GridTree::setModel(QAbstractItemModel *model)
{
    if (QAbstractItemModel *old = this->model())
        disconnect(old, nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    if (header_)
        header_->setModel(model);
    // The second argument is null when the model is not a GridModel.
    rows_.setModel(model, qobject_cast<GridModel *>(model));
    // The height was measured on the old model's first row.
    rowHeight_ = 0;
    structureChanged();
    if (!model)
        return;
    // A sort, a filter or new groups: the rows shown are found again before anything is
    // painted, then laid out once (the item view's own handler would only do the latter).
    disconnect(model, SIGNAL(layoutChanged()), this, SLOT(_q_layoutChanged()));
    connect(model, &QAbstractItemModel::layoutChanged, this, &GridTree::structureChanged);
    // Insertions are not connected here: the rowsInserted override takes them, as appended rows
    // need no new layout.
    connect(model, &QAbstractItemModel::rowsRemoved, this, &GridTree::structureChanged);
    connect(model, &QAbstractItemModel::rowsMoved, this, &GridTree::structureChanged);
}

void GridTree::setHeader(QHeaderView *header)
{
    header_ = header;
    header->setParent(this);
    // setModel hands its model to the header too, so the two setters may be called in either
    // order.
    header->setModel(model());
    // A column's new width or place changes the horizontal range, the spot of an open editor and
    // the cells painted.
    auto moved = [this] {
        updateGeometries();
        updateEditorGeometries();
        viewport()->update();
    };
    connect(header, &QHeaderView::sectionResized, this, moved);
    connect(header, &QHeaderView::sectionMoved, this, moved);
    connect(header, &QHeaderView::sectionCountChanged, this, moved);
    connect(header, &QHeaderView::geometriesChanged, this, &GridTree::updateGeometries);
    // Fits the column to the wider of its cells in sight and its own title.
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int c) { header_->resizeSection(c, std::max(sizeHintForColumn(c), header_->sectionSizeHint(c))); });
    updateGeometries();
}

// ---- groups

bool GridTree::isGroup(const QModelIndex &index) const
{
    // An invalid index, or one of another model, is simply no group, so callers can pass on
    // whatever indexAt or currentIndex gave them.
    GridModel *m = grid_->gridModel();
    return m && index.isValid() && index.model() == m && m->isGroupIndex(index);
}

bool GridTree::isExpanded(const QModelIndex &index) const
{
    if (!isGroup(index))
        return false;
    // Open groups are kept by their column 0 index; the sibling lets any cell of the group's row
    // ask.
    return rows_.isOpen(index.siblingAtColumn(0));
}

void GridTree::setExpanded(const QModelIndex &index, bool open)
{
    // Leaving early when nothing would change keeps expanded and collapsed to real changes.
    if (!isGroup(index) || isExpanded(index) == open)
        return;
    rows_.setOpen(index.siblingAtColumn(0), open);
    // Before the signals, so that their receivers find the scroll range already renewed.
    groupsOpenedOrClosed();
    if (open)
        emit expanded(index.siblingAtColumn(0));
    else
        emit collapsed(index.siblingAtColumn(0));
}

void GridTree::expand(const QModelIndex &index)
{
    setExpanded(index, true);
}

void GridTree::collapse(const QModelIndex &index)
{
    setExpanded(index, false);
}

// Reports once through groupsShownChanged; expanded is not emitted for the single groups.
void GridTree::expandAll()
{
    rows_.openAll();
    groupsOpenedOrClosed();
}

void GridTree::collapseAll()
{
    rows_.closeAll();
    groupsOpenedOrClosed();
}

void GridTree::setRootIsDecorated(bool show)
{
    if (rootDecorated_ == show)
        return;
    rootDecorated_ = show;
    viewport()->update();
}

void GridTree::setTreePosition(int logicalIndex)
{
    if (treePosition_ == logicalIndex)
        return;
    treePosition_ = logicalIndex;
    viewport()->update();
}

// ---- the rows shown

void GridTree::structureChanged()
{
    // Found again when next asked for, laid out once after the model's burst of changes.
    rows_.changed();
    // The delayed layout ends in doItemsLayout, which measures the row height again too.
    scheduleDelayedItemsLayout();
    viewport()->update();
}

// To be called after rows_ has taken the change, because the new scroll range comes from its
// count.
void GridTree::groupsOpenedOrClosed()
{
    // At once: the scroll range is the new one for whatever comes next.
    updateGeometries();
    viewport()->update();
    emit groupsShownChanged();
}

int GridTree::rowCountShown() const
{
    return rows_.count();
}

QModelIndex GridTree::rowIndex(int visualRow, int column) const
{
    return rows_.index(visualRow, column);
}

int GridTree::levelOf(int visualRow) const
{
    return rows_.level(visualRow);
}

// Callers take a negative result as a row not shown at present, such as one inside a closed group.
int GridTree::visualRowOf(const QModelIndex &index) const
{
    return rows_.rowOf(index);
}

int GridTree::rowHeight() const
{
    // The cache is filled on first use and cleared by a new model, a reset, a layout, or a change
    // of font or style.
    if (rowHeight_ > 0)
        return rowHeight_;
    QAbstractItemModel *m = model();
    if (!m || m->rowCount() == 0 || !header_)
        return fontMetrics().height() + 4; // nothing to measure yet
    // The tallest cell of the first row, as every row is.
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    int h = 0;
    for (int c = 0; c < header_->count(); ++c) {
        if (header_->isSectionHidden(c))
            continue;
        const QModelIndex i = m->index(0, c);
        if (QAbstractItemDelegate *d = itemDelegateForIndex(i))
            h = std::max(h, d->sizeHint(opt, i).height());
    }
    // At least 1 even with every column hidden, because rowsInSight, indexAt and paintEvent divide
    // by it.
    rowHeight_ = std::max(h, 1);
    return rowHeight_;
}

int GridTree::firstRowInSight() const
{
    return verticalScrollBar()->value();
}

int GridTree::rowsInSight() const
{
    // Whole rows only: 205 pixels at 20 a row give 10, though part of an eleventh shows. The
    // minimum of 1 keeps paging moving in a very low viewport.
    return std::max(1, viewport()->height() / rowHeight());
}

int GridTree::rowTop(int visualRow) const
{
    // With the bar at 40 and rows of 20 pixels, row 42 starts at 40; rows above the first in sight
    // get negative tops.
    return (visualRow - firstRowInSight()) * rowHeight();
}

int GridTree::columnViewportPosition(int column) const
{
    return header_ ? header_->sectionViewportPosition(column) : 0;
}

int GridTree::columnWidth(int column) const
{
    return header_ ? header_->sectionSize(column) : 0;
}

bool GridTree::isColumnHidden(int column) const
{
    return header_ && header_->isSectionHidden(column);
}

int GridTree::indentFor(int level) const
{
    // With an indentation of 20, level 1 is moved in by 40 when the root is decorated and by 20
    // when not.
    return indentation_ * (level + (rootDecorated_ ? 1 : 0));
}

QRect GridTree::branchRect(int visualRow) const
{
    // The sign takes the last indentation step before the row's content: at level 1, decorated,
    // with steps of 20, it covers 20 to 39 from the column's left. A negative tree position puts
    // signs in column 0, while visualRect then indents no column.
    const int x0 = columnViewportPosition(treePosition_ < 0 ? 0 : treePosition_);
    return QRect(x0 + indentFor(levelOf(visualRow)) - indentation_, rowTop(visualRow), indentation_, rowHeight());
}

// ---- the item view's geometry

QRect GridTree::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || isIndexHidden(index))
        return {};
    // A row inside a closed group has no place on screen and gets an empty rectangle. A row merely
    // scrolled away still gets one, outside the viewport, which scrollTo depends on.
    const int v = visualRowOf(index);
    if (v < 0)
        return {};
    int x = columnViewportPosition(index.column());
    int w = columnWidth(index.column());
    // Only the tree's column gives up width to the indentation; its right edge stays where the
    // header has it.
    if (index.column() == treePosition_) {
        const int indent = indentFor(levelOf(v));
        x += indent;
        w -= indent;
    }
    return QRect(x, rowTop(v), w, rowHeight());
}

QModelIndex GridTree::indexAt(const QPoint &point) const
{
    // A negative y has to be refused here, since integer division rounds towards zero and -5 / 20
    // would pass for the first row.
    if (!model() || !header_ || point.y() < 0)
        return {};
    // The inverse of rowTop: with the bar at 40 and rows of 20 pixels, y 45 falls in row 42.
    const int v = firstRowInSight() + point.y() / rowHeight();
    if (v >= rowCountShown())
        return {};
    const int c = header_->logicalIndexAt(point.x());
    return c < 0 ? QModelIndex() : rowIndex(v, c);
}

void GridTree::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    executeDelayedItemsLayout(); // the scroll range of the rows as they are
    const int v = visualRowOf(index);
    if (v < 0)
        return;
    const int first = firstRowInSight();
    const int page = rowsInSight();
    QScrollBar *vb = verticalScrollBar();
    // EnsureVisible scrolls no further than needed: with first 10 and a page of 5, row 17 sets the
    // bar to 13, showing 13 to 17. The bar itself clamps values outside its range.
    switch (hint) {
    case EnsureVisible:
        if (v < first)
            vb->setValue(v);
        else if (v >= first + page)
            vb->setValue(v - page + 1);
        break;
    case PositionAtTop:
        vb->setValue(v);
        break;
    case PositionAtBottom:
        vb->setValue(v - page + 1);
        break;
    case PositionAtCenter:
        vb->setValue(v - page / 2);
        break;
    }
    // A group's row spans the whole width, so there is no column to bring into sight.
    if (isGroup(index) || isIndexHidden(index))
        return;
    const QRect r = visualRect(index);
    const int vw = viewport()->width();
    QScrollBar *hb = horizontalScrollBar();
    // To the right it moves just enough to show the cell's end, but never past its start. In a 300
    // pixel viewport a cell from 250 to 349 moves by min(250, 50) = 50; one from 100 to 499 moves
    // by min(100, 200) = 100, leaving its left edge in sight.
    if (r.left() < 0)
        hb->setValue(hb->value() + r.left());
    else if (r.right() >= vw)
        hb->setValue(hb->value() + std::min(r.left(), r.right() + 1 - vw));
}

void GridTree::reset()
{
    QAbstractItemView::reset();
    // A reset makes the model's earlier indexes invalid, so the groups start closed again.
    rows_.closeAll();
    rowHeight_ = 0;
    structureChanged();
}

void GridTree::doItemsLayout()
{
    rowHeight_ = 0; // measured again: the font or the style may have changed
    rows_.changed();
    // Called after the two lines above because the base layout runs updateGeometries, which needs
    // the new height and count.
    QAbstractItemView::doItemsLayout();
    viewport()->update();
}

int GridTree::sizeHintForColumn(int column) const
{
    // The rows in sight, as the columns are fitted to what the user sees.
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    const int first = firstRowInSight();
    // One row more than the whole ones, for the row cut off at the bottom: from first 10 with 5 in
    // sight and plenty of rows, it measures 10 to 15.
    const int last = std::min(rowCountShown(), first + rowsInSight() + 1) - 1;
    int w = 0;
    for (int v = first; v <= last; ++v) {
        const QModelIndex i = rowIndex(v, column);
        // A group's text runs over all the columns and must not widen one of them.
        if (!i.isValid() || isGroup(i))
            continue;
        if (QAbstractItemDelegate *d = itemDelegateForIndex(i))
            w = std::max(w, d->sizeHint(opt, i).width() + (column == treePosition_ ? indentFor(levelOf(v)) : 0));
    }
    return w;
}

int GridTree::sizeHintForRow(int) const
{
    return rowHeight();
}

int GridTree::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int GridTree::verticalOffset() const
{
    // In pixels, as the item view expects, although the bar counts rows.
    return firstRowInSight() * rowHeight();
}

bool GridTree::isIndexHidden(const QModelIndex &index) const
{
    // Speaks of the column only; whether the row is shown is for visualRowOf to tell.
    return isColumnHidden(index.column());
}

void GridTree::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    // With single selection just one cell can be meant, so the corner of the rectangle is enough.
    // On an empty spot the selection goes only if the command asks to clear it.
    const QModelIndex i = indexAt(rect.topLeft());
    if (i.isValid())
        selectionModel()->select(i, command);
    else if (command & QItemSelectionModel::Clear)
        selectionModel()->clearSelection();
}

QRegion GridTree::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion r;
    for (const QItemSelectionRange &range : selection)
        for (const QModelIndex &i : range.indexes())
            r += visualRect(i);
    return r;
}

void GridTree::updateGeometries()
{
    // New margins resize the viewport, and its resize event calls this method again. The flag
    // keeps that inner call from starting over.
    if (header_ && !inGeometries_) {
        inGeometries_ = true;
        int h = 0;
        if (!header_->isHidden())
            h = std::min(std::max(header_->minimumHeight(), header_->sizeHint().height()), header_->maximumHeight());
        // Set again unchanged, the margins would lay the frame's children out again, and
        // that raises the scroll bars, which repaints them.
        if (viewportMargins() != QMargins(0, h, 0, 0))
            setViewportMargins(0, h, 0, 0);
        // Read after the margins are set: the header lies in the strip of height h they leave
        // above the viewport.
        const QRect vg = viewport()->geometry();
        header_->setGeometry(vg.left(), vg.top() - h, vg.width(), h);
        // Invoked by name because the slot is protected in the header's class.
        QMetaObject::invokeMethod(header_, "updateGeometries");
        // The rows by the row, the columns by the pixel.
        const int page = rowsInSight();
        QScrollBar *vb = verticalScrollBar();
        // The last value still fills the page: 100 rows with 15 in sight give a maximum of 85,
        // showing 85 to 99.
        vb->setRange(0, std::max(0, rowCountShown() - page));
        vb->setPageStep(page);
        vb->setSingleStep(1);
        QScrollBar *hb = horizontalScrollBar();
        hb->setRange(0, std::max(0, header_->length() - viewport()->width()));
        hb->setPageStep(viewport()->width());
        hb->setSingleStep(20);
        inGeometries_ = false;
    }
    QAbstractItemView::updateGeometries();
}

void GridTree::scrollContentsBy(int dx, int dy)
{
    // The header scrolls by its own offset and would otherwise stay behind the cells.
    if (dx && header_)
        header_->setOffset(horizontalScrollBar()->value());
    // dy comes in the bar's unit, rows: -3 with rows of 20 pixels moves the picture up by 60.
    viewport()->scroll(dx, dy * rowHeight());
}

// ---- painting

void GridTree::paintEvent(QPaintEvent *e)
{
    QPainter p(viewport());
    const int rows = rowCountShown();
    if (!model() || !header_ || rows == 0) {
        // The hint is for a model without rows; without a model or a header nothing is drawn.
        if (model() && model()->rowCount() == 0) {
            p.setPen(palette().color(QPalette::PlaceholderText));
            p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop, grid_->emptyText());
        }
        return;
    }
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const int rh = rowHeight();
    const int first = firstRowInSight();
    const QRect area = e->rect();
    // Only the rows touching the exposed area: with first 40 and rows of 20 pixels, an area from y
    // 30 to 69 paints 41 to 43.
    const int from = first + std::max(0, area.top()) / rh;
    const int to = std::min(rows - 1, first + std::max(0, area.bottom()) / rh);
    for (int v = from; v <= to; ++v) {
        const QRect row(0, (v - first) * rh, viewport()->width(), rh);
        if (isGroup(rowIndex(v)))
            drawGroupRow(&p, base, v, row);
        else
            drawDataRow(&p, base, v, row);
    }
}

void GridTree::drawDataRow(QPainter *p, const QStyleOptionViewItem &base, int visualRow, const QRect &row)
{
    const QModelIndex current = currentIndex();
    const bool focus = hasFocus();
    QStyleOptionViewItem opt = base;
    // Striped by the visual row, so the stripes keep alternating whichever groups are open.
    opt.features.setFlag(QStyleOptionViewItem::Alternate, alternatingRowColors() && (visualRow & 1));
    for (int vc = 0; vc < header_->count(); ++vc) {
        const int c = header_->logicalIndex(vc);
        if (header_->isSectionHidden(c))
            continue;
        const int x = header_->sectionViewportPosition(c);
        const int w = header_->sectionSize(c);
        if (x + w <= 0 || x >= row.width())
            continue;
        const QModelIndex i = rowIndex(visualRow, c);
        if (!i.isValid())
            continue;
        // opt is reused from cell to cell; starting from the base state keeps one cell's selection
        // or focus from passing to the next.
        opt.state = base.state;
        if (selectionModel()->isSelected(i))
            opt.state |= QStyle::State_Selected;
        if (focus && i == current)
            opt.state |= QStyle::State_HasFocus;
        opt.palette.setCurrentColorGroup((opt.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive);
        // The row's fill (alternate rows), then the cell; in the tree's column the rows
        // inside groups are indented.
        const int indent = c == treePosition_ ? std::min(w, indentFor(levelOf(visualRow))) : 0;
        // The indentation is cut to the column's width, so a narrow column leaves the cell a width
        // of 0, not a negative one. The fill covers the full column without the selected state,
        // which keeps the strip before an indented cell free of the highlight.
        QStyleOptionViewItem fill = opt;
        fill.state &= ~QStyle::State_Selected;
        fill.rect = QRect(x, row.top(), w, row.height());
        style()->drawPrimitive(QStyle::PE_PanelItemViewRow, &fill, p, this);
        opt.rect = QRect(x + indent, row.top(), w - indent, row.height());
        itemDelegateForIndex(i)->paint(p, opt, i);
    }
}

void GridTree::drawGroupRow(QPainter *p, const QStyleOptionViewItem &base, int visualRow, const QRect &row)
{
    // A group row spans the whole width: its open-close sign, then "column: value (N)".
    GridModel *m = grid_->gridModel();
    const QModelIndex index = rowIndex(visualRow);
    p->save();
    p->fillRect(row, QColor(0xe4, 0xea, 0xf2));
    p->setPen(QColor(0xc0, 0xc8, 0xd4));
    p->drawLine(row.bottomLeft(), row.bottomRight());
    const QRect sign = branchRect(visualRow);
    QStyleOption o;
    o.initFrom(this);
    o.rect = sign;
    o.state = QStyle::State_Item | QStyle::State_Children | QStyle::State_Enabled;
    if (isExpanded(index))
        o.state |= QStyle::State_Open;
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &o, p, this);
    QRect text(sign.right() + 3, row.top(), row.right() - (sign.right() + 3), row.height());
    const QModelIndex current = currentIndex();
    // Compared by column 0, so the whole row is highlighted whichever column the cursor is in.
    if (current.isValid() && current.siblingAtColumn(0) == index) {
        p->fillRect(text, base.palette.highlight());
        p->setPen(base.palette.highlightedText().color());
    } else {
        p->setPen(base.palette.text().color());
    }
    QFont f = base.font;
    f.setBold(true);
    groupTexts_.draw(p, text.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, m->groupText(index), f,
                     QFontMetrics(f));
    p->restore();
}

void GridTree::repaintRow(const QModelIndex &index)
{
    const int v = visualRowOf(index);
    // The full width is repainted, since visualRect would give just one column of a group's row.
    if (v >= 0)
        viewport()->update(QRect(0, rowTop(v), viewport()->width(), rowHeight()));
}

void GridTree::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QAbstractItemView::currentChanged(current, previous);
    // A group row shows the cursor across its whole width, where the view repaints one cell.
    for (const QModelIndex &i : {current, previous})
        if (isGroup(i))
            repaintRow(i);
}

void GridTree::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange) {
        // Cleared first, so that the ranges are worked out with the new font or style.
        rowHeight_ = 0;
        updateGeometries();
    }
    QAbstractItemView::changeEvent(e);
}

// ---- the user

void GridTree::mousePressEvent(QMouseEvent *e)
{
    // The open-close sign of a group opens or closes it when released, and moves no cursor.
    const QModelIndex i = indexAt(e->position().toPoint());
    if (isGroup(i) && branchRect(visualRowOf(i)).contains(e->position().toPoint()))
        return;
    QAbstractItemView::mousePressEvent(e);
}

void GridTree::mouseReleaseEvent(QMouseEvent *e)
{
    const QModelIndex i = indexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && isGroup(i) && branchRect(visualRowOf(i)).contains(e->position().toPoint())) {
        setExpanded(i, !isExpanded(i));
        return;
    }
    QAbstractItemView::mouseReleaseEvent(e);
}

void GridTree::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A group opens or closes on a double click anywhere on its row but its sign (whose two
    // clicks did already).
    const QModelIndex i = indexAt(e->position().toPoint());
    if (isGroup(i)) {
        // Qt sends press, release, double click, release; on the sign both releases have toggled
        // the group, and a third toggle here would undo them.
        if (e->button() == Qt::LeftButton && !branchRect(visualRowOf(i)).contains(e->position().toPoint()))
            setExpanded(i, !isExpanded(i));
        // Data rows alone reach the base handler, so a double click on a group starts no editor.
        return;
    }
    QAbstractItemView::mouseDoubleClickEvent(e);
}

void GridTree::keyPressEvent(QKeyEvent *e)
{
    // The keypad modifier is left out of the mask, so Insert on the keypad works too.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (e->key() == Qt::Key_Insert && !mods) {
        grid_->insertRecord();
        return;
    }
    if (e->key() == Qt::Key_Delete && (e->modifiers() & Qt::ControlModifier)) {
        grid_->deleteFocusedRecord();
        return;
    }
    // On a data row these keys go on to the base handler, where they may start an edit.
    if ((e->key() == Qt::Key_Plus || e->key() == Qt::Key_Minus) && isGroup(currentIndex())) {
        setExpanded(currentIndex(), e->key() == Qt::Key_Plus);
        return;
    }
    QAbstractItemView::keyPressEvent(e);
}

int GridTree::firstShownColumn(int fromVisual, int step) const
{
    // Walks visual positions but returns a logical column. A start outside the header, as when
    // stepping off either end, gives -1.
    for (int v = fromVisual; header_ && v >= 0 && v < header_->count(); v += step)
        if (!header_->isSectionHidden(header_->logicalIndex(v)))
            return header_->logicalIndex(v);
    return -1;
}

QModelIndex GridTree::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = rowCountShown();
    if (rows == 0 || !header_)
        return {};
    const QModelIndex cur = currentIndex();
    const int v = visualRowOf(cur);
    // With no cursor, or one whose row is not shown, any movement goes to the first row's first
    // visible column.
    if (!cur.isValid() || v < 0)
        return rowIndex(0, std::max(0, firstShownColumn(0, 1)));
    const int column = cur.column();
    const bool group = isGroup(cur);
    auto toRow = [&](int to) { return rowIndex(std::clamp(to, 0, rows - 1), column); };
    switch (action) {
    case MoveUp:
        return toRow(v - 1);
    case MoveDown:
        return toRow(v + 1);
    case MovePageUp:
        return toRow(v - rowsInSight());
    case MovePageDown:
        return toRow(v + rowsInSight());
    case MoveHome:
        return toRow(0);
    case MoveEnd:
        return toRow(rows - 1);
    case MoveLeft:
    case MoveRight: {
        const bool right = action == MoveRight;
        if (group) {
            // A group opens to the right, closes to the left, and from closed goes up to
            // the group around it.
            if (right != isExpanded(cur)) {
                setExpanded(cur, right);
                return cur;
            }
            return right || !cur.parent().isValid() ? cur : cur.parent().siblingAtColumn(column);
        }
        // Steps by the columns' shown order, as sections can be moved or hidden; at either end the
        // cursor stays.
        const int c = firstShownColumn(header_->visualIndex(column) + (right ? 1 : -1), right ? 1 : -1);
        return c < 0 ? cur : cur.siblingAtColumn(c);
    }
    case MoveNext:
    case MovePrevious: {
        // Tab and Shift+Tab go along the row's cells in the columns' shown order, then on
        // to the next (previous) row.
        const int step = action == MoveNext ? 1 : -1;
        // A group row is a single stop, so Tab leaves it at once.
        if (!group)
            if (const int c = firstShownColumn(header_->visualIndex(column) + step, step); c >= 0)
                return cur.siblingAtColumn(c);
        const int to = v + step;
        if (to < 0 || to >= rows)
            return cur; // the first or last cell: stays
        const QModelIndex row = rowIndex(to, column);
        if (isGroup(row))
            return row;
        // Going forward enters the row at its first visible column, going back at its last.
        const int c = firstShownColumn(step > 0 ? 0 : header_->count() - 1, step);
        return c < 0 ? row : row.siblingAtColumn(c);
    }
    }
    return cur;
}

void GridTree::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // Rows appended to a grid without open groups (read, or an insert): where they show,
    // when the end of the list is in sight; anything else moves rows.
    const bool append = !rows_.anyOpen() && !parent.isValid() && model()->rowCount() == end + 1;
    if (!append) {
        structureChanged();
        return;
    }
    updateGeometries(); // the scroll range
    // With no group open and the new rows at top level, a model row number is also its visual row.
    const int below = rowTop(start);
    if (below < viewport()->height())
        viewport()->update(QRect(0, std::max(0, below), viewport()->width(), viewport()->height()));
}

void GridTree::contextMenuEvent(QContextMenuEvent *e)
{
    const QModelIndex at = indexAt(viewport()->mapFromGlobal(e->globalPos()));
    // The cursor moves first, so that the commands act on the row under the pointer.
    if (at.isValid())
        setCurrentIndex(at);
    QMenu menu(this);
    // Text after the tab is only displayed as a shortcut; the keys themselves are handled in
    // keyPressEvent.
    menu.addAction(gridText("InsertRow") + QStringLiteral("\tIns"), grid_, [this] { grid_->insertRecord(); });
    QAction *del = menu.addAction(gridText("DeleteRow") + QStringLiteral("\tCtrl+Del"), grid_,
                                  [this] { grid_->deleteFocusedRecord(); });
    // A negative handle means the cursor is on no record, leaving nothing to delete.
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
    // Entering is judged like moving, so both give the same answer for a drag.
    dragMoveEvent(e);
}

void GridTree::dragMoveEvent(QDragMoveEvent *e)
{
    acceptGridColumnDrag(e, e->source() == grid_->groupBox());
}

void GridTree::dropEvent(QDropEvent *e)
{
    // Asked again at the drop, this time for the column; a negative one leaves the grouping as it
    // is.
    const int column = acceptGridColumnDrag(e, e->source() == grid_->groupBox());
    if (column >= 0)
        grid_->ungroup(column);
}
