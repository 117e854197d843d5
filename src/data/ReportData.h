#pragma once
// The rows the printed reports read, streamed one at a time from the database so that a
// report of any size holds one row in memory. Plain queries with bound values; no widgets.
#include "Database.h"
#include <QDate>
#include <QString>
#include <functional>

namespace reportdata
{

// Which items a report covers; 0 / -1 / null mean "all".
struct ItemFilter {
    qint64 unitId = 0;
    qint64 categoryId = 0;
    int situation = -1;   // tbInvent.ativo
    QDate incorporatedBy; // only items incorporated on or before this date
};

struct ItemRow {
    qint64 unitId = 0;
    QString unitCode, unitName, unitPlace;
    qint64 categoryId = 0;
    QString categoryName;
    QString code, description;
    QDate incorporated, purchased;
    double value = 0;
    int usefulLife = 0;
    int conservation = 0; // tbInvent.situa
};

enum class ItemOrder { ByUnit, ByCategory };

// Items by unit name (or category name), then code. The callback returns false to stop.
// Returns the number of rows passed on.
qint64 forEachItem(Database &db, const ItemFilter &f, ItemOrder order, const std::function<bool(const ItemRow &)> &fn);
qint64 countItems(Database &db, const ItemFilter &f);
// How many items each unit (or category) has, in the order forEachItem lists them: the
// group's id (0 for none) and its count. The callback returns false to stop.
void forEachGroupCount(Database &db, const ItemFilter &f, ItemOrder order,
                       const std::function<bool(qint64 group, qint64 count)> &fn);

// A change of unit: the departure row and, right after it, the arrival row the inventory
// form writes together. A departure or arrival without its partner (rows typed into the
// spreadsheet) is a transfer with one side unknown.
struct TransferRow {
    qint64 groupUnitId = 0; // the unit it is listed under when grouped by unit
    QString groupUnit;
    QString itemCode, itemDescription;
    QString fromUnit, toUnit;
    QDate date;
    QString user;
};

enum class TransferGroup { ByItem, ByUnit };

// Transfers dated from..to (inclusive). Grouped by unit, each transfer is listed under the
// unit it left and under the unit it entered; unitId 0 means every unit, otherwise only
// transfers touching that unit (and, by unit, only under it).
qint64 forEachTransfer(Database &db, const QDate &from, const QDate &to, TransferGroup group, qint64 unitId,
                       const std::function<bool(const TransferRow &)> &fn);
qint64 countTransfers(Database &db, const QDate &from, const QDate &to, TransferGroup group, qint64 unitId);

struct NamedRow {
    qint64 id = 0;
    QString code, name;
};
// Units, categories and the personnel of one unit, by name, for the report's choices.
QList<NamedRow> units(Database &db);
QList<NamedRow> categories(Database &db);
QList<NamedRow> personnelOf(Database &db, qint64 unitId);
// The unit whose code is exactly code; 0 when there is none.
qint64 unitByCode(Database &db, const QString &code);

} // namespace reportdata
