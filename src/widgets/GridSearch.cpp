// GridModel's search box side: what typing in "Localizar" does to the rows shown.
#include "GridModel.h"
#include <algorithm>

void GridModel::setSearchText(const QString &text)
{
    const TextSearch::Change change = search_.setNeedle(text);
    if (change == TextSearch::Same)
        return;
    pinned_.clear();
    beginResetModel();
    if (change == TextSearch::Narrower) {
        // A longer needle keeps a part of what is shown: only those rows are tested again.
        search_.beginPass();
        std::erase_if(order_, [this](int32_t h) { return !search_.matchesRow(h); });
        buildGroups();
    } else {
        applyFilters();
    }
    endResetModel();
}
