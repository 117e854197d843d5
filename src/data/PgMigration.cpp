/*
 * Loads a SQLite file into a PostgreSQL database within one server transaction. The schema script
 * runs first, then each source table and column is matched to the server's by lower-cased name
 * before a row is sent. With the target tables locked and found empty, each source table is
 * streamed through COPY with user triggers off, and the id sequences are moved on before the
 * commit. An exception after "begin" leads to a rollback and is passed on to the caller.
 */
#include "PgMigration.h"
#include "Database.h"
#include "PgConnection.h"
#include <QFileInfo>
#include <QHash>

namespace
{

struct Column {
    QString name;
    bool text = false; // text columns keep an empty string; other types take it as NULL
};

QStringList sourceTables(Database &src)
{
    QStringList out;
    // The escape makes the underscore literal, as a bare _ in LIKE matches any character:
    // sqlite_sequence is left out, a table named sqlitex is kept.
    Statement st(src, QStringLiteral("select name from sqlite_master where type = 'table' "
                                     "and name not like 'sqlite\\_%' escape '\\' order by name"));
    while (st.step())
        out << st.column(0).toString();
    return out;
}

QStringList sourceColumns(Database &src, const QString &table)
{
    QStringList out;
    Statement st(src, QStringLiteral("select name from pragma_table_info(?)"));
    st.bind(1, table);
    while (st.step())
        out << st.column(0).toString();
    return out;
}

// The server's tables of the public schema and their columns, by lower-case name.
QHash<QString, QHash<QString, Column>> targetColumns(PgConnection &dst)
{
    // Keys are the names as the server stores them. It folds unquoted names to lower case, which
    // is why lookups use toLower() on the file's names.
    QHash<QString, QHash<QString, Column>> out;
    const PgResult r = dst.exec(QStringLiteral("select table_name::text, column_name::text, data_type::text "
                                               "from information_schema.columns where table_schema = 'public'"));
    for (int i = 0; i < r.rowCount(); ++i) {
        // data_type spells the types out, so "char" matches both "character varying" and
        // "character".
        const QString type = r.value(i, 2).toString();
        out[r.value(i, 0).toString()][r.value(i, 1).toString()] = {
            r.value(i, 1).toString(), type.contains(QLatin1String("char")) || type == QLatin1String("text")};
    }
    return out;
}

QString quoted(const QString &name)
{
    // Embedded quotes are doubled: a"b becomes "a""b". Quoting also makes the server match case
    // exactly, so names sent there must be in its own spelling.
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace

qint64 migrateToServer(const QString &sqlitePath, const QString &uri, const QString &schemaSql)
{
    // Opening a missing file would create an empty database: that is never what was meant.
    if (!QFileInfo(sqlitePath).isFile())
        throw DbError(QStringLiteral("O arquivo \"%1\" não existe.").arg(sqlitePath));
    if (!PgConnection::isUri(uri))
        throw DbError(QStringLiteral("O destino \"%1\" não é um endereço postgresql://.").arg(uri));

    Database src;
    src.open(sqlitePath);
    const QStringList tables = sourceTables(src);

    PgConnection dst;
    dst.open(uri);
    // The server's DDL is transactional: a refused migration leaves no table behind either.
    dst.execScript(QStringLiteral("begin"));
    try {
        dst.execScript(schemaSql);
        // Read inside the transaction, so it sees the tables just created as well as those that
        // were there before.
        const auto target = targetColumns(dst);

        // Everything the file holds must have a place on the server, or it would be lost.
        QList<QPair<QString, QList<QPair<QString, Column>>>> plan; // source table, (source column, target)
        for (const QString &t : tables) {
            const auto tt = target.find(t.toLower());
            if (tt == target.end())
                throw DbError(QStringLiteral("A tabela \"%1\" do arquivo não existe no servidor.").arg(t));
            QList<QPair<QString, Column>> cols;
            for (const QString &c : sourceColumns(src, t)) {
                const auto tc = tt->find(c.toLower());
                if (tc == tt->end())
                    throw DbError(QStringLiteral("A coluna \"%1.%2\" do arquivo não existe no servidor.").arg(t, c));
                cols.append({c, *tc});
            }
            plan.append({t, cols});
        }

        // No other client may write between the check for rows and the copy.
        QStringList all;
        // Takes in names the file has no table for, so a row in one of those refuses the migration
        // too.
        for (auto it = target.begin(); it != target.end(); ++it)
            all << quoted(it.key());
        // Hash order varies; a sorted list makes two migrations take their locks in the same order
        // instead of deadlocking.
        all.sort();
        if (!all.isEmpty())
            dst.execScript(QStringLiteral("lock table %1 in exclusive mode").arg(all.join(QLatin1String(", "))));
        for (const QString &t : all) {
            if (dst.exec(QStringLiteral("select 1 from %1 limit 1").arg(t)).rowCount() > 0)
                throw DbError(
                    QStringLiteral("O banco de destino já contém dados (tabela %1): a migração foi recusada.").arg(t));
        }

        // The copy announces nothing row by row: nobody can have the empty tables open.
        for (const QString &t : all)
            dst.execScript(QStringLiteral("alter table %1 disable trigger user").arg(t));
        qint64 total = 0;
        for (const auto &[table, cols] : plan) {
            QStringList srcNames, dstNames;
            // Both lists come from the same cols, so the nth value selected lands in the nth
            // column of the COPY.
            for (const auto &[s, d] : cols) {
                srcNames << quoted(s);
                dstNames << quoted(d.name);
            }
            Statement st(src,
                         QStringLiteral("select %1 from %2").arg(srcNames.join(QLatin1String(", ")), quoted(table)));
            dst.copyBegin(QStringLiteral("copy %1 (%2) from stdin")
                              .arg(quoted(table.toLower()), dstNames.join(QLatin1String(", "))));
            QByteArray buffer;
            qint64 rows = 0;
            try {
                while (st.step()) {
                    for (int i = 0; i < cols.size(); ++i) {
                        if (i)
                            buffer += '\t';
                        QVariant v = st.column(i);
                        // SQLite can hold '' in a numeric or date column, where the server would
                        // reject it and fail the whole COPY.
                        if (!cols[i].second.text && v.typeId() == QMetaType::QString && v.toString().isEmpty())
                            v = QVariant();
                        PgConnection::copyField(buffer, v);
                    }
                    buffer += '\n';
                    ++rows;
                    // Sending after about 1 MiB (1 << 20 bytes) bounds the memory a big table
                    // takes. The test follows the row's newline, so the buffer is cut between
                    // rows.
                    if (buffer.size() > (1 << 20)) {
                        dst.copyData(buffer);
                        buffer.clear();
                    }
                }
                dst.copyData(buffer);
            } catch (...) {
                // Ends the COPY without its rows so that the rollback below can run.
                dst.copyAbort();
                throw;
            }
            try {
                // The server's count is compared with the rows read. The mismatch error is caught
                // just below, like one from copyEnd, and gets the table's name.
                if (dst.copyEnd() != rows)
                    throw DbError(QStringLiteral("A tabela %1 não foi copiada por inteiro.").arg(table));
            } catch (const DbError &e) {
                throw DbError(QStringLiteral("Erro ao copiar a tabela %1: %2").arg(table, e.message()));
            }
            total += rows;
        }

        // Still inside the transaction, so no other session ever sees the triggers disabled.
        for (const QString &t : all)
            dst.execScript(QStringLiteral("alter table %1 enable trigger user").arg(t));
        // New rows continue after the largest id kept.
        for (auto it = target.begin(); it != target.end(); ++it) {
            // With false, setval makes the next id exactly the given number: a largest id of 41
            // yields 42, an empty table 1. An id without a sequence gives a null name, and setval
            // then does nothing. $1 is quoted because pg_get_serial_sequence parses it as an
            // identifier.
            if (it->contains(QStringLiteral("id")))
                dst.exec(
                    QStringLiteral("select setval(pg_get_serial_sequence($1, 'id'), coalesce(max(id), 0) + 1, false) "
                                   "from %1")
                        .arg(quoted(it.key())),
                    {quoted(it.key())});
        }
        dst.execScript(QStringLiteral("commit"));
        return total;
    } catch (...) {
        // A failing rollback, as on a lost connection, is swallowed so that the caller gets the
        // original error.
        try {
            dst.execScript(QStringLiteral("rollback"));
        } catch (const DbError &) {
        }
        throw;
    }
}
