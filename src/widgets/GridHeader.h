#pragma once
// The grid's column titles: click to sort, a filter button at the right end of every title,
// drag a title up into the group-by box to group by it, drop a group chip here to ungroup.
#include "GridDrag.h"
#include <QHeaderView>
#include <QPoint>

class GridHeader : public QHeaderView
{
    Q_OBJECT
public:
    explicit GridHeader(QWidget *parent = nullptr);
    static constexpr int kButtonWidth = 16;
    // The filter button of a section, in header coordinates (empty when the section is hidden).
    QRect filterButtonRect(int logicalIndex) const;

signals:
    void filterClicked(int logicalIndex);
    void ungroupDropped(int logicalIndex);
    void contextMenuForSection(int logicalIndex, const QPoint &globalPos);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;

private:
    QPoint pressPos_;
    int pressSection_ = -1;
};
