#pragma once
// The spreadsheet grid: a group-by box above the column titles and a tree of rows (group
// rows when grouped) over a GridModel. Sorting, value filters, grouping, moving and sizing
// columns, editing cells in place, inserting (Insert) and deleting (Ctrl+Delete, after a
// question) rows. It knows nothing of any table: it shows whatever DatasetModel it gets.
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

class DatasetModel;
class GridModel;
class GridHeader;
class GridFilterPopup;
class GridView;

// The rows: paints group rows across the row and the empty-view text; Insert and
// Ctrl+Delete; the context menu.
class GridTree : public QTreeView
{
    Q_OBJECT
public:
    explicit GridTree(GridView *grid);

protected:
    void paintEvent(QPaintEvent *e) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void keyPressEvent(QKeyEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    GridView *grid_;
};

// The group-by box: the hint when empty, otherwise one chip per grouped column.
class GridGroupBox : public QWidget
{
    Q_OBJECT
public:
    explicit GridGroupBox(GridView *grid);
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
    int pressChip_ = -1;
    QPoint pressPos_;
};

// One editor per field type: dates dd/mm/yyyy, numbers in the locale, texts limited to the
// column's width. An empty editor writes NULL; what is not a valid value is refused with a
// message and the cell keeps its value.
class GridDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit GridDelegate(GridView *grid);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    GridView *grid_;
};

class GridView : public QWidget
{
    Q_OBJECT
public:
    explicit GridView(QWidget *parent = nullptr);
    ~GridView() override;

    void setSourceModel(DatasetModel *model);
    GridModel *gridModel() const { return model_; }
    GridTree *tableView() const { return tree_; }
    GridHeader *header() const { return header_; }
    GridGroupBox *groupBox() const { return box_; }

    // Longest text a column's editor takes (char(1) codes: 1); none set: unlimited.
    void setMaxLength(const QString &field, int length);
    int maxLength(int column) const;

    void groupBy(int column, int position = -1);
    void ungroup(int column);
    void sortBy(int column, Qt::SortOrder order); // as a click on the title does, indicator included
    GridFilterPopup *openFilterPopup(int column);
    GridFilterPopup *filterPopup() const;

    // Appends a row (the database gives its id) and focuses it; false when the database
    // refused (its message was shown).
    bool insertRecord();
    // Asks, then deletes the focused row; false when there is none, the user said No or the
    // database refused.
    bool deleteFocusedRecord();

    QString emptyText() const;
    QString groupBoxHint() const;
    void expandAll();
    void collapseAll();

private:
    void syncHiddenSections();
    void saveExpanded();
    void restoreExpanded();

    GridModel *model_ = nullptr;
    GridTree *tree_;
    GridHeader *header_;
    GridGroupBox *box_;
    GridDelegate *delegate_;
    QPointer<GridFilterPopup> popup_;
    QHash<QString, int> maxLength_; // field name (lower case) -> length
    QList<int> hiddenByGroup_;
    QStringList expanded_;     // paths of the groups the user expanded
    bool allExpanded_ = false; // "expand all": every group, also after a rebuild
};
