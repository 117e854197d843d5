/*
 * Turns each report question into one SQL statement, binds its values by number and steps through
 * the result. Listings copy every row into one reused struct and pass it to a callback, so nothing
 * accumulates here. The text of each query is glued from shared fragments: a listing and its count
 * use the same filter text and the same bind helper, so a change to a fragment or to a parameter
 * number reaches both. Columns are read by position, which ties each select list to the loop that
 * reads it.
 */
#include "ReportData.h"

namespace reportdata
{
namespace
{

// Only the first ten characters are parsed, so a time part is ignored: "2024-03-05 10:30:00" gives
// 5 March 2024. Null or text that is not an ISO date gives an invalid QDate, the same result as
// the zero day.
QDate dateOf(const QVariant &v)
{
    const QDate d = QDate::fromString(v.toString().left(10), Qt::ISODate);
    return d == QDate(1899, 12, 30) ? QDate() : d; // the zero day means "no date"
}

// An invalid date is bound as null, any other as ISO text such as "2024-03-05".
QVariant dateParam(const QDate &d)
{
    return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
}

// forEachItem reads these thirteen columns by position, so a column added or moved here must be
// moved there too. The left joins keep items whose unit or category has no row.
const char *const itemSelect =
    "SELECT i.id_local, l.cod, l.descr, l.local, i.id_cat, c.descr, i.cod, i.descr, i.dt_incor, i.dt_comp,"
    " i.vl_comp, i.vid_util, i.situa"
    " FROM tbInvent i LEFT JOIN tbLocal l ON l.id = i.id_local LEFT JOIN tbCateg c ON c.id = i.id_cat";
// Each test switches itself off through its neutral value: 0 for the ids, a negative situation, ?5
// = 0 for the date. Items without an incorporation date pass even when a date is given. Only the
// alias i is used, so the counts can apply this text without the joins.
const char *const itemWhere = " WHERE (?1 = 0 OR i.id_local = ?1) AND (?2 = 0 OR i.id_cat = ?2)"
                              " AND (?3 < 0 OR i.ativo = ?3)"
                              " AND (?5 = 0 OR i.dt_incor IS NULL OR i.dt_incor <= ?4)";

void bindItemFilter(Statement &st, const ItemFilter &f)
{
    st.bind(1, f.unitId);
    st.bind(2, f.categoryId);
    st.bind(3, f.situation);
    // Whether a date is given is a parameter of its own: the server infers a parameter's type
    // from its use, and "? IS NULL" alone says none.
    st.bind(4, dateParam(f.incorporatedBy));
    // With 0 here the date test is already true, and the null bound to ?4 has no effect.
    st.bind(5, f.incorporatedBy.isValid() ? 1 : 0);
}

// Pairs each departure ("2") with the arrival ("3") written right after it for the same item.
const char *const transfers =
    "WITH t AS ("
    " SELECT d.id_inv AS inv, d.id_loc AS de, a.id_loc AS para, d.data AS data, d.us_inc AS us"
    " FROM plMovimento d LEFT JOIN plMovimento a ON a.id = d.id + 1 AND a.id_inv = d.id_inv AND a.tp_reg = '3'"
    " WHERE d.tp_reg = '2' AND d.data BETWEEN ?1 AND ?2"
    " UNION ALL"
    " SELECT a.id_inv, NULL, a.id_loc, a.data, a.us_inc"
    " FROM plMovimento a LEFT JOIN plMovimento d ON d.id = a.id - 1 AND d.id_inv = a.id_inv AND d.tp_reg = '2'"
    " WHERE a.tp_reg = '3' AND d.id IS NULL AND a.data BETWEEN ?1 AND ?2),"
    " g AS (SELECT t.*, 0 AS gu FROM t WHERE ?4 = 0 AND (?3 = 0 OR t.de = ?3 OR t.para = ?3)"
    " UNION ALL SELECT t.*, t.de FROM t WHERE ?4 = 1 AND t.de IS NOT NULL AND (?3 = 0 OR t.de = ?3)"
    " UNION ALL SELECT t.*, t.para FROM t WHERE ?4 = 1 AND t.para IS NOT NULL AND (?3 = 0 OR t.para = ?3)) ";

// In t each paired transfer is one row dated by its departure, and an arrival without a departure
// has a null origin. By item, g passes such rows on once with gu 0. By unit it emits one row per
// known side: a move from unit 5 to unit 8 appears under gu 5 and again under gu 8, or only under
// 5 when ?3 is 5.
QString transferSql(TransferGroup group, bool count)
{
    QString sql = QString::fromLatin1(transfers);
    if (count)
        return sql + QStringLiteral("SELECT count(*) FROM g");
    // The joins for names come after g has filtered, and are left joins so that a transfer with an
    // unknown side or item is still listed. forEachTransfer reads these eight columns by position.
    sql += QStringLiteral("SELECT g.gu, lg.descr, i.cod, i.descr, lf.descr, lt.descr, g.data, g.us FROM g"
                          " LEFT JOIN tbInvent i ON i.id = g.inv LEFT JOIN tbLocal lf ON lf.id = g.de"
                          " LEFT JOIN tbLocal lt ON lt.id = g.para LEFT JOIN tbLocal lg ON lg.id = g.gu");
    // g.gu follows the name so that two units with the same name do not interleave their
    // transfers.
    sql += group == TransferGroup::ByUnit ? QStringLiteral(" ORDER BY lg.descr, g.gu, g.data, i.cod, g.inv")
                                          : QStringLiteral(" ORDER BY i.cod, g.inv, g.data");
    return sql;
}

// BETWEEN with a null bound matches nothing, so an open end becomes the first or last date of a
// four-digit year.
void bindTransfers(Statement &st, const QDate &from, const QDate &to, TransferGroup group, qint64 unitId)
{
    st.bind(1, dateParam(from.isValid() ? from : QDate(1, 1, 1)));
    st.bind(2, dateParam(to.isValid() ? to : QDate(9999, 12, 31)));
    st.bind(3, unitId);
    st.bind(4, group == TransferGroup::ByUnit ? 1 : 0);
}

// The query must yield id, code and name in that order; params[0] is bound to ?1, params[1] to ?2
// and so on.
QList<NamedRow> named(Database &db, const QString &sql, const QVariantList &params = {})
{
    QList<NamedRow> out;
    Statement st(db, sql);
    for (int i = 0; i < params.size(); ++i)
        st.bind(i + 1, params[i]);
    while (st.step())
        out.append({st.column(0).toLongLong(), st.column(1).toString(), st.column(2).toString()});
    return out;
}

} // namespace

qint64 forEachItem(Database &db, const ItemFilter &f, ItemOrder order, const std::function<bool(const ItemRow &)> &fn)
{
    QString sql = QString::fromLatin1(itemSelect) + QString::fromLatin1(itemWhere);
    // The id after the name keeps groups of equal name apart, and the final i.id makes the order
    // of equal codes repeatable.
    sql += order == ItemOrder::ByUnit ? QStringLiteral(" ORDER BY l.descr, i.id_local, i.cod, i.id")
                                      : QStringLiteral(" ORDER BY c.descr, i.id_cat, i.cod, i.id");
    Statement st(db, sql);
    bindItemFilter(st, f);
    qint64 n = 0;
    // The same object is overwritten for each row, so a callback must copy whatever it wants to
    // keep.
    ItemRow r;
    while (st.step()) {
        r.unitId = st.column(0).toLongLong();
        r.unitCode = st.column(1).toString();
        r.unitName = st.column(2).toString();
        r.unitPlace = st.column(3).toString();
        r.categoryId = st.column(4).toLongLong();
        r.categoryName = st.column(5).toString();
        r.code = st.column(6).toString();
        r.description = st.column(7).toString();
        r.incorporated = dateOf(st.column(8));
        r.purchased = dateOf(st.column(9));
        r.value = st.column(10).toDouble();
        r.usefulLife = st.column(11).toInt();
        r.conservation = st.column(12).toInt();
        // Counted before the call, so the row on which the callback stops is included in the
        // result.
        ++n;
        if (!fn(r))
            break;
    }
    return n;
}

qint64 countItems(Database &db, const ItemFilter &f)
{
    Statement st(db, QStringLiteral("SELECT count(*) FROM tbInvent i") + QString::fromLatin1(itemWhere));
    bindItemFilter(st, f);
    return st.step() ? st.column(0).toLongLong() : 0;
}

void forEachGroupCount(Database &db, const ItemFilter &f, ItemOrder order,
                       const std::function<bool(qint64 group, qint64 count)> &fn)
{
    // Counted per id first, then put in forEachItem's order by the group's name: sorting the
    // thousand groups instead of every item by a joined name.
    const QString sql =
        order == ItemOrder::ByUnit
            ? QStringLiteral("SELECT g.k, g.n FROM (SELECT i.id_local AS k, count(*) AS n FROM tbInvent i%1"
                             " GROUP BY i.id_local) g LEFT JOIN tbLocal l ON l.id = g.k"
                             " ORDER BY l.descr, g.k")
            : QStringLiteral("SELECT g.k, g.n FROM (SELECT i.id_cat AS k, count(*) AS n FROM tbInvent i%1"
                             " GROUP BY i.id_cat) g LEFT JOIN tbCateg c ON c.id = g.k"
                             " ORDER BY c.descr, g.k");
    // The filter replaces %1 inside the subquery, before GROUP BY, so groups with no matching item
    // do not appear at all.
    Statement st(db, sql.arg(QString::fromLatin1(itemWhere)));
    bindItemFilter(st, f);
    while (st.step())
        if (!fn(st.column(0).toLongLong(), st.column(1).toLongLong()))
            break;
}

qint64 forEachTransfer(Database &db, const QDate &from, const QDate &to, TransferGroup group, qint64 unitId,
                       const std::function<bool(const TransferRow &)> &fn)
{
    Statement st(db, transferSql(group, false));
    bindTransfers(st, from, to, group, unitId);
    qint64 n = 0;
    TransferRow r;
    while (st.step()) {
        // 0 when listing by item, where the group name is then empty unless a unit has id 0.
        r.groupUnitId = st.column(0).toLongLong();
        r.groupUnit = st.column(1).toString();
        r.itemCode = st.column(2).toString();
        r.itemDescription = st.column(3).toString();
        r.fromUnit = st.column(4).toString();
        r.toUnit = st.column(5).toString();
        r.date = dateOf(st.column(6));
        r.user = st.column(7).toString();
        ++n;
        if (!fn(r))
            break;
    }
    return n;
}

// Counts listed rows, not distinct moves: by unit with unitId 0, one move between two known units
// counts as 2.
qint64 countTransfers(Database &db, const QDate &from, const QDate &to, TransferGroup group, qint64 unitId)
{
    Statement st(db, transferSql(group, true));
    bindTransfers(st, from, to, group, unitId);
    return st.step() ? st.column(0).toLongLong() : 0;
}

QList<NamedRow> units(Database &db)
{
    return named(db, QStringLiteral("SELECT id, cod, descr FROM tbLocal ORDER BY descr, id"));
}

QList<NamedRow> categories(Database &db)
{
    return named(db, QStringLiteral("SELECT id, cod, descr FROM tbCateg ORDER BY descr, id"));
}

// The unit id travels as the single bound parameter ?1.
QList<NamedRow> personnelOf(Database &db, qint64 unitId)
{
    return named(db, QStringLiteral("SELECT id, cod, descr FROM tbPessoal WHERE id_loc = ?1 ORDER BY descr, id"),
                 {unitId});
}

// When several units share a code, the lowest id wins.
qint64 unitByCode(Database &db, const QString &code)
{
    Statement st(db, QStringLiteral("SELECT id FROM tbLocal WHERE cod = ?1 ORDER BY id LIMIT 1"));
    st.bind(1, code);
    return st.step() ? st.column(0).toLongLong() : 0;
}

} // namespace reportdata
