/*
 * Looks up the chosen items one at a time through a single Statement, rebound for each id, and
 * hands each row found to the callback.
 */
#include "EtiquetaData.h"

namespace etiquetadata
{
qint64 forEachItemById(Database &db, const QList<qint64> &ids, const std::function<bool(const LabelItem &)> &fn)
{
    // The left join keeps an item whose id_local matches no tbLocal row.
    Statement st(db, QStringLiteral("SELECT i.cod, i.descr, l.cod, l.descr FROM tbInvent i"
                                    " LEFT JOIN tbLocal l ON l.id = i.id_local WHERE i.id = ?1"));
    qint64 n = 0;
    LabelItem r;
    for (const qint64 id : ids) {
        st.reset();
        st.bind(1, id);
        if (!st.step())
            continue;
        r.code = st.column(0).toString();
        r.description = st.column(1).toString();
        r.unitCode = st.column(2).toString();
        r.unitName = st.column(3).toString();
        ++n;
        if (!fn(r))
            break;
    }
    return n;
}
} // namespace etiquetadata
