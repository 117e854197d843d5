#pragma once
// An item's change of unit: the item's unit and its two movement rows, the departure from
// the former unit ("2"/"D") and the arrival in the new one ("3"/"C"), all dated with the
// transfer's date. The one way the program moves an item.
#include <QDate>
#include <QString>

class Database;

// Moves item idInv from unit `de` to unit `para` on `data`; `usuario` goes into the audit
// columns. Joins the connection's open transaction, or runs in one of its own. The item's
// unit is checked inside the transaction: when it is no longer `de` (moved or removed by
// someone else meanwhile) nothing is written and DbConflict is thrown. Other failures throw
// DbError; a transaction of its own is then rolled back.
void transfereItem(Database &db, qint64 idInv, qint64 de, qint64 para, const QDate &data, const QString &usuario);
