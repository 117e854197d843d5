#include "TextSearch.h"
#include <array>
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
    for (Slot &s : slots_)
        for (int8_t &st : s.state)
            if (!narrower || st == 1)
                st = 0;
    return narrower ? Narrower : Other;
}

TextSearch::Slot &TextSearch::slot(int s) const
{
    if (size_t(s) >= slots_.size())
        slots_.resize(size_t(s) + 1);
    return slots_[size_t(s)];
}

bool TextSearch::matches(int s, const CellRef &c) const
{
    if (c.type != CellType::Text || !c.s)
        return false;
    if (folded_.isEmpty())
        return true;
    Slot &sl = slot(s);
    const size_t id = c.textId;
    if (id >= sl.state.size()) {
        const size_t n = std::max(id + 1, sl.state.size() * 2);
        sl.state.resize(n, 0);
        sl.source.resize(n);
        sl.folded.resize(n);
    }
    int8_t &st = sl.state[id];
    // The id names the same text only while the Dataset keeps it: a reopen gives new texts.
    QString &src = sl.source[id];
    if (src.constData() != c.s->constData() || src.size() != c.s->size()) {
        src = *c.s;
        sl.folded[id] = fold(src);
        st = 0;
    }
    if (!st)
        st = sl.folded[id].contains(folded_) ? 1 : 2;
    return st == 1;
}
