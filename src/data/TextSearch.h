#pragma once
// "Contains", blind to letter case and accents ("informatica" finds "Informática"), over
// the text cells of some fields of a Dataset. Texts are interned per field, so each
// distinct text (its textId) is folded once while it lives, and each one is tested once
// per needle; a row is then a few lookups by id. Knows no widget and no model.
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

    // Whether the text of cell c, of the caller's field number `slot`, contains the needle.
    // Cells that are no text never match.
    bool matches(int slot, const CellRef &c) const;

private:
    struct Slot {
        std::vector<QString> source; // the text each folded one was made of (shared, not copied)
        std::vector<QString> folded;
        std::vector<int8_t> state; // per textId for the current needle: 0 not tested, 1 in, 2 out
    };
    Slot &slot(int s) const;
    QString needle_;
    QString folded_;
    mutable std::vector<Slot> slots_;
};
