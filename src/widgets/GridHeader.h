#pragma once
// The grid's column titles: click to sort, a filter button at the right end of every title,
// drag a title up into the group-by box to group by it, drop a group chip here to ungroup.
#include <QFrame>
#include <QHeaderView>
#include <QPoint>
#include <vector>

class GridModel;
class QLineEdit;
class QListView;
class FilterListModel;

// Mime type of a column being dragged between the titles and the group-by box.
extern const char *const kGridColumnMime;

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
    GridModel *gridModel() const;
    QPoint pressPos_;
    int pressSection_ = -1;
};

// The value filter of one column: a search line, "(Todos)", "(Vazios)" and the column's
// distinct values with check boxes, OK and Cancelar.
class GridFilterPopup : public QFrame
{
    Q_OBJECT
public:
    GridFilterPopup(GridModel *model, int column, QWidget *parent = nullptr);
    ~GridFilterPopup() override;

    int column() const { return column_; }
    QLineEdit *searchEdit() const { return search_; }
    QListView *listView() const { return list_; }
    // The entries as listed now (row 0 "(Todos)", row 1 "(Vazios)", then the values that
    // match the search).
    int entryCount() const;
    QString entryText(int row) const;
    bool isEntryChecked(int row) const;
    void setEntryChecked(int row, bool on);
    void accept(); // OK: applies the checks as the column's filter and closes

private:
    GridModel *model_;
    int column_;
    QLineEdit *search_;
    QListView *list_;
    FilterListModel *entries_;
};
