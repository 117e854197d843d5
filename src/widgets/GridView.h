#pragma once
// The spreadsheet grid: a group-by box above the column titles and a tree of rows (group
// rows when grouped) over a GridModel. Sorting, value filters, grouping, moving and sizing
// columns, editing cells in place, inserting (Insert) and deleting (Ctrl+Delete, after a
// question) rows. It knows nothing of any table: it shows whatever DatasetModel it gets.
#include "GridGroupBox.h"
#include "GridTree.h"
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class DatasetModel;
class GridDelegate;
class GridFilterPopup;
class GridHeader;
class GridModel;
class LoadProgress;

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
    // The Dataset is still reading rows (a progress bar shows how far): sorting, grouping,
    // filtering, exporting, inserting, deleting and editing wait for the end.
    bool isReading() const;

private:
    bool fitted_ = false;      // the columns were sized on the first rows
    bool fitting_ = false;     // sizing them now
    bool userResized_ = false; // the user has sized one since
    void syncHiddenSections();
    void saveExpanded();
    void restoreExpanded();
    void fitColumns(bool growOnly = false);
    // After rows came into sight: widens a column too narrow for them, unless the user sized one.
    void widenColumns();

    GridModel *model_ = nullptr;
    GridTree *tree_;
    GridHeader *header_;
    GridGroupBox *box_;
    GridDelegate *delegate_;
    LoadProgress *progress_;
    QPointer<GridFilterPopup> popup_;
    QHash<QString, int> maxLength_; // field name (lower case) -> length
    QList<int> hiddenByGroup_;
    QStringList expanded_;     // paths of the groups the user expanded
    bool allExpanded_ = false; // "expand all": every group, also after a rebuild
};
