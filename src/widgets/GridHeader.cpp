#include "GridHeader.h"
#include "GridFilter.h"
#include <QApplication>
#include <QDragEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionHeader>

GridHeader::GridHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    setHighlightSections(false);
    setAcceptDrops(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

QRect GridHeader::filterButtonRect(int logicalIndex) const
{
    if (logicalIndex < 0 || isSectionHidden(logicalIndex))
        return {};
    const int x = sectionViewportPosition(logicalIndex);
    const int w = sectionSize(logicalIndex);
    const int bw = std::min(kButtonWidth, w);
    return QRect(x + w - bw, 0, bw, height());
}

void GridHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    // The whole section as usual, then its right end cleared for the button, inside the
    // section's own borders so the button reads as part of this title, not the next.
    const int bw = std::min(kButtonWidth, rect.width());
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();

    QStyleOptionHeader opt;
    initStyleOption(&opt);
    opt.rect = rect;
    opt.section = logicalIndex;
    opt.text.clear();
    opt.sortIndicator = QStyleOptionHeader::None;
    painter->save();
    painter->setClipRect(QRect(rect.right() - bw + 1, rect.top(), bw - 1, rect.height()));
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    opt.rect = QRect(rect.right() - bw + 1, rect.top(), bw, rect.height());

    // A funnel; filled and dark when the column is filtered.
    const bool filtered = model() && model()->headerData(logicalIndex, Qt::Horizontal, GridFilteredRole).toBool();
    const QRectF r = QRectF(opt.rect).adjusted(3.5, rect.height() / 2.0 - 5, -3.5, -(rect.height() / 2.0 - 5));
    QPainterPath funnel;
    funnel.moveTo(r.left(), r.top());
    funnel.lineTo(r.right(), r.top());
    funnel.lineTo(r.center().x() + 1.5, r.top() + r.height() * 0.5);
    funnel.lineTo(r.center().x() + 1.5, r.bottom());
    funnel.lineTo(r.center().x() - 1.5, r.bottom() - 1.5);
    funnel.lineTo(r.center().x() - 1.5, r.top() + r.height() * 0.5);
    funnel.closeSubpath();
    painter->setRenderHint(QPainter::Antialiasing);
    if (filtered) {
        painter->setPen(QPen(QColor(0x1f, 0x4e, 0x9c), 1));
        painter->setBrush(QColor(0x2f, 0x6f, 0xd6));
    } else {
        painter->setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        painter->setBrush(Qt::NoBrush);
    }
    painter->drawPath(funnel);
    painter->restore();

    // The sort arrow, drawn by hand just left of the button (the style would put it under
    // the button): up for ascending, down for descending.
    if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex && rect.width() > 2 * bw + 8) {
        const qreal cx = rect.right() - bw - 6, cy = rect.center().y() + 0.5;
        const bool up = sortIndicatorOrder() == Qt::AscendingOrder;
        QPainterPath arrow;
        arrow.moveTo(cx - 3.5, up ? cy + 2 : cy - 2);
        arrow.lineTo(cx + 3.5, up ? cy + 2 : cy - 2);
        arrow.lineTo(cx, up ? cy - 2.5 : cy + 2.5);
        arrow.closeSubpath();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->drawPath(arrow);
        painter->restore();
    }
}

void GridHeader::mousePressEvent(QMouseEvent *e)
{
    pressSection_ = -1;
    if (e->button() == Qt::LeftButton) {
        const int li = logicalIndexAt(e->position().toPoint());
        if (li >= 0 && filterButtonRect(li).contains(e->position().toPoint())) {
            emit filterClicked(li);
            return; // a click on the button neither sorts nor moves the column
        }
        pressSection_ = li;
        pressPos_ = e->position().toPoint();
    }
    QHeaderView::mousePressEvent(e);
}

void GridHeader::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint p = e->position().toPoint();
    // Leaving the title row upwards or downwards turns the press into a drag of the column
    // towards the group-by box; moving sideways stays the header's own column moving.
    if (pressSection_ >= 0 && (e->buttons() & Qt::LeftButton) &&
        (p.y() < -QApplication::startDragDistance() || p.y() > height() + QApplication::startDragDistance())) {
        const int column = pressSection_;
        pressSection_ = -1;
        // End the header's own press far outside any section: no click, no sort.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-10000, -10000), e->globalPosition(), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);

        const QRect r(sectionViewportPosition(column), 0, sectionSize(column), height());
        startGridColumnDrag(this, column, viewport()->grab(r), p - r.topLeft());
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void GridHeader::mouseReleaseEvent(QMouseEvent *e)
{
    pressSection_ = -1;
    QHeaderView::mouseReleaseEvent(e);
}

void GridHeader::dragEnterEvent(QDragEnterEvent *e)
{
    dragMoveEvent(e);
}

void GridHeader::dragMoveEvent(QDragMoveEvent *e)
{
    // Only a chip of the group-by box comes back here.
    acceptGridColumnDrag(e, e->source() != this);
}

void GridHeader::dropEvent(QDropEvent *e)
{
    const int column = acceptGridColumnDrag(e, e->source() != this);
    if (column >= 0)
        emit ungroupDropped(column);
}

void GridHeader::contextMenuEvent(QContextMenuEvent *e)
{
    const int li = logicalIndexAt(e->pos());
    if (li >= 0)
        emit contextMenuForSection(li, e->globalPos());
}
