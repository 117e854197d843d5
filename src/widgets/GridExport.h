#pragma once
// "Exportar…" of any grid: exactly what it shows (its rows after filters, in the order shown;
// the columns in sight in their order with their titles; in a grouped grid the grouped
// columns first) to a CSV or XLSX file chosen in a save dialog, with a progress bar and
// "Cancelar" on long exports.
#include "exchange/TableSource.h"
#include <QModelIndex>
#include <memory>
#include <vector>

class QAbstractItemView;
class QAbstractItemModel;
class Dataset;
class DatasetModel;
class GridModel;

// The rows and columns a grid view shows, read through its model (a GridModel, or a
// DatasetModel, possibly behind proxies) one row at a time.
class ViewTable : public exchange::TableSource
{
public:
    explicit ViewTable(QAbstractItemView *view);
    ~ViewTable() override;
    QStringList titles() const override { return titles_; }
    qint64 rowCount() const override { return rows_; }
    bool next() override;
    void rewind() override;
    CellRef cell(int column) const override;
    Dataset *dataset() const { return ds_; }

private:
    struct Level {
        QModelIndex parent;
        int next = 0, count = 0;
    };
    int handleOf(const QModelIndex &viewIndex) const;
    CellRef fieldCell(size_t column) const;

    QAbstractItemModel *model_ = nullptr;
    GridModel *grid_ = nullptr;
    DatasetModel *table_ = nullptr;
    Dataset *ds_ = nullptr;
    QStringList titles_;
    std::vector<int> fields_;
    std::vector<char> money_; // integers the grid shows as money (",0.00")
    std::vector<int> keys_;   // of a looked-up field, its key field; else -1
    struct LookedText {
        const QString *s = nullptr;
        quint32 textId = 0;
        quint8 known = 0; // 1: the text above; 2: not a text, asked every time
    };
    using Looked = std::vector<LookedText>; // by key value
    mutable std::vector<Looked> looked_;    // of each looked-up column
    qint64 rows_ = 0;
    int topRows_ = 0; // of the model's top level, when the table was made
    std::vector<Level> stack_;
    int handle_ = -1;
};

// Progress shows after this many milliseconds (tests: 0).
inline int exportProgressDelay = 500;

// Asks for the file and exports what the view shows; messages through the presenter.
void exportView(QAbstractItemView *view);
// Gives the view "Exportar…" with Ctrl+E, in its context menu; a view that builds its own
// menu (ownMenu) adds the view's actions to it.
void addExportCommand(QAbstractItemView *view, bool ownMenu = false);
