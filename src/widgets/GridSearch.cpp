// GridModel's search box side: what typing in "Localizar" does to the rows shown.
#include "GridModel.h"
#include <algorithm>

void GridModel::setSearchText(const QString &text)
{
    const TextSearch::Change change = search_.setNeedle(text);
    if (change == TextSearch::Same)
        return;
    pinned_.clear();
    // Typed while the rows or their looked-up names are still read: the rows are tested
    // again once every name is in (those not yet in match nothing now).
    if (ds_->isLoadingWithSources())
        rebuildAtEnd_ = true;
    if (change == TextSearch::Narrower && !unfiltered_) {
        // A longer needle keeps a part of what is shown: only those rows are tested again.
        // When every one of them stays, the model is left as it is, so the view does not
        // lay out its million rows again for nothing.
        search_.beginPass(true);
        const auto out = [this](int32_t h) { return !search_.matchesRow(h); };
        const auto first = std::find_if(order_.begin(), order_.end(), out);
        if (first == order_.end())
            return;
        beginResetModel();
        order_.erase(std::remove_if(first, order_.end(), out), order_.end());
        buildGroups();
        endResetModel();
        return;
    }
    beginResetModel();
    applyFilters();
    endResetModel();
}
