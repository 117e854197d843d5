#pragma once
#include "LaidOutTexts.h"
#include <QTreeView>

class GridView;

// The rows: paints group rows across the row and the empty-view text; Insert and
// Ctrl+Delete; the context menu.
class GridTree : public QTreeView
{
    Q_OBJECT
public:
    explicit GridTree(GridView *grid);
    void setModel(QAbstractItemModel *model) override;
    void doItemsLayout() override;

protected:
    void paintEvent(QPaintEvent *e) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void keyPressEvent(QKeyEvent *e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;
protected slots:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private slots:
    void onLayoutChanged(const QList<QPersistentModelIndex> &parents, QAbstractItemModel::LayoutChangeHint hint);

private:
    bool plainList() const;
    void appendTopItems(int first, int last);

    GridView *grid_;
    mutable LaidOutTexts groupTexts_; // the group rows' "column: value (N)", in bold
};
