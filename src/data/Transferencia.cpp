/*
 * Moves the item with one conditional UPDATE, then adds its departure and arrival rows to
 * plMovimento through a shared helper, so that the three statements stand or fall together.
 */
#include "Transferencia.h"
#include "Database.h"

namespace
{

void insereMovimento(Database &db, qint64 idInv, qint64 idLoc, const char *tpReg, const char *ntReg, const QDate &data,
                     const QString &usuario)
{
    db.exec(
        QStringLiteral("INSERT INTO plMovimento (id_inv, id_loc, tp_reg, nt_reg, st_ini, st_fim, data, dt_inc,"
                       " us_inc) VALUES (?, ?, ?, ?, 'N', 'N', ?, ?, ?)"),
        {idInv, idLoc, QString::fromLatin1(tpReg), QString::fromLatin1(ntReg), data, QDate::currentDate(), usuario});
}

} // namespace

void transfereItem(Database &db, qint64 idInv, qint64 de, qint64 para, const QDate &data, const QString &usuario)
{
    // Whoever started the transaction ends it. Inside a caller's transaction nothing is committed
    // or rolled back here, so after an exception the caller must roll back, or the UPDATE may stay
    // pending without its movement rows.
    const bool own = !db.inTransaction();
    if (own)
        db.startTransaction();
    try {
        // The unit is compared in the UPDATE itself: a row moved meanwhile matches nothing.
        const int n = db.exec(QStringLiteral("UPDATE tbInvent SET id_local = ?, dt_alt = ?, us_alt = ? WHERE id = ?"
                                             " AND id_local = ?"),
                              {para, QDate::currentDate(), usuario, idInv, de});
        if (n != 1)
            throw DbConflict();
        insereMovimento(db, idInv, de, "2", "D", data, usuario);
        insereMovimento(db, idInv, para, "3", "C", data, usuario);
        if (own)
            db.commit();
    } catch (...) {
        if (own)
            db.rollback();
        throw;
    }
}
