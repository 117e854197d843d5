/*
 * Runs SQL on a PostgreSQL server through libpq. Parameters leave as text, while results of exec
 * and execPrepared arrive in binary and are decoded cell by cell from the column's type oid.
 * Results of ordinary statements pass through check(), which takes ownership of them and turns a
 * failed status into an exception. open() has to succeed first, since the calls that talk to the
 * server get the connection from handle(), which throws when it is closed. A COPY occupies the
 * connection until its results are drained: copyEnd or copyAbort does it for input, copyRow on
 * reaching the end for output.
 */
#include "PgConnection.h"
#include <QDate>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <libpq-fe.h>
#include <vector>

namespace
{

// Type oids of the built-in types the schema uses (pg_type.h).
enum : Oid {
    BoolOid = 16,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    TextOid = 25,
    Float4Oid = 700,
    Float8Oid = 701,
    BpcharOid = 1042,
    VarcharOid = 1043,
    DateOid = 1082,
    NumericOid = 1700,
};

// Days of PostgreSQL's date epoch (2000-01-01) as a Julian day.
const qint64 pgEpochJulian = QDate(2000, 1, 1).toJulianDay();

// p may point anywhere inside a cell: qFromBigEndian reads from unaligned bytes.
template <typename T> T be(const char *p)
{
    return qFromBigEndian<T>(p);
}

QVariant decodeNumeric(const char *p, int len)
{
    bool ok = false;
    const double v = numericFromBinary(p, len, &ok);
    return ok ? QVariant(v) : QVariant();
}

QByteArray paramText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? "t" : "f";
    case QMetaType::Double:
    case QMetaType::Float:
        // 17 significant digits bring any double back unchanged: 0.1 leaves as 0.10000000000000001
        // and parses to the same bits. Fewer digits could alter the value.
        return QByteArray::number(v.toDouble(), 'g', 17);
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toLatin1();
    default:
        return v.toString().toUtf8();
    }
}

// Parameters in text form with their types left to the server to infer.
struct Params {
    // values points into the bytes held by data, so a Params must outlive the libpq call that
    // reads it.
    std::vector<QByteArray> data;
    std::vector<const char *> values;
    explicit Params(const QVariantList &params)
    {
        data.reserve(params.size());
        for (const QVariant &v : params) {
            // libpq takes a null pointer as SQL NULL. The empty array stored beside it keeps both
            // vectors on the same index.
            const bool null = !v.isValid() || v.isNull();
            data.push_back(null ? QByteArray() : paramText(v));
            values.push_back(null ? nullptr : data.back().constData());
        }
    }
};

} // namespace

double numericFromBinary(const char *p, int len, bool *ok)
{
    // The header is four 16-bit fields, 8 bytes in all; fewer cannot be a numeric. The scale at
    // byte 6 is not read, as it does not change the value.
    if (ok)
        *ok = len >= 8;
    if (len < 8)
        return 0;
    const int n = be<qint16>(p);
    const int weight = be<qint16>(p + 2);
    const quint16 sign = be<quint16>(p + 4);
    // NaN leaves *ok true, so decodeNumeric returns a NaN double and not an invalid QVariant.
    if (sign == 0xC000)
        return std::nan("");
    double v = 0;
    // Digit i counts 10000^(weight - i). 1234.5 comes as weight 0 with digits 1234 and 5000: 1234
    // * 1 + 5000 / 10000. The second condition requires both bytes of a digit to lie within len,
    // so a short buffer ends the sum instead of being read past.
    for (int i = 0; i < n && 8 + 2 * i + 1 < len; ++i)
        v += be<qint16>(p + 8 + 2 * i) * std::pow(10000.0, weight - i);
    return sign == 0x4000 ? -v : v;
}

PgResult::~PgResult()
{
    // PQclear accepts null, which is what a default or moved-from result holds.
    PQclear(r_);
}

PgResult &PgResult::operator=(PgResult &&o) noexcept
{
    // Without this test, moving a result onto itself would free the rows it is meant to keep.
    if (this != &o) {
        PQclear(r_);
        r_ = o.r_;
        o.r_ = nullptr;
    }
    return *this;
}

int PgResult::rowCount() const
{
    return r_ ? PQntuples(r_) : 0;
}

int PgResult::columnCount() const
{
    return r_ ? PQnfields(r_) : 0;
}

QString PgResult::columnName(int column) const
{
    return QString::fromUtf8(PQfname(r_, column));
}

bool PgResult::isNull(int row, int column) const
{
    return PQgetisnull(r_, row, column);
}

qint64 PgResult::affectedRows() const
{
    // libpq gives the count as text, empty for statements that have none; that converts to 0.
    return r_ ? QByteArray(PQcmdTuples(r_)).toLongLong() : 0;
}

