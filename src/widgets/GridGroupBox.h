/*
 * Shows the grid's grouping and lets the user change it through the GridView; the widget itself
 * only remembers the mouse press that may become a drag.
 */
#pragma once
#include <QPoint>
#include <QWidget>

class GridView;

// The group-by box: the hint when empty, otherwise one chip per grouped column.
class GridGroupBox : public QWidget
{
    Q_OBJECT
public:
    explicit GridGroupBox(GridView *grid);
    // Empty without a model or when i is out of range.
    QRect chipRect(int i) const; // i-th grouped column
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    int chipAt(const QPoint &p) const;
    int dropPosition(const QPoint &p) const;
    GridView *grid_;
    // Chip under the last left press; -1 for none or once its drag began.
    int pressChip_ = -1;
    QPoint pressPos_;
};
