/*
 * Draws the grouped columns as a row of chips and changes the grouping by drag and drop or a menu.
 * It keeps no list of its own: painting and hit tests read groupColumns() from the view's
 * GridModel, which may be null, and take their geometry from chipRect(), so what is drawn and what
 * is clicked agree. A press notes the chip, a long enough move starts the drag, and a drop here
 * ends in the view's groupBy().
 */
#include "GridGroupBox.h"
#include "GridDrag.h"
#include "GridModel.h"
#include "GridText.h"
#include "GridView.h"
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QMenu>
#include <QPainter>

GridGroupBox::GridGroupBox(GridView *grid) : QWidget(grid), grid_(grid)
{
    setObjectName(QStringLiteral("gridGroupBox"));
    setAcceptDrops(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize GridGroupBox::sizeHint() const
{
    // The 20 leaves 6 pixels above and below a chip, which is the font height plus 8.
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
    // The loop ends because i was checked above. Titles 50 and 30 pixels wide give chips at x 8
    // (70 wide) and at 8 + 70 + 14 = 92 (50 wide).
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
    // Finds the first chip whose middle lies right of the point: with middles at 42 and 116, x 100
    // gives 1 and x 200 gives 2, the end. The height is ignored.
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
        // The half pixel inset puts the one pixel outline on pixel centres, so it stays sharp and
        // inside r.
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
    // pressChip_ is not cleared on release, hence the test of the button as well.
    if (pressChip_ < 0 || !m || !(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        return;
    const int column = m->groupColumns().value(pressChip_, -1);
    const QRect r = chipRect(pressChip_);
    // Further moves of the same press must not start a second drag.
    pressChip_ = -1;
    if (column < 0)
        return;
    startGridColumnDrag(this, column, grab(r), pressPos_ - r.topLeft());
}

void GridGroupBox::contextMenuEvent(QContextMenuEvent *e)
{
    GridModel *m = grid_->gridModel();
    const int chip = chipAt(e->pos());
    if (!m || chip < 0)
        return;
    // The column is kept, not the chip's index, as the chips may change while the menu is open.
    const int column = m->groupColumns()[chip];
    QMenu menu(this);
    menu.addAction(gridText("Ungroup"), grid_, [this, column] { grid_->ungroup(column); });
    menu.exec(e->globalPos());
}

void GridGroupBox::dragEnterEvent(QDragEnterEvent *e)
{
    // Qt sends moves and the drop only after an accepted enter, so the same test runs here.
    dragMoveEvent(e);
}

void GridGroupBox::dragMoveEvent(QDragMoveEvent *e)
{
    acceptGridColumnDrag(e, true);
}

void GridGroupBox::dropEvent(QDropEvent *e)
{
    const int column = acceptGridColumnDrag(e, true);
    if (column < 0)
        return;
    // A title groups at the place it was dropped; a chip dropped here again moves.
    grid_->groupBy(column, dropPosition(e->position().toPoint()));
}