QVariant PgResult::value(int row, int column) const
{
    // Tested before decoding: a NULL cell has length 0, so there are no bytes for the numeric
    // cases to read, and as text it would look like an empty string.
    if (PQgetisnull(r_, row, column))
        return {};
    const char *p = PQgetvalue(r_, row, column);
    const int len = PQgetlength(r_, row, column);
    // Format 0 is text, where the bytes are characters whatever the oid says; the decoding below
    // holds for binary columns only.
    if (PQfformat(r_, column) == 0)
        return QString::fromUtf8(p, len);
    switch (PQftype(r_, column)) {
    case BoolOid:
        return len == 1 && *p != 0;
    case Int2Oid:
        return qlonglong(be<qint16>(p));
    case Int4Oid:
        return qlonglong(be<qint32>(p));
    case Int8Oid:
        return qlonglong(be<qint64>(p));
    case Float4Oid: {
        // Bytes are swapped as an integer and then copied into the float, since a swapped pattern
        // should not pass through a floating-point variable.
        const quint32 bits = be<quint32>(p);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return double(f);
    }
    case Float8Oid: {
        const quint64 bits = be<quint64>(p);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    case DateOid:
        // The cell is a signed day count from 2000-01-01: 31 gives 2000-02-01 and -1 gives
        // 1999-12-31.
        return QDate::fromJulianDay(pgEpochJulian + be<qint32>(p));
    case NumericOid:
        return decodeNumeric(p, len);
    default:
        // text, varchar, bpchar and anything else text-like are sent as their bytes.
        return QString::fromUtf8(p, len);
    }
}

PgConnection::~PgConnection()
{
    close();
}

bool PgConnection::isUri(const QString &text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

void PgConnection::open(const QString &uri, const QString &password)
{
    close();
    const QByteArray dbname = uri.trimmed().toUtf8();
    const QByteArray pw = password.toUtf8();
    // The URI is expanded by libpq itself; a password typed at start is one more keyword.
    const char *keys[] = {"dbname", password.isEmpty() ? nullptr : "password", nullptr};
    // Both arrays end at the first null key, so with an empty password the second slot closes the
    // list and pw is ignored. The last argument, 1, lets libpq expand dbname as a URI.
    const char *values[] = {dbname.constData(), pw.constData(), nullptr};
    PGconn *c = PQconnectdbParams(keys, values, 1);
    if (!c)
        throw DbError(QStringLiteral("Memória insuficiente para conectar ao servidor."));
    if (PQstatus(c) != CONNECTION_OK) {
        // Message and password flag are read before PQfinish, which frees the connection they come
        // from.
        const QString reason = QString::fromUtf8(PQerrorMessage(c)).trimmed();
        const bool needsPassword = PQconnectionNeedsPassword(c);
        PQfinish(c);
        if (needsPassword)
            throw DbNeedsPassword(QStringLiteral("O servidor pede a senha: %1").arg(reason));
        throw DbError(QStringLiteral("Não foi possível conectar ao servidor: %1").arg(reason));
    }
    // Set before the script below, because execScript reaches the connection through handle().
    c_ = c;
    // Dates and texts exchanged in one known form whatever the server's defaults; a row
    // another clerk holds locked fails the write after a while instead of hanging the window.
    execScript(QStringLiteral("set client_encoding = 'UTF8'; set datestyle = 'ISO, YMD'; "
                              "set client_min_messages = warning; set lock_timeout = '5s';"));
}

void PgConnection::close()
{
    // Pointers are nulled after freeing, so close() may run again, as it does from open() and the
    // destructor.
    if (copyBuf_) {
        PQfreemem(copyBuf_);
        copyBuf_ = nullptr;
    }
    if (c_) {
        PQfinish(c_);
        c_ = nullptr;
    }
}

pg_conn *PgConnection::handle() const
{
    if (!c_)
        throw DbError(QStringLiteral("Banco de dados não conectado."));
    return c_;
}

PgResult PgConnection::check(pg_result *r, const QString &sql) const
{
    // Ownership is taken first so that the throws below free the result too. A null r means libpq
    // could not build one, and the reason is then read from the connection.
    PgResult res(r);
    const ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    // PGRES_COPY_OUT is not accepted here; copyOutBegin handles it before calling.
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == PGRES_COPY_IN || st == PGRES_EMPTY_QUERY)
        return res;
    QString msg = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(c_)).trimmed();
    if (msg.isEmpty())
        msg = QString::fromUtf8(PQerrorMessage(c_)).trimmed();
    Q_UNUSED(sql);
    // Serialization failure and deadlock: the transaction may pass when run again.
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0))
        throw DbRetry(msg);
    throw DbError(msg);
}

void PgConnection::execScript(const QString &sql)
{
    // Without parameters libpq sends the text as one simple query: every statement runs.
    check(PQexec(handle(), sql.toUtf8().constData()), sql);
}

