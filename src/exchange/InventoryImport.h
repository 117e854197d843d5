#pragma once
// Inventory items from a spreadsheet: columns matched by their titles, every row checked as
// the inventory form checks an include (required fields, lengths, a code no other item has,
// a category and unit that exist), and the rows written as the form's include writes them:
// the item and its acquisition movement row, all in one transaction.
#include "SheetReader.h"
#include <QDate>
#include <QStringList>
#include <QVariant>
#include <vector>

class Dataset;

namespace exchange
{

struct ImportItem {
    int line = 0;
    QString cod, descr, obs;
    QString categoria, unidade; // as written in the file
    qint64 idCat = -1, idLoc = -1;
    QDate dtComp, dtMan, dtIncor;
    double vlComp = 0;
    qint64 vidUtil = 0;
    int situa = 0, ativo = 0, tpIncor = 0;
    QStringList problems; // empty: the row can be imported
};

struct ImportPlan {
    QString error; // the file as a whole cannot be imported (a required column is missing)
    std::vector<ImportItem> items;
    int validCount() const;
};

// Checks every row of the sheet against the items, categories and units as they are.
ImportPlan planInventoryImport(const Sheet &sheet, const Dataset &items, const Dataset &categories,
                               const Dataset &units);

// Writes the rows (only those without problems when onlyValid; otherwise every row, and
// none when one has a problem) with their acquisition rows, in one transaction on the
// items' database; on any failure throws DbError with nothing written and both Datasets as
// they were. Returns the number of items written.
int writeInventoryImport(const ImportPlan &plan, bool onlyValid, Dataset &items, Dataset &movements);

} // namespace exchange
