#pragma once
// Which rows the grid's view shows, and in what order: data rows, and group rows of which
// some are open. While no group is open, row n shown is the model's top-level row n (a row,
// or a closed group) and nothing is kept per row; while some are, runs of consecutive rows,
// one more for each open group.
#include <QHash>
#include <QAbstractItemModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <vector>

class GridModel;

class GridRows
{
public:
    // The model shown; grouped is its grid model (nullptr: no groups). Every group closed.
    void setModel(QAbstractItemModel *model, GridModel *grouped);
    // The model's rows or groups changed: found again when next asked for.
    void changed() { valid_ = false; }

    // ---- open groups (a group's index in column 0)
    bool isOpen(const QModelIndex &group) const;
    void setOpen(const QModelIndex &group, bool open);
    void openAll();
    void closeAll();
    bool anyOpen() const; // false: row n shown is top-level row n

    // ---- the rows shown, by their place
    int count() const;
    QModelIndex index(int row, int column = 0) const;
    int level(int row) const;                  // 0 at the top level
    int rowOf(const QModelIndex &index) const; // -1: not shown (in a closed group)

private:
    // Rows first to first + count - 1 of parent, shown one after the other from place start
    // on, at depth level.
    struct Run {
        QModelIndex parent;
        int first = 0, count = 0, level = 0, start = 0;
    };
    void ensure() const;
    const Run *runAt(int row) const; // nullptr: no group is open

    // Guarded: the view asks for rows while the model is being destroyed.
    QPointer<QAbstractItemModel> model_;
    QPointer<GridModel> grid_;
    // Open groups: every one after openAll() but those closed since, or those opened.
    bool allOpen_ = false;
    QSet<QPersistentModelIndex> opened_, closedOfAll_;
    // The runs of rows shown, in order, and of each parent (by its key) in the order of
    // their rows; both empty while no group is open.
    mutable std::vector<Run> runs_;
    mutable QHash<qint64, std::vector<int>> runsOf_;
    mutable bool valid_ = false;
};
