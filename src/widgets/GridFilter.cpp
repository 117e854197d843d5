/*
 * Tests cells against a column's value filter and collects the distinct values a filter can choose
 * from. A GridMatcher is built once for a filter, splitting the wanted values by type, and is then
 * asked cell by cell through pass(), which settles NULL itself and leaves the rest to listed().
 * gridDistinct() gathers a column's values in one walk over the rows, and GridDistinct::at() hands
 * them back as cells that a matcher can test too.
 */
#include "GridFilter.h"
#include <QDate>
#include <algorithm>

GridMatcher::GridMatcher(const Dataset *ds, int field, const GridFilter &f)
    : field_(field), exclude_(f.exclude), nulls_(f.nulls)
{
    calc_ = ds->fieldKind(field) == FieldKind::Calculated;
    for (const QVariant &v : f.values) {
        switch (v.typeId()) {
        case QMetaType::QDate:
            dates_.push_back(v.toDate().toJulianDay());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            reals_.push_back(v.toDouble());
            break;
        case QMetaType::QString:
            texts_.insert(v.toString());
            break;
        default:
            // An invalid variant would convert to 0 and so list the number 0; NULL cells are
            // governed by nulls_ instead.
            if (v.isValid())
                ints_.push_back(v.toLongLong());
        }
    }
    std::sort(ints_.begin(), ints_.end());
    std::sort(dates_.begin(), dates_.end());
    std::sort(reals_.begin(), reals_.end());
}

bool GridMatcher::listed(const CellRef &c) const
{
    switch (c.type) {
    case CellType::Integer:
        return std::binary_search(ints_.begin(), ints_.end(), c.i);
    case CellType::Date:
        return std::binary_search(dates_.begin(), dates_.end(), c.i);
    case CellType::Real:
        return std::binary_search(reals_.begin(), reals_.end(), c.d);
    case CellType::Text:
        // gridDistinct() gives every calculated text the id 0, so a state kept by id would answer
        // for all of them with the first one's result.
        if (calc_)
            return texts_.contains(*c.s);
        // Equal texts share one pool id: each text is looked up once, not once per row.
        if (c.textId >= textState_.size())
            textState_.resize(size_t(c.textId) + 1, 0);
        if (!textState_[c.textId])
            textState_[c.textId] = texts_.contains(*c.s) ? 1 : 2;
        return textState_[c.textId] == 1;
    case CellType::Null:
        break;
    }
    return false;
}

CellRef GridDistinct::at(size_t i) const
{
    CellRef c;
    if (i < dates.size()) {
        c.type = CellType::Date;
        c.i = dates[i];
        return c;
    }
    // Each step makes i relative to the next list: with 2 dates and 3 integers, 4 becomes 2, the
    // last integer.
    i -= dates.size();
    if (i < ints.size()) {
        c.type = CellType::Integer;
        c.i = ints[i];
        return c;
    }
    i -= ints.size();
    if (i < reals.size()) {
        c.type = CellType::Real;
        c.d = reals[i];
        return c;
    }
    i -= reals.size();
    if (i < texts.size()) {
        c.type = CellType::Text;
        c.s = texts[i];
        c.textId = textIds[i];
    }
    return c;
}

GridDistinct gridDistinct(const Dataset *ds, int field, const std::vector<int32_t> &rows)
{
    GridDistinct out;
    if (field < 0 || !ds->isOpen())
        return out;
    const bool calc = ds->fieldKind(field) == FieldKind::Calculated;
    std::vector<const QString *> textOf; // pool id -> text, for the ids met
    QSet<QString> calcSet;
    for (int32_t h : rows) {
        const CellRef c = ds->cell(h, field);
        switch (c.type) {
        case CellType::Null:
            out.hasNull = true;
            break;
        case CellType::Date:
            out.dates.push_back(c.i);
            break;
        case CellType::Integer:
            out.ints.push_back(c.i);
            break;
        case CellType::Real:
            out.reals.push_back(c.d);
            break;
        case CellType::Text:
            if (calc) {
                calcSet.insert(*c.s);
            } else {
                if (c.textId >= textOf.size())
                    textOf.resize(size_t(c.textId) + 1, nullptr);
                // Rows with the same text land in the same slot, which removes duplicates without
                // comparing strings.
                textOf[c.textId] = c.s;
            }
            break;
        }
    }
    auto uniq = [](auto &v) {
        // std::unique only joins neighbours, hence the sort: 3, 1, 3 becomes 1, 3, 3 and then 1,
        // 3.
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        v.shrink_to_fit();
    };
    uniq(out.dates);
    uniq(out.ints);
    uniq(out.reals);
    if (calc) {
        out.calcTexts.assign(calcSet.begin(), calcSet.end());
        std::sort(out.calcTexts.begin(), out.calcTexts.end());
        // Pointers are taken only once calcTexts is full and sorted. Moving the result keeps them
        // valid; a copy would still point into the original's calcTexts.
        for (const QString &t : out.calcTexts) {
            out.texts.push_back(&t);
            out.textIds.push_back(0);
        }
    } else {
        for (size_t i = 0; i < textOf.size(); ++i)
            if (textOf[i])
                out.textIds.push_back(quint32(i));
        // The ids were gathered in id order, not text order. QString's < compares character codes,
        // so "Z" comes before "a".
        std::sort(out.textIds.begin(), out.textIds.end(),
                  [&](quint32 a, quint32 b) { return *textOf[a] < *textOf[b]; });
        for (quint32 id : out.textIds)
            out.texts.push_back(textOf[id]);
    }
    return out;
}
