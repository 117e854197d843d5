#pragma once
// The items chosen for labels by their ids (the rows picked in the inventory grid).
#include "Database.h"
#include <QList>
#include <QString>
#include <functional>

namespace etiquetadata
{
struct LabelItem {
    QString code, description, unitCode, unitName;
};
// In the order of ids; an id no longer in the register is passed over. The callback returns
// false to stop. Returns the number of items passed on.
qint64 forEachItemById(Database &db, const QList<qint64> &ids, const std::function<bool(const LabelItem &)> &fn);
} // namespace etiquetadata
