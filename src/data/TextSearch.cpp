#include "TextSearch.h"
#include <algorithm>
#include <memory>

namespace
{

// Each UTF-16 unit folded: the base letter of its canonical decomposition, case-folded;
// 0 for a combining mark (dropped). Built once, 128 KB.
const char16_t *foldTable()
{
    static const std::unique_ptr<char16_t[]> table = [] {
        auto t = std::make_unique<char16_t[]>(0x10000);
        for (char32_t u = 0; u < 0x10000; ++u) {
            QChar c{char16_t(u)};
            if (u < 0x80) {
                t[u] = char16_t(u >= 'A' && u <= 'Z' ? u + 32 : u);
                continue;
            }
            if (c.isSurrogate()) {
                t[u] = char16_t(u);
                continue;
            }
            if (c.category() == QChar::Mark_NonSpacing) {
                t[u] = 0;
                continue;
            }
            while (c.decompositionTag() == QChar::Canonical) {
                const QString d = c.decomposition();
                if (d.isEmpty() || d.front().isSurrogate())
                    break;
                c = d.front();
            }
            t[u] = c.toCaseFolded().unicode();
        }
        return t;
    }();
    return table.get();
}

} // namespace

QString TextSearch::fold(QStringView s)
{
    const char16_t *t = foldTable();
    QString out(s.size(), Qt::Uninitialized);
    QChar *o = out.data();
    qsizetype n = 0;
    for (QChar c : s)
        if (const char16_t f = t[c.unicode()])
            o[n++] = QChar(f);
    out.truncate(n);
    return out;
}

TextSearch::Change TextSearch::setNeedle(const QString &needle)
{
    const QString f = fold(needle.trimmed());
    needle_ = needle;
    if (f == folded_)
        return Same;
    // A needle that holds the previous one can only keep fewer texts: those out stay out.
    const bool narrower = !folded_.isEmpty() && f.contains(folded_);
    folded_ = f;
    if (!narrower)
        without_.clear();
    for (Slot &s : slots_) {
        for (int8_t &st : s.state)
            if (!narrower || st == 1)
                st = 0;
        std::fill(s.keyState.begin(), s.keyState.end(), 0);
        s.deadCount = -1;
    }
    return narrower ? Narrower : Other;
}

void TextSearch::setFields(const Dataset *ds, const std::vector<int> &fields)
{
    bool same = ds == ds_ && fields.size() == slots_.size();
    for (size_t i = 0; same && i < fields.size(); ++i)
        same = slots_[i].field == fields[i];
    if (same)
        return;
    ds_ = ds;
    slots_.clear();
    slots_.resize(fields.size());
    without_.clear();
    lastHit_ = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        Slot &sl = slots_[i];
        sl.field = fields[i];
        const int k = ds->lookupKeyField(fields[i]);
        sl.keyField = k >= 0 && ds->fieldType(k) == FieldType::Integer ? k : -1;
        sl.own = ds->fieldKind(fields[i]) == FieldKind::Column;
    }
}

void TextSearch::beginPass(bool narrower)
{
    for (Slot &s : slots_) {
        std::fill(s.keyState.begin(), s.keyState.end(), 0);
        // A full pass may follow a reopen, whose texts reuse the ids: each is looked at again
        // (and folded again only when it is another text).
        if (!narrower)
            std::fill(s.state.begin(), s.state.end(), 0);
        s.deadCount = -1; // asked again at the first row
    }
    if (!narrower)
        without_.clear();
}

// Whether no text the field can hold (a few codes, a short list of names, the names of the
// units a key looks up) contains the needle: then no row is asked for it. Each text is tested
// once per needle, as a row would be. A field of many texts is not counted. Known for the pass,
// or until a row changes.
bool TextSearch::isDead(Slot &sl) const
{
    if (sl.deadCount >= 0)
        return sl.dead;
    const quint32 count = ds_->textCount(sl.field);
    sl.deadCount = count;
    sl.dead = false;
    if (count == 0 || count > 4096)
        return false;
    for (quint32 id = 1; id <= count; ++id) {
        CellRef c;
        c.type = CellType::Text;
        c.textId = id;
        c.s = ds_->fieldText(sl.field, id);
        if (!c.s || matches(sl, c))
            return false;
    }
    sl.dead = true;
    return true;
}

void TextSearch::forgetRow(int handle)
{
    if (handle >= 0 && size_t(handle) < without_.size())
        without_[size_t(handle)] = 0;
    for (Slot &s : slots_)
        s.deadCount = -1; // the row may hold a text the field did not have
}

bool TextSearch::matchesRow(int h) const
{
    if (folded_.isEmpty())
        return true;
    // Neighbouring rows mostly match in the same field: the one that matched last is tried
    // first, and the others in their order.
    const size_t n = slots_.size();
    const uint32_t known = h >= 0 && size_t(h) < without_.size() ? without_[size_t(h)] : 0;
    uint32_t learned = 0;
    auto test = [&](size_t i) {
        if (i < 32 && (known >> i & 1))
            return false;
        Slot &sl = slots_[i];
        if (isDead(sl))
            return false;
        if (matchesSlot(sl, h))
            return true;
        if (i < 32 && sl.own)
            learned |= uint32_t(1) << i;
        return false;
    };
    bool found = lastHit_ < n && test(lastHit_);
    for (size_t i = 0; !found && i < n; ++i)
        if (i != lastHit_ && test(i)) {
            lastHit_ = i;
            found = true;
        }
    if (learned && h >= 0) {
        if (size_t(h) >= without_.size())
            without_.resize(std::max(size_t(h) + 1, size_t(ds_->handleCount())), 0);
        without_[size_t(h)] |= learned;
    }
    return found;
}

bool TextSearch::matchesSlot(Slot &sl, int h) const
{
    if (sl.keyField >= 0) {
        // Keys are ids: a table of states by value, within reason.
        const CellRef key = ds_->cell(h, sl.keyField);
        if (key.type == CellType::Integer && key.i >= 0 && key.i < (qint64(1) << 24)) {
            const size_t k = size_t(key.i);
            if (k >= sl.keyState.size())
                sl.keyState.resize(std::max(k + 1, sl.keyState.size() * 2), 0);
            int8_t &st = sl.keyState[k];
            if (!st)
                st = matches(sl, ds_->lookupByKey(sl.field, key)) ? 1 : 2;
            return st == 1;
        }
        if (key.isNull())
            return false;
    }
    return matches(sl, ds_->cell(h, sl.field));
}

bool TextSearch::matches(Slot &sl, const CellRef &c) const
{
    if (c.type != CellType::Text || !c.s)
        return false;
    const size_t id = c.textId;
    if (id >= sl.state.size()) {
        const size_t n = std::max(id + 1, sl.state.size() * 2);
        sl.state.resize(n, 0);
        sl.source.resize(n);
        sl.folded.resize(n);
    }
    int8_t &st = sl.state[id];
    // Known since the last full pass, which cleared every state: the Dataset cannot have
    // been reopened since without one.
    if (st)
        return st == 1;
    // The id names the same text only while the Dataset keeps it: a reopen gives new texts.
    QString &src = sl.source[id];
    if (src.constData() != c.s->constData() || src.size() != c.s->size()) {
        src = *c.s;
        sl.folded[id] = fold(src);
    }
    st = sl.folded[id].contains(folded_) ? 1 : 2;
    return st == 1;
}
