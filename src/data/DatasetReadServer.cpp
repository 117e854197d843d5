// Reading of a Dataset from the server: COPY (query) TO STDOUT in binary, decoded by column type.
#include "DatasetImpl.h"
#include "DatasetRead.h"
#include "PgConnection.h"
#include <QDate>
#include <QRegularExpression>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <limits>

using namespace dsi;

namespace
{

// How a value's bytes are laid out in the copy. This is kept apart from FieldType because several
// layouts end in one column type: Int2, Int4 and Bool all become integers but take 2, 4 and 1
// bytes.
enum class Wire : quint8 { Int2, Int4, Int8, Bool, Float4, Float8, Numeric, Date, Text };

// The numbers are PostgreSQL's ids of its built-in types, which are the same on every server.
Wire wireOf(Oid oid)
{
    switch (oid) {
    case 16:
        return Wire::Bool;
    case 20:
        return Wire::Int8;
    case 21:
        return Wire::Int2;
    case 23:
        return Wire::Int4;
    case 700:
        return Wire::Float4;
    case 701:
        return Wire::Float8;
    case 1700:
        return Wire::Numeric;
    case 1082:
        return Wire::Date;
    default:
        return Wire::Text; // text, varchar, char: their UTF-8 bytes
    }
}

// Numeric becomes Real, so its values are held as doubles. The switch has no default, which lets
// the compiler point out a layout added later and not handled.
FieldType fieldTypeOf(Wire w)
{
    switch (w) {
    case Wire::Int2:
    case Wire::Int4:
    case Wire::Int8:
    case Wire::Bool:
        return FieldType::Integer;
    case Wire::Float4:
    case Wire::Float8:
    case Wire::Numeric:
        return FieldType::Real;
    case Wire::Date:
        return FieldType::Date;
    case Wire::Text:
        break;
    }
    return FieldType::Text;
}

} // namespace

