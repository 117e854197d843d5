#pragma once
// "Contains", blind to letter case and accents ("informatica" finds "Informática"), over
// the text cells of some fields of a Dataset. Texts are interned per field, so each
// distinct text (its textId) is folded once while it lives, and tested once per needle; a
// row is then a few lookups by id. A looked-up field is tested once per key in a pass over
// the rows. Knows no widget and no model.
#include "Dataset.h"
#include <QString>
#include <cstdint>
#include <vector>

class TextSearch
{
public:
    // Lower case without accents, one character for one (combining marks dropped).
    static QString fold(QStringView s);

    // How the new needle relates to the previous one.
    enum Change { Same, Narrower, Other };
    Change setNeedle(const QString &needle);
    QString needle() const { return needle_; }
    bool isActive() const { return !folded_.isEmpty(); }

    // The fields searched, in the order they are tried.
    void setFields(const Dataset *ds, const std::vector<int> &fields);
    // Before a pass over the rows: what a key looked up may have changed since the last one.
    // `narrower`: the pass asks only rows the last one kept, for a needle that holds the last
    // one; what a row's own texts did not contain then, they do not contain now. Otherwise
    // that is forgotten.
    void beginPass(bool narrower = false);
    // The row's texts changed (an edit, a new row): what was known of it is forgotten.
    void forgetRow(int handle);
    // Whether the row's text in some field contains the needle (every row, without one).
    bool matchesRow(int handle) const;

private:
    struct Slot {
        int field = -1;
        int keyField = -1;           // of a lookup field: its key, an integer column
        bool own = false;            // a column of the row itself (not looked up, not calculated)
        bool dead = false;           // no text the field holds contains the needle…
        qint64 deadCount = -1;       // …of this many (-1: not asked since the pass began)
        std::vector<QString> source; // the text each folded one was made of (shared, not copied)
        std::vector<QString> folded;
        std::vector<int8_t> state;    // per textId for the current needle: 0 not tested, 1 in, 2 out
        std::vector<int8_t> keyState; // per key value in this pass, the same
    };
    bool isDead(Slot &sl) const;
    bool matchesSlot(Slot &sl, int handle) const;
    bool matches(Slot &sl, const CellRef &c) const;
    const Dataset *ds_ = nullptr;
    QString needle_;
    QString folded_;
    mutable std::vector<Slot> slots_;
    mutable size_t lastHit_ = 0; // the slot that matched the last row that matched
    // Per handle, the slots (of the first 32, own columns only) whose text the row was seen
    // not to contain since the last full pass: a narrower pass need not ask them again.
    mutable std::vector<uint32_t> without_;
};
