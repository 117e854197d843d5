#pragma once
// The grid's rows under its column titles: data rows, and group rows that open and close
// when the grid is grouped. Every row has one height, so a row's place is its number (in
// GridRows, which keeps nothing per row) times that height.
#include "GridRows.h"
#include "LaidOutTexts.h"
#include <QAbstractItemView>

class GridView;
class QHeaderView;

class GridTree : public QAbstractItemView
{
    Q_OBJECT
public:
    explicit GridTree(GridView *grid);
    void setModel(QAbstractItemModel *model) override;
    // The column titles: sized, moved and hidden there, scrolled with the rows.
    void setHeader(QHeaderView *header);
    QHeaderView *header() const { return header_; }

    // ---- groups
    bool isExpanded(const QModelIndex &index) const;
    void expand(const QModelIndex &index);
    void collapse(const QModelIndex &index);
    void expandAll();
    void collapseAll();
    // The open-close sign before the top-level groups, in the column at treePosition (a
    // logical column); the rows inside groups are indented there.
    void setRootIsDecorated(bool show);
    void setTreePosition(int logicalIndex);
    int treePosition() const { return treePosition_; }
    int indentation() const { return indentation_; }

    // ---- columns and rows, in viewport coordinates
    int columnViewportPosition(int column) const;
    int columnWidth(int column) const;
    bool isColumnHidden(int column) const;
    int rowHeight() const;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;
    void keyboardSearch(const QString &) override {} // a key typed edits the cell
    void reset() override;
    void doItemsLayout() override;
    int sizeHintForColumn(int column) const override;
    int sizeHintForRow(int row) const override;

signals:
    void expanded(const QModelIndex &index);
    void collapsed(const QModelIndex &index);
    // One group or every group opened or closed: other rows in sight.
    void groupsShownChanged();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

    void paintEvent(QPaintEvent *e) override;
    void changeEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

protected slots:
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void structureChanged();     // the model's rows or groups changed: laid out after the burst
    void groupsOpenedOrClosed(); // laid out at once
    int rowCountShown() const;
    QModelIndex rowIndex(int visualRow, int column = 0) const;
    int levelOf(int visualRow) const;
    int visualRowOf(const QModelIndex &index) const; // -1: not shown (in a closed group)
    int firstRowInSight() const;
    int rowsInSight() const; // wholly
    int rowTop(int visualRow) const;
    int indentFor(int level) const; // of a row's cell in the tree's column
    bool isGroup(const QModelIndex &index) const;
    void setExpanded(const QModelIndex &index, bool open);
    // Where a group row's open-close sign is, in viewport coordinates.
    QRect branchRect(int visualRow) const;
    int firstShownColumn(int fromVisual, int step) const;
    void repaintRow(const QModelIndex &index);
    void drawDataRow(QPainter *p, const QStyleOptionViewItem &base, int visualRow, const QRect &row);
    void drawGroupRow(QPainter *p, const QStyleOptionViewItem &base, int visualRow, const QRect &row);

    GridView *grid_;
    QHeaderView *header_ = nullptr;
    bool rootDecorated_ = false;
    int treePosition_ = 0;
    int indentation_ = 20;
    mutable int rowHeight_ = 0; // measured on the first row; 0: not yet
    GridRows rows_;
    bool inGeometries_ = false;
    mutable LaidOutTexts groupTexts_; // the group rows' "column: value (N)", in bold
};
