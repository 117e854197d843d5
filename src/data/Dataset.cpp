// Dataset: its public interface, fields and cells, the field indexes it keeps, the row
// filter and the client-side ordering. Reading lives in DatasetRead.cpp, writing in
// DatasetWrite.cpp.
#include "Dataset.h"
#include "DatasetImpl.h"
#include "DatasetLoader.h"
#include <QRegularExpression>
#include <algorithm>

using namespace dsi;

// Gives each distinct text one id, so equal calculated texts can be told by number. The id is the
// size after the push, so the first text gets 1 and the text of an id stands at id - 1, which is
// how cell() reads it back. Texts are not removed here.
quint32 dsi::CalcTexts::intern(const QString &s)
{
    const auto it = ids.constFind(s);
    if (it != ids.constEnd())
        return it.value();
    texts.push_back(s);
    const quint32 id = quint32(texts.size());
    ids.insert(s, id);
    return id;
}

// Takes the table name from the first FROM of the SQL. Quotes, brackets and backticks are cut off,
// so a query on [Order Items] gives Order Items. Without a match the name stays as it was
// constructed.
Dataset::Impl::Impl(Dataset *qq, Database &d, const QString &s) : q(qq), db(d), sql(s)
{
    static const QRegularExpression re(QStringLiteral("\\bfrom\\s+(\"[^\"]+\"|\\[[^\\]]+\\]|`[^`]+`|[\\w.]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(s);
    if (m.hasMatch()) {
        table = m.captured(1);
        if (table.size() >= 2 && QStringLiteral("\"[`").contains(table.front()))
            table = table.mid(1, table.size() - 2);
    }
    db.addChangeListener(this);
}

// The Database keeps plain pointers to its listeners and participants, so this object has to leave
// both lists before it goes. It also means the Database must still exist when a Dataset is
// destroyed.
Dataset::Impl::~Impl()
{
    stopLoad();
    db.removeChangeListener(this);
    if (joined)
        db.leaveTransaction(this);
}

// One bit a handle, 64 to a word: handle 70 is bit 6 of word 1. The count moves only when the bit
// really changes, so marking a row twice does no harm, and rebuildView can size the view from it.
// h must be below handles, because the resize covers just that range.
void Dataset::Impl::setDead(qint32 h, bool on)
{
    if (dead.size() < size_t(handles + 63) / 64)
        dead.resize(size_t(handles + 63) / 64, 0);
    const quint64 bit = 1ull << (h & 63);
    const bool was = (dead[size_t(h) >> 6] & bit) != 0;
    if (on && !was) {
        dead[size_t(h) >> 6] |= bit;
        ++deadCount;
    } else if (!on && was) {
        dead[size_t(h) >> 6] &= ~bit;
        --deadCount;
    }
}

// Numbers the columns first and the added fields after them. An entry of extras is an index into
// lookups when it is 0 or more, otherwise calcs[-1 - entry]: -1 is the first calculated field, -2
// the second. Names are compared without case, and a column wins over an added field of the same
// name.
int Dataset::Impl::fieldIndex(const QString &name) const
{
    for (size_t i = 0; i < cols.size(); ++i)
        if (cols[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    for (size_t i = 0; i < extras.size(); ++i) {
        const QString &n = extras[i] >= 0 ? lookups[size_t(extras[i])].name : calcs[size_t(-1 - extras[i])].name;
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return int(cols.size() + i);
    }
    return -1;
}

// For callers that cannot go on without the field: an unknown name throws here instead of handing
// on -1 as an index.
int Dataset::Impl::needField(const QString &name) const
{
    const int f = fieldIndex(name);
    if (f < 0)
        throw DbError(QStringLiteral("Campo \"%1\" não encontrado em %2.").arg(name, table));
    return f;
}

// Resolves the three field names of a lookup once and keeps the result until this Dataset or its
// source changes generation. The stamp holds both: own generation 2 and source generation 3 give
// (2 << 32) + 3. Returns nullptr when the source is gone or closed, when a name is unknown, or
// when the key field is not a stored column.
const Dataset::Impl::LookupCache *Dataset::Impl::lookupFields(int li) const
{
    const LookupDef &l = lookups[size_t(li)];
    Dataset *src = l.source.data();
    if (!src || !src->isOpen())
        return nullptr;
    LookupCache &c = lookupCache[size_t(li)];
    if (c.gen != src->d->generation + (generation << 32)) {
        c.keyField = fieldIndex(l.keyField);
        c.srcKey = src->d->fieldIndex(l.sourceKey);
        c.srcResult = src->d->fieldIndex(l.resultField);
        c.gen = src->d->generation + (generation << 32);
    }
    if (!isColumn(c.keyField) || c.srcKey < 0 || c.srcResult < 0)
        return nullptr;
    return &c;
}

// Searches the source by handle and not through its view, so a filter set on the source does not
// blank the lookup. A null key, or one that no row has, gives an empty cell.
CellRef Dataset::Impl::lookupByKey(int li, const CellRef &key) const
{
    const LookupCache *c = lookupFields(li);
    if (!c || key.isNull())
        return {};
    const Impl *src = lookups[size_t(li)].source->d.get();
    const qint32 sh = src->firstHandleWith(c->srcKey, key);
    return sh < 0 ? CellRef() : src->cell(sh, c->srcResult);
}

CellRef Dataset::Impl::lookupCell(qint32 h, int li) const
{
    const LookupCache *c = lookupFields(li);
    return c ? lookupByKey(li, cell(h, c->keyField)) : CellRef();
}

// Reads by handle, and does not ask whether the row is dead; isLive tells that. A handle or field
// out of range gives an empty cell instead of failing.
CellRef Dataset::Impl::cell(qint32 h, int f) const
{
    if (h < 0 || h >= handles || f < 0)
        return {};
    if (size_t(f) < cols.size())
        return cols[size_t(f)].cell(h);
    const size_t e = size_t(f) - cols.size();
    if (e >= extras.size())
        return {};
    if (extras[e] >= 0)
        return lookupCell(h, extras[e]);
    // Undoes the negative numbering of addCalcField: -3 leads to calcs[2].
    const size_t ci = size_t(-1 - extras[e]);
    CalcTexts &texts = calcTexts[ci];
    CellRef c;
    c.type = CellType::Text;
    // The function runs again on each read and gets the handle, not the row. Interning its result
    // gives the cell a text id and a text that outlives this call.
    c.textId = texts.intern(calcs[ci].calc(*q, h));
    c.s = &texts.texts[c.textId - 1];
    return c;
}

// ---- keys and indexes

Key Dataset::Impl::keyOfCell(int f, const CellRef &c) const
{
    // Builds the key under which field f would hold this cell. The cell may come from another
    // Dataset, as in a lookup, so a text has to be translated into f's own pool. A null cell
    // returns the key as constructed.
    Key k;
    switch (c.type) {
    case CellType::Null:
        return k;
    case CellType::Integer:
        k.tag = Key::Integer;
        k.v = c.i;
        return k;
    case CellType::Real:
        return numberKey(c.d);
    case CellType::Date:
        k.tag = Key::Date;
        k.v = c.i;
        return k;
    case CellType::Text: {
        static const QString none;
        const QString &s = c.s ? *c.s : none;
        // A text column is keyed by pool id, so comparing two keys compares numbers. A text the
        // pool does not hold has id 0 and becomes Nothing: no row of the column can have it, and
        // callers can stop without searching.
        if (isColumn(f) && cols[size_t(f)].type == FieldType::Text) {
            const Column &col = cols[size_t(f)];
            // A text of this very pool needs no search.
            k.tag = Key::Pooled;
            k.v = col.pool.owns(c.textId, c.s) ? c.textId : col.pool.find(s);
            if (!k.v)
                k.tag = Key::Nothing;
            return k;
        }
        // Without a pool of its own the field is keyed by hash, with a pointer to the text beside
        // it. The key does not own that text, which must live as long as the key is used.
        k.tag = Key::Text;
        k.v = qint64(qHash(s));
        k.s = &s;
        return k;
    }
    }
    return k;
}

// Built at the first search on a field and kept from then on; indexAdd and indexRemove carry later
// changes into it, so a field nobody searches costs nothing.
FieldIndex &Dataset::Impl::index(int f) const
{
    auto it = indexes.find(f);
    if (it != indexes.end())
        return it->second;
    FieldIndex &ix = indexes[f];
    ix.build(handles, [&](qint32 h) {
        // A dead row is filed under Nothing, a key that firstHandleWith and rebuildView turn away
        // before they search, so it is not found.
        if (!isDead(h))
            return keyOfHandle(f, h);
        Key none;
        none.tag = Key::Nothing;
        return none;
    });
    return ix;
}

// Null matches no row, not even one whose field is null.
qint32 Dataset::Impl::firstHandleWith(int f, const CellRef &value) const
{
    const Key k = keyOfCell(f, value);
    if (k.tag == Key::Nothing || k.tag == Key::Null)
        return -1;
    return index(f).first(k);
}

// The key is computed from the row as it now stands, so this belongs after the new values are
// stored.
void Dataset::Impl::indexAdd(qint32 h)
{
    for (auto &[f, ix] : indexes)
        ix.add(keyOfHandle(f, h), h);
}

// The counterpart of indexAdd, with the order reversed: it must run while the row still has its
// old values, or it would look under the new key and leave the old entry behind.
void Dataset::Impl::indexRemove(qint32 h)
{
    for (auto &[f, ix] : indexes)
        ix.remove(keyOfHandle(f, h), h);
}

// ---- view

int Dataset::Impl::cmpHandles(int f, qint32 a, qint32 b) const
{
    // Sorting calls this for a great many pairs, so a column without exceptions is compared in its
    // stored form, with no CellRef built. Columns with exceptions, lookups and calculated fields
    // take the general way at the end.
    if (isColumn(f)) {
        const Column &c = cols[size_t(f)];
        if (c.exc.empty()) {
            switch (c.rep) {
            case Column::None:
                return 0;
            case Column::I16:
            case Column::I32:
            case Column::I64:
            case Column::C32:
            case Column::F64: {
                const bool na = c.nullBit(a), nb = c.nullBit(b);
                // Nulls come before values, and two nulls are equal.
                if (na || nb)
                    return na == nb ? 0 : (na ? -1 : 1);
                if (c.rep == Column::I16)
                    return cmpInt(c.i16[size_t(a)], c.i16[size_t(b)]);
                // The raw 32-bit numbers can be compared only while the column has no odd entries;
                // otherwise both sides go through centsValue.
                if (c.rep == Column::C32)
                    return c.odd.empty() ? cmpInt(c.c32[size_t(a)], c.c32[size_t(b)])
                                         : cmpNum(c.centsValue(a), c.centsValue(b));
                if (c.rep == Column::I32)
                    return cmpInt(c.i32[size_t(a)], c.i32[size_t(b)]);
                if (c.rep == Column::I64)
                    return cmpInt(c.i64[size_t(a)], c.i64[size_t(b)]);
                return cmpNum(c.f64[size_t(a)], c.f64[size_t(b)]);
            }
            default: {
                // Each text id has a rank in the sorted order of its pool, so two texts compare as
                // two integers and not letter by letter.
                const auto &r = const_cast<TextPool &>(c.pool).ranks();
                return cmpInt(r[c.textId(a)], r[c.textId(b)]);
            }
            }
        }
    }
    return compareCells(cell(a, f), cell(b, f));
}

// Brings the filter value to the field's own type, since it may have come as text from
// setFilterText.
Val Dataset::Impl::filterVal() const
{
    const int f = fieldIndex(filterField);
    if (f < 0)
        return {};
    return toVal(isColumn(f) ? cols[size_t(f)].type : q->fieldType(f), filterValue, false);
}

// The field filter for a single row, as showRow needs it. An unknown field lets nothing through,
// in agreement with rebuildView.
bool Dataset::Impl::passes(qint32 h) const
{
    if (!filterOn)
        return true;
    const int f = fieldIndex(filterField);
    if (f < 0)
        return false;
    const Val v = filterVal();
    return keyOfHandle(f, h) == keyOfVal(f, v);
}

// Builds the list of visible handles in three steps: the field filter, then the row filter on what
// is left, then the sort, which so handles the fewest rows. The position map is void from the
// start, because the rows move. No signal is sent; callers wrap this in aboutToReset and
// resetDone.
void Dataset::Impl::rebuildView()
{
    view.clear();
    rowOfValid = false;
    if (!open)
        return;
    const int ff = filterOn ? fieldIndex(filterField) : -1;
    if (filterOn && ff < 0) {
        // unknown field: nothing matches
    } else if (filterOn) {
        const Val v = filterVal();
        const Key k = keyOfVal(ff, v);
        if (k.tag == Key::Nothing) {
        } else if (isColumn(ff)) {
            // A stored column answers from its index, without going through the rows.
            const auto rows = index(ff).rows(k);
            view.assign(rows.begin(), rows.end());
        } else {
            // A lookup's value can change with its source while this row stays untouched, so added
            // fields are compared afresh, row by row.
            for (qint32 h = 0; h < handles; ++h)
                if (!isDead(h) && keyOfHandle(ff, h) == k)
                    view.push_back(h);
        }
    } else {
        view.reserve(size_t(handles - deadCount));
        for (qint32 h = 0; h < handles; ++h)
            if (!isDead(h))
                view.push_back(h);
    }
    if (rowFilter)
        std::erase_if(view, [this](qint32 h) { return !rowFilter(h); });
    // Without an order field the rows stay as the steps above left them.
    const int of = orderFieldIndex();
    if (of >= 0)
        std::sort(view.begin(), view.end(), [&](qint32 a, qint32 b) { return lessInView(of, a, b); });
}

int Dataset::Impl::rowOfHandle(qint32 h) const
{
    if (h < 0 || h >= handles || !open)
        return -1;
    // For up to 64 rows a plain search will do, and no map is built.
    if (view.size() <= 64) {
        for (size_t r = 0; r < view.size(); ++r)
            if (view[r] == h)
                return int(r);
        return -1;
    }
    // A handle in its own row (every row of a table shown in its order, as read): the
    // cache of positions is never needed, nor its 4 bytes a row.
    if (size_t(h) < view.size() && view[size_t(h)] == h)
        return h;
    // The map is built on demand and reused until the view changes. It has an entry for each
    // handle, with -1 for those not in the view.
    if (!rowOfValid) {
        rowOf.assign(size_t(handles), -1);
        for (size_t r = 0; r < view.size(); ++r)
            rowOf[size_t(view[r])] = qint32(r);
        rowOfValid = true;
    }
    // A handle added after the map was built can lie past its end; it is then not in the view.
    return size_t(h) < rowOf.size() ? rowOf[size_t(h)] : -1;
}

// A binary search, right only while the view is sorted by the same comparison. A row that comes
// after all others gets the size of the view.
int Dataset::Impl::insertPos(qint32 h) const
{
    const int of = orderFieldIndex();
    return int(std::lower_bound(view.begin(), view.end(), h, [&](qint32 a, qint32 b) { return lessInView(of, a, b); }) -
               view.begin());
}

// Puts a row into the view at its sorted place and returns that place, or -1 when the field filter
// keeps it out. The values must be stored before, as both the filter and the place depend on them.
// cur is left alone, although rows below the new one move down by one.
int Dataset::Impl::showRow(qint32 h)
{
    if (!passes(h))
        return -1;
    const int row = insertPos(h);
    emit q->rowAboutToBeInserted(row);
    view.insert(view.begin() + row, h);
    // A row added at the end moves no other: the handle -> row map stays good, so the next
    // paint does not build it again for a million rows.
    if (rowOfValid && size_t(row) + 1 == view.size()) {
        // With five rows and the new one placed at 5, the view now has 6 and the map needs just
        // this entry. The handle may be newer than the map, hence the resize.
        if (size_t(h) >= rowOf.size())
            rowOf.resize(size_t(h) + 1, -1);
        rowOf[size_t(h)] = qint32(row);
    } else {
        rowOfValid = false;
    }
    emit q->rowInserted(row, h);
    return row;
}

// row must be a row of the view. The handle is read before the erase because rowRemoved still has
// to name it. As in showRow, cur is not moved.
void Dataset::Impl::hideRow(int row)
{
    const qint32 h = view[size_t(row)];
    emit q->rowAboutToBeRemoved(row);
    view.erase(view.begin() + row);
    rowOfValid = false;
    emit q->rowRemoved(row, h);
}

// Brings any number into the view: with three rows, 7 becomes 2 and -5 becomes 0; an empty view
// gives -1. The signal goes out only when the number changes.
void Dataset::Impl::setCur(int row)
{
    if (row >= int(view.size()))
        row = int(view.size()) - 1;
    if (row < 0)
        row = view.empty() ? -1 : 0;
    if (row != cur) {
        cur = row;
        emit q->currentChanged(cur);
    }
}

void Dataset::Impl::resetView(int keepRow)
{
    emit q->aboutToReset();
    rebuildView();
    // -2 is a number setCur never sets, so currentChanged is sent even when the row number stays
    // the same: after a reset, another record may stand there.
    cur = -2;
    setCur(keepRow);
    emit q->resetDone();
}

// ---------------------------------------------------------------------------------------

Dataset::Dataset(Database &db, const QString &sql, QObject *parent)
    : QObject(parent), d(std::make_unique<Impl>(this, db, sql))
{
}

// Defaulted here and not in the class, since destroying the unique_ptr needs the full definition
// of Impl.
Dataset::~Dataset() = default;

Database &Dataset::database() const
{
    return d->db;
}
QString Dataset::sql() const
{
    return d->sql;
}
QString Dataset::tableName() const
{
    return d->table;
}
bool Dataset::isOpen() const
{
    return d->open;
}
Dataset::State Dataset::state() const
{
    return d->state;
}

int Dataset::fieldCount() const
{
    return d->fieldCount();
}
int Dataset::fieldIndex(const QString &name) const
{
    return d->fieldIndex(name);
}

QString Dataset::fieldName(int field) const
{
    if (d->isColumn(field))
        return d->cols[size_t(field)].name;
    // A negative field wraps round to a huge number here; the test below turns it away before e is
    // used.
    const size_t e = size_t(field) - d->cols.size();
    if (field < 0 || e >= d->extras.size())
        return {};
    return d->extras[e] >= 0 ? d->lookups[size_t(d->extras[e])].name : d->calcs[size_t(-1 - d->extras[e])].name;
}

// Does not check the range: a negative field counts as a column, one past the end as calculated.
FieldKind Dataset::fieldKind(int field) const
{
    if (field < 0 || d->isColumn(field))
        return FieldKind::Column;
    const size_t e = size_t(field) - d->cols.size();
    return e < d->extras.size() && d->extras[e] >= 0 ? FieldKind::Lookup : FieldKind::Calculated;
}

// A lookup has the type of the field it shows, asked of the source, which may itself have a lookup
// there. Calculated fields are text, and so is a lookup whose source or result field cannot be
// found.
FieldType Dataset::fieldType(int field) const
{
    if (d->isColumn(field))
        return d->cols[size_t(field)].type;
    const size_t e = size_t(field) - d->cols.size();
    if (field < 0 || e >= d->extras.size() || d->extras[e] < 0)
        return FieldType::Text;
    const LookupDef &l = d->lookups[size_t(d->extras[e])];
    if (!l.source)
        return FieldType::Text;
    const int f = l.source->fieldIndex(l.resultField);
    return f < 0 ? FieldType::Text : l.source->fieldType(f);
}

// Only keeps the names; the columns already there are not touched.
void Dataset::setFields(const QStringList &names)
{
    d->kept = names;
}

void Dataset::addLookupField(const QString &name, const QString &keyField, Dataset *source, const QString &sourceKey,
                             const QString &resultField)
{
    // lookups and lookupCache run in parallel, one entry each for a lookup, and must grow
    // together: lookupFields uses the same index for both.
    d->lookups.push_back({name, keyField, source, sourceKey, resultField});
    d->lookupCache.emplace_back();
    d->extras.push_back(int(d->lookups.size()) - 1);
}

// Gives -1 for a field that is not a lookup, and also for a lookup that cannot be resolved at the
// moment, for instance while its source is closed.
int Dataset::lookupKeyField(int field) const
{
    const int li = d->lookupOf(field);
    const auto *c = li < 0 ? nullptr : d->lookupFields(li);
    return c ? c->keyField : -1;
}

// Each source once, however many lookups use it. Sources that are gone are left out, and the
// sources of a source are not followed.
QList<Dataset *> Dataset::lookupSources() const
{
    QList<Dataset *> out;
    for (const dsi::LookupDef &l : d->lookups)
        if (l.source && !out.contains(l.source.data()))
            out << l.source.data();
    return out;
}

bool Dataset::isLoadingWithSources() const
{
    if (isLoading())
        return true;
    for (const Dataset *s : lookupSources())
        if (s->isLoading())
            return true;
    return false;
}

// Calls f at a loadFinished that leaves neither this Dataset nor a source loading: of three still
// loading, the first two to finish do nothing. It can run again after a later load, and it does
// not run at once when everything is loaded already. Sources added after this call are not
// connected.
void Dataset::whenLoadedWithSources(QObject *receiver, const std::function<void()> &f)
{
    // A source (the data module's) may outlive this Dataset.
    const QPointer<Dataset> self(this);
    for (Dataset *d : QList<Dataset *>{this} + lookupSources())
        connect(d, &Dataset::loadFinished, receiver, [self, f] {
            if (self && !self->isLoadingWithSources())
                f();
        });
}

// The text ids in a lookup's cells belong to the source's pool, so the ranks must come from there
// too. Calculated fields have none and give nullptr.
const std::vector<quint32> *Dataset::textRanks(int field) const
{
    if (d->isColumn(field))
        return &d->cols[size_t(field)].pool.ranks();
    const int li = d->lookupOf(field);
    const auto *c = li < 0 ? nullptr : d->lookupFields(li);
    return c ? d->lookups[size_t(li)].source->textRanks(c->srcResult) : nullptr;
}

quint32 Dataset::textCount(int field) const
{
    // Id 0 stands for no text, so a pool of size 4 holds the texts 1 to 3.
    if (d->isColumn(field))
        return d->cols[size_t(field)].pool.size() - 1;
    const int li = d->lookupOf(field);
    const auto *c = li < 0 ? nullptr : d->lookupFields(li);
    return c ? d->lookups[size_t(li)].source->textCount(c->srcResult) : 0;
}

// The reverse of a cell's textId. Ids outside 1 to textCount give nullptr, as do calculated
// fields.
const QString *Dataset::fieldText(int field, quint32 id) const
{
    if (d->isColumn(field)) {
        const TextPool &pool = d->cols[size_t(field)].pool;
        return id > 0 && id < pool.size() ? &pool.text(id) : nullptr;
    }
    const int li = d->lookupOf(field);
    const auto *c = li < 0 ? nullptr : d->lookupFields(li);
    return c ? d->lookups[size_t(li)].source->fieldText(c->srcResult, id) : nullptr;
}

CellRef Dataset::lookupByKey(int field, const CellRef &key) const
{
    const int li = d->lookupOf(field);
    return li < 0 ? CellRef() : d->lookupByKey(li, key);
}

void Dataset::addCalcField(const QString &name, std::function<QString(const Dataset &, int)> calc)
{
    d->calcs.push_back({name, std::move(calc)});
    d->calcTexts.emplace_back();
    // Taken after the push, so the first calculated field is -1 and the second -2; 0 and up remain
    // free for lookups.
    d->extras.push_back(-int(d->calcs.size()));
}

int Dataset::rowCount() const
{
    return int(d->view.size());
}
int Dataset::recNo() const
{
    return d->cur;
}

void Dataset::setRecNo(int row)
{
    // With no rows the upper bound would be -1, below the lower one, which std::clamp does not
    // allow.
    if (d->view.empty())
        return;
    d->setCur(std::clamp(row, 0, int(d->view.size()) - 1));
}

QVariant Dataset::value(int row, int field) const
{
    if (row < 0 || row >= int(d->view.size()))
        return {};
    return cellToVariant(d->cell(d->view[size_t(row)], field));
}

// The current record as the user sees it. While editing, a column's buffered value comes first; a
// column not yet touched shows the stored row in Edit and nothing in Insert. Lookups and
// calculated fields have no buffer: Edit reads them from the stored row, Insert gives them as
// null.
QVariant Dataset::value(const QString &field) const
{
    const int f = d->needField(field);
    if ((d->state == Edit || d->state == Insert) && d->isColumn(f)) {
        const auto &b = d->buf[size_t(f)];
        if (b)
            return valToVariant(*b);
        if (d->state == Insert)
            return {};
        // Read by handle, so it stays with the edited record even if its row number changes.
        return cellToVariant(d->cell(d->editHandle, f));
    }
    if (d->state == Insert)
        return {};
    return value(d->cur, f);
}

QVariant Dataset::value(int row, const QString &field) const
{
    return value(row, d->needField(field));
}

bool Dataset::isNull(const QString &field) const
{
    return !value(field).isValid();
}

bool Dataset::locate(const QString &field, const QVariant &value)
{
    return locate(field, value, QString(), QVariant());
}

// Goes through the view from the top, so it finds only visible rows, and the first one in display
// order. When nothing matches, the current row stays where it was. An unknown field name throws,
// but only on an open Dataset.
bool Dataset::locate(const QString &field1, const QVariant &value1, const QString &field2, const QVariant &value2)
{
    if (!d->open)
        return false;
    const int f1 = d->needField(field1);
    const int f2 = field2.isEmpty() ? -1 : d->needField(field2);
    const Val v1 = toVal(fieldType(f1), value1, false);
    const Val v2 = f2 >= 0 ? toVal(fieldType(f2), value2, false) : Val();
    const Key k1 = d->keyOfVal(f1, v1);
    const Key k2 = f2 >= 0 ? d->keyOfVal(f2, v2) : Key();
    // The column does not hold such a text at all, so the rows need not be read.
    if (k1.tag == Key::Nothing || k2.tag == Key::Nothing)
        return false;
    for (size_t r = 0; r < d->view.size(); ++r) {
        const qint32 h = d->view[r];
        if (d->keyOfHandle(f1, h) == k1 && (f2 < 0 || d->keyOfHandle(f2, h) == k2)) {
            d->setCur(int(r));
            return true;
        }
    }
    return false;
}

// An unknown field is not refused; it leaves the view empty. The first visible row becomes
// current.
void Dataset::setFilter(const QString &field, const QVariant &value)
{
    d->filterOn = true;
    d->filterField = field;
    d->filterValue = value;
    d->filterExpr = QStringLiteral("%1 = %2").arg(field, value.toString());
    if (d->open)
        d->resetView(0);
}

// Understands a single comparison, field = value, with or without quotes round the value. Empty
// text clears the filter; anything else throws before the current filter is touched.
void Dataset::setFilterText(const QString &expr)
{
    const QString e = expr.trimmed();
    if (e.isEmpty()) {
        clearFilter();
        return;
    }
    static const QRegularExpression re(QStringLiteral("^([\\w.]+)\\s*=\\s*(.*)$"));
    const auto m = re.match(e);
    if (!m.hasMatch())
        throw DbError(QStringLiteral("Filtro inválido: \"%1\".").arg(expr));
    QString v = m.captured(2).trimmed();
    // Takes off the outer quotes and turns a doubled one into one: 'D''Oeste' becomes D'Oeste.
    if (v.size() >= 2 && v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))
        v = v.mid(1, v.size() - 2).replace(QLatin1String("''"), QLatin1String("'"));
    setFilter(m.captured(1), v);
    // setFilter has just put its own wording here; filterText should return what was typed.
    d->filterExpr = expr;
}

void Dataset::clearFilter()
{
    const bool was = d->filterOn;
    d->filterOn = false;
    d->filterField.clear();
    d->filterValue = {};
    d->filterExpr.clear();
    // Without a filter before, the view is already right, and the current row is kept.
    if (was && d->open)
        d->resetView(0);
}

QString Dataset::filterText() const
{
    return d->filterExpr;
}

// Takes effect at the next rebuild of the view or at refilter. The function receives a handle, not
// a row number.
void Dataset::setRowFilter(std::function<bool(int)> accept)
{
    d->rowFilter = std::move(accept);
}

// Applies the row filter anew and stays on the same record if it is still visible, otherwise goes
// to the first row. With narrower the caller promises that no hidden row comes back: rows are then
// only taken out of the view, which keeps its order and needs no new sort.
void Dataset::refilter(bool narrower)
{
    if (!d->open)
        return;
    // Remembered as a handle, because row numbers mean something else once the view has changed.
    const qint32 h = d->cur >= 0 && size_t(d->cur) < d->view.size() ? d->view[size_t(d->cur)] : -1;
    emit aboutToReset();
    if (narrower && d->rowFilter) {
        std::erase_if(d->view, [this](qint32 x) { return !d->rowFilter(x); });
        d->rowOfValid = false;
    } else {
        d->rebuildView();
    }
    d->cur = -2;
    const int row = h >= 0 ? d->rowOfHandle(h) : -1;
    d->setCur(row >= 0 ? row : 0);
    emit resetDone();
}

void Dataset::setOrderBy(const QString &field)
{
    if (d->orderField == field)
        return;
    d->orderField = field;
    if (d->open) {
        // The same record stays current at its new place, found again by its handle.
        const qint32 h = d->cur >= 0 ? d->view[size_t(d->cur)] : -1;
        emit aboutToReset();
        d->rebuildView();
        d->cur = -2;
        d->setCur(h >= 0 ? d->rowOfHandle(h) : 0);
        emit resetDone();
    }
}

QString Dataset::orderBy() const
{
    return d->orderField;
}

// ---- handles

int Dataset::handleCount() const
{
    // Counts dead rows too, so a loop over all handles has to ask isLive for each.
    return d->handles;
}
bool Dataset::isLive(int handle) const
{
    return d->open && handle >= 0 && handle < d->handles && !d->isDead(handle);
}
int Dataset::handleOfRow(int row) const
{
    return row >= 0 && row < int(d->view.size()) ? d->view[size_t(row)] : -1;
}
// Both ends are included and cut to the view: rows 1 to 9 of a view of three add two handles. A
// range wholly outside adds nothing.
void Dataset::appendHandles(int first, int last, std::vector<int32_t> &out) const
{
    first = std::max(first, 0);
    last = std::min(last, int(d->view.size()) - 1);
    if (first <= last)
        out.insert(out.end(), d->view.begin() + first, d->view.begin() + last + 1);
}
int Dataset::rowOfHandle(int handle) const
{
    return d->rowOfHandle(handle);
}
CellRef Dataset::cell(int handle, int field) const
{
    return d->cell(handle, field);
}
QVariant Dataset::valueAt(int handle, int field) const
{
    return cellToVariant(d->cell(handle, field));
}

// A handle the view does not show leaves the current row as it is.
void Dataset::setCurrentHandle(int handle)
{
    const int row = d->rowOfHandle(handle);
    if (row >= 0)
        d->setCur(row);
}

// An estimate from capacities and not sizes, as reserved space counts too: 8 bytes for a word of
// the dead bits, 4 for a handle or a row number. The texts of calculated fields are not included.
qint64 Dataset::memoryUsage() const
{
    qint64 m = 0;
    for (const Column &c : d->cols)
        m += c.memory();
    m += qint64(d->dead.capacity() * 8 + d->view.capacity() * 4 + d->rowOf.capacity() * 4);
    for (const auto &[f, ix] : d->indexes)
        m += ix.memory();
    return m;
}