PgResult PgConnection::exec(const QString &sql, const QVariantList &params)
{
    const Params p(params);
    // The null type array leaves types to the server, and the final 1 asks for binary cells, which
    // value() decodes.
    return check(PQexecParams(handle(), sql.toUtf8().constData(), int(params.size()), nullptr, p.values.data(), nullptr,
                              nullptr, 1),
                 sql);
}

void PgConnection::prepare(const QString &name, const QString &sql)
{
    check(PQprepare(handle(), name.toUtf8().constData(), sql.toUtf8().constData(), 0, nullptr), sql);
}

PgResult PgConnection::execPrepared(const QString &name, const QVariantList &params)
{
    const Params p(params);
    return check(
        PQexecPrepared(handle(), name.toUtf8().constData(), int(params.size()), p.values.data(), nullptr, nullptr, 1),
        name);
}

void PgConnection::copyBegin(const QString &sql)
{
    const PgResult r = check(PQexec(handle(), sql.toUtf8().constData()), sql);
    // check() also accepts ordinary statements, so the status is tested again. Such a statement
    // has already run by the time this throws.
    if (PQresultStatus(r.get()) != PGRES_COPY_IN)
        throw DbError(QStringLiteral("O comando não é uma cópia de entrada: %1").arg(sql));
}

void PgConnection::copyData(const QByteArray &lines)
{
    // The server reads the data as one stream, so an error in a row usually surfaces in copyEnd
    // and not here.
    if (PQputCopyData(handle(), lines.constData(), int(lines.size())) != 1)
        throw DbError(QString::fromUtf8(PQerrorMessage(c_)).trimmed());
}

qint64 PgConnection::copyEnd()
{
    if (PQputCopyEnd(handle(), nullptr) != 1)
        throw DbError(QString::fromUtf8(PQerrorMessage(c_)).trimmed());
    qint64 rows = 0;
    // The COPY's own result, then nothing: every result must be read before the next call.
    QString error;
    while (PGresult *r = PQgetResult(c_)) {
        PgResult res(r);
        if (PQresultStatus(r) == PGRES_COMMAND_OK)
            rows = res.affectedRows();
        else if (error.isEmpty())
            error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
    }
    // Thrown only after the loop has drained the results; the first error is the one kept.
    if (!error.isEmpty())
        throw DbError(error);
    return rows;
}

void PgConnection::copyOutBegin(const QString &sql)
{
    PGresult *r = PQexec(handle(), sql.toUtf8().constData());
    // Has to precede check(), which would treat the COPY_OUT status as a failure.
    if (r && PQresultStatus(r) == PGRES_COPY_OUT) {
        PQclear(r);
        return;
    }
    check(r, sql); // throws the server's reason
    throw DbError(QStringLiteral("O comando não é uma cópia de saída: %1").arg(sql));
}

const char *PgConnection::copyRow(int *len)
{
    // The previous row's buffer is released here, which is why a row lasts only until the next
    // call.
    if (copyBuf_) {
        PQfreemem(copyBuf_);
        copyBuf_ = nullptr;
    }
    const int n = PQgetCopyData(handle(), &copyBuf_, 0);
    if (n > 0) {
        *len = n;
        return copyBuf_;
    }
    // The end (-1) or a failure (-2): the COPY's own result says which.
    QString error = n == -2 ? QString::fromUtf8(PQerrorMessage(c_)).trimmed() : QString();
    // A server error midway also arrives as a result, so even a normal end is checked, and
    // draining frees the connection for the next statement.
    while (PGresult *r = PQgetResult(c_)) {
        if (PQresultStatus(r) != PGRES_COMMAND_OK && error.isEmpty())
            error = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        PQclear(r);
    }
    if (!error.isEmpty())
        throw DbError(error);
    return nullptr;
}

void PgConnection::copyAbort()
{
    if (!c_)
        return;
    // A non-null message makes the server fail the COPY. The error results that follow are
    // expected and dropped; an open transaction is then good only for a rollback.
    PQputCopyEnd(c_, "cancelado");
    while (PGresult *r = PQgetResult(c_))
        PQclear(r);
}

void PgConnection::copyField(QByteArray &line, const QVariant &v)
{
    if (!v.isValid() || v.isNull()) {
        line += "\\N";
        return;
    }
    // Tab and newline separate fields and rows, so they are escaped inside a value. Doubling the
    // backslash also keeps a text that reads \N from becoming NULL: it is sent as \\N.
    const QByteArray text = paramText(v);
    for (char c : text) {
        switch (c) {
        case '\\':
            line += "\\\\";
            break;
        case '\n':
            line += "\\n";
            break;
        case '\r':
            line += "\\r";
            break;
        case '\t':
            line += "\\t";
            break;
        default:
            line += c;
        }
    }
}
