#pragma once
// A connection to a PostgreSQL server through libpq. Nothing outside src/data includes
// libpq-fe.h. Values are bound as parameters, never pasted into SQL; results come in
// libpq's binary format and are decoded by column type.
#include "Database.h"
#include <QString>
#include <QVariant>
#include <QVariantList>

struct pg_conn;
struct pg_result;

// A numeric in the server's binary form (digit count, weight, sign, scale, then base-10000
// digits) as a double; its NaN as NaN. False in *ok when the bytes are too few.
double numericFromBinary(const char *p, int len, bool *ok = nullptr);

// One result of a statement: rows of typed values. Moves, does not copy.
class PgResult
{
public:
    PgResult() = default;
    explicit PgResult(pg_result *r) : r_(r) {}
    ~PgResult();
    PgResult(PgResult &&o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    PgResult &operator=(PgResult &&o) noexcept;
    PgResult(const PgResult &) = delete;
    PgResult &operator=(const PgResult &) = delete;

    int rowCount() const;
    int columnCount() const;
    QString columnName(int column) const;
    bool isNull(int row, int column) const;
    // invalid for NULL; bool, qlonglong, double, QDate or QString by the column's type.
    QVariant value(int row, int column) const;
    // Rows an INSERT, UPDATE, DELETE or COPY touched.
    qint64 affectedRows() const;
    pg_result *get() const { return r_; }

private:
    pg_result *r_ = nullptr;
};

class PgConnection
{
public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection &) = delete;
    PgConnection &operator=(const PgConnection &) = delete;

    // Connects by a postgresql:// (or postgres://) URI. A password is never taken from the
    // program's settings: libpq finds it itself (PGPASSWORD, ~/.pgpass, PGPASSFILE).
    // password, when not empty, goes to libpq for this connection only. Throws DbError with
    // the server's reason (DbNeedsPassword when it wants a password libpq did not find);
    // on failure the connection stays closed.
    void open(const QString &uri, const QString &password = {});
    void close();
    bool isOpen() const { return c_ != nullptr; }

    // Whether text names a server (postgresql:// or postgres://) rather than a file.
    static bool isUri(const QString &text);

    // A whole script of statements in one call; an error stops it and is thrown.
    void execScript(const QString &sql);
    // One statement with parameters $1, $2… bound from params (invalid QVariant = NULL,
    // QDate as ISO date); binary results. Throws DbError.
    PgResult exec(const QString &sql, const QVariantList &params = {});
    // Prepared statements: prepare once by name, then run with bound parameters.
    void prepare(const QString &name, const QString &sql);
    PgResult execPrepared(const QString &name, const QVariantList &params = {});

    // COPY … FROM STDIN: the rows go as COPY text lines (see copyField), then copyEnd.
    void copyBegin(const QString &sql);
    void copyData(const QByteArray &lines);
    qint64 copyEnd(); // rows copied
    // Ends a COPY without taking its rows; never throws.
    void copyAbort();
    // One value in COPY's text format: \N for NULL, with backslash escapes.
    static void copyField(QByteArray &line, const QVariant &v);

    // COPY (query) TO STDOUT: then copyRow until it gives nullptr. A row is valid until the
    // next call; its bytes are the COPY format asked for.
    void copyOutBegin(const QString &sql);
    const char *copyRow(int *len);

    pg_conn *handle() const; // throws DbError("Banco de dados não conectado.") when closed

private:
    PgResult check(pg_result *r, const QString &sql) const;

    pg_conn *c_ = nullptr;
    char *copyBuf_ = nullptr;
};