// Works in up to three steps: describe the query, estimate the rows, then copy them. The
// description is needed because a binary copy carries neither names nor types. wire and cols both
// follow the order of the result's columns, and the decoding relies on that.
qint32 dsi::readServerRows(Database &db, const QString &sql, const QString &table, const QStringList &fields,
                           std::vector<Column> &cols)
{
    PgConnection &pg = db.server();
    std::vector<Wire> wire;
    QString query = selectSql(sql, fields);
    {
        // Names and types come from the query described, not run.
        const PgResult shape = pg.exec(QStringLiteral("select * from (%1) q limit 0").arg(query));
        const int n = shape.columnCount();
        std::vector<Column> fresh(static_cast<size_t>(n));
        bool hasId = false;
        for (int c = 0; c < n; ++c) {
            wire.push_back(wireOf(PQftype(shape.get(), c)));
            fresh[size_t(c)].name = shape.columnName(c);
            fresh[size_t(c)].type = fieldTypeOf(wire.back());
            hasId = hasId || fresh[size_t(c)].name == QLatin1String("id");
        }
        // Replaced only once the query has been described, so a query the server rejects leaves
        // the caller's columns as they were.
        cols = std::move(fresh);
        // A file gives the rows of a query without ORDER BY in id order, the server in no
        // order of its own (an updated row moves): the same order on both.
        static const QRegularExpression orderBy(QStringLiteral("\\border\\s+by\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
        // hasId comes from the narrowed query, so the sort is added only when id is among the
        // columns read.
        if (hasId && !sql.contains(orderBy))
            query = QStringLiteral("select * from (%1) q order by id").arg(query);
    }
    if (!table.isEmpty()) {
        // The planner's row count, kept up to date by the server's statistics.
        try {
            // to_regclass() gives NULL for an unknown name, so such a table yields no row instead
            // of an error. greatest() turns the -1 of a table with no statistics yet into 0.
            const PgResult est =
                pg.exec(QStringLiteral(
                            "select greatest(reltuples, 0)::bigint from pg_class where oid = to_regclass(lower($1))"),
                        {table});
            if (est.rowCount() == 1) {
                // The estimate only sizes the columns: too low, and they grow as rows come; the
                // upper limit keeps a wrong count from reserving without bound.
                const size_t expect = size_t(std::clamp<qint64>(est.value(0, 0).toLongLong(), 0, 50'000'000));
                if (expect)
                    for (Column &c : cols)
                        c.reserve(expect);
            }
        } catch (const DbError &) {
        }
    }

    // A binary date is a count of days from 2000-01-01, whose Julian day is 2451545. A value of 31
    // thus gives 2451576, which is 2000-02-01.
    const qint64 epoch = QDate(2000, 1, 1).toJulianDay();
    const int n = int(cols.size());
    // These pointers stay good through the loop because neither vector changes its size from here
    // on.
    Column *const cs = cols.data();
    const Wire *const ws = wire.data();
    qint32 handles = 0;
    bool header = true;
    pg.copyOutBegin(QStringLiteral("copy (%1) to stdout (format binary)").arg(query));
    int len = 0;
    while (const char *row = pg.copyRow(&len)) {
        const char *p = row;
        const char *const end = row + len;
        if (header) {
            // Signature (11 bytes), flags, then an extension area of the length given.
            if (len < 19 || std::memcmp(p, "PGCOPY\n\377\r\n\0", 11) != 0)
                throw DbError(QStringLiteral("Resposta do servidor em formato inesperado."));
            // The header is 11 bytes of signature, 4 of flags and 4 of extension length, the last
            // at offset 15. With no extension the first row starts at byte 19 of the same buffer;
            // a buffer that ends there held the header alone.
            p += 19 + qFromBigEndian<qint32>(p + 15);
            header = false;
            if (p >= end)
                continue;
        }
        // Each row starts with its number of fields in 2 bytes, and the trailer has -1 there.
        const int fields = qFromBigEndian<qint16>(p);
        p += 2;
        if (fields < 0)
            continue; // the trailer
        // Also stops before the row count would overflow its 32 bits.
        if (fields != n || handles == std::numeric_limits<qint32>::max())
            throw DbError(QStringLiteral("Resposta do servidor em formato inesperado."));
        for (int c = 0; c < n; ++c) {
            Column &col = cs[c];
            const qint32 flen = qFromBigEndian<qint32>(p);
            p += 4;
            // A length of -1 marks a NULL and no bytes follow it. The column still takes an entry,
            // or its later values would land one row too early.
            if (flen < 0) {
                col.pushNull();
                continue;
            }
            if (p + flen > end)
                throw DbError(QStringLiteral("Resposta do servidor em formato inesperado."));
            switch (ws[c]) {
            case Wire::Int2:
                col.pushInt(qFromBigEndian<qint16>(p));
                break;
            case Wire::Int4:
                col.pushInt(qFromBigEndian<qint32>(p));
                break;
            case Wire::Int8:
                col.pushInt(qFromBigEndian<qint64>(p));
                break;
            case Wire::Bool:
                col.pushInt(*p != 0);
                break;
            case Wire::Float4: {
                // The bytes are swapped as an integer and then copied into the float, since a
                // float must not be read through a pointer to another type. Float8 does the same
                // with 64 bits.
                const quint32 bits = qFromBigEndian<quint32>(p);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                col.pushDouble(f);
                break;
            }
            case Wire::Float8: {
                const quint64 bits = qFromBigEndian<quint64>(p);
                double d;
                std::memcpy(&d, &bits, sizeof d);
                col.pushDouble(d);
                break;
            }
            case Wire::Numeric:
                // A numeric varies in length with its digits, so the decoder needs flen as well.
                col.pushDouble(numericFromBinary(p, flen));
                break;
            case Wire::Date:
                col.pushInt(epoch + qFromBigEndian<qint32>(p));
                break;
            case Wire::Text:
                col.pushText(p, size_t(flen));
                break;
            }
            // Advances by the length sent, which is what leads to the next field's length whatever
            // the type.
            p += flen;
        }
        // Counted after the last field, when all columns hold the row.
        ++handles;
    }
    db.takeNotices();
    return handles;
}
