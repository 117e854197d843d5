#include "Database.h"
#include <QDate>
#include <algorithm>
#include <sqlite3.h>

namespace
{
const char *const notConnected = "Banco de dados não conectado.";

// A lock held by another connection turns into "database is locked" after this wait
// instead of hanging the one GUI thread.
constexpr int busyTimeoutMs = 200;

QString sqliteMessage(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}
} // namespace

Database::~Database()
{
    close();
}

void Database::open(const QString &path)
{
    openWith(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void Database::openReadOnly(const QString &path)
{
    openWith(path, SQLITE_OPEN_READONLY);
}

void Database::interrupt()
{
    if (db_)
        sqlite3_interrupt(db_);
}

void Database::openWith(const QString &path, int flags)
{
    close();
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    // One thread uses the connection, so SQLite's per-call mutex is only overhead.
    int rc = sqlite3_open_v2(file.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    auto fail = [&](const QString &msg) {
        sqlite3_close_v2(db);
        throw DbError(QStringLiteral("Não foi possível abrir o banco de dados \"%1\": %2").arg(path, msg));
    };
    if (rc != SQLITE_OK)
        fail(db ? sqliteMessage(db) : QString::fromUtf8(sqlite3_errstr(rc)));
    sqlite3_busy_timeout(db, busyTimeoutMs);
    sqlite3_extended_result_codes(db, 0);
    // A new file gets UTF-8; the header is read now, so a file that is not a database or
    // that another connection locks exclusively fails here and the connection stays closed.
    char *err = nullptr;
    rc = sqlite3_exec(db, "PRAGMA encoding = 'UTF-8'; PRAGMA locking_mode = NORMAL; PRAGMA schema_version;", nullptr,
                      nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : sqliteMessage(db);
        sqlite3_free(err);
        fail(msg);
    }
    db_ = db;
    path_ = path;
}

void Database::close()
{
    if (!db_)
        return;
    if (inTransaction_) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        endTransaction(false);
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

sqlite3 *Database::handle() const
{
    if (!db_)
        throw DbError(QString::fromUtf8(notConnected));
    return db_;
}

void Database::execScript(const QString &sql)
{
    sqlite3 *db = handle();
    QByteArray text = sql.toUtf8();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    char *err = nullptr;
    // In autocommit mode each statement commits as it runs, so the statements before a
    // failing one stay applied.
    const int rc = sqlite3_exec(db, text.constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : sqliteMessage(db);
        sqlite3_free(err);
        checkTransactionLost();
        throw DbError(msg);
    }
}

int Database::exec(const QString &sql, const QVariantList &params)
{
    Statement st(*this, sql);
    for (int i = 0; i < params.size(); ++i)
        st.bind(i + 1, params.at(i));
    while (st.step()) {
    }
    return sqlite3_changes(db_);
}

qint64 Database::lastInsertId() const
{
    return sqlite3_last_insert_rowid(handle());
}

qint64 Database::totalChanges() const
{
    return db_ ? sqlite3_total_changes64(db_) : 0;
}

void Database::startTransaction()
{
    sqlite3 *db = handle();
    if (inTransaction_)
        throw DbError(QStringLiteral("Já existe uma transação aberta."));
    char *err = nullptr;
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : sqliteMessage(db);
        sqlite3_free(err);
        throw DbError(msg);
    }
    inTransaction_ = true;
}

bool Database::hasRowKey(const QString &table)
{
    Statement st(*this, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
    st.bind(1, table);
    int keys = 0;
    bool idKey = false;
    while (st.step()) {
        if (st.column(2).toLongLong() == 0)
            continue;
        ++keys;
        idKey = st.column(0).toString().compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 &&
                st.column(1).toString().trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
    }
    return keys == 1 && idKey;
}

QStringList Database::tablesWithoutRowKey()
{
    QStringList tables;
    {
        Statement st(*this, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                           "'sqlite\\_%' ESCAPE '\\' ORDER BY name"));
        while (st.step())
            tables << st.column(0).toString();
    }
    QStringList without;
    for (const QString &t : tables)
        if (!hasRowKey(t))
            without << t;
    return without;
}

void Database::commit()
{
    sqlite3 *db = handle();
    if (!inTransaction_)
        throw DbError(QStringLiteral("Nenhuma transação aberta."));
    char *err = nullptr;
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, &err) != SQLITE_OK) {
        // A refused commit (say, the file locked) leaves the transaction open; the caller
        // may retry or roll back.
        const QString msg = QString::fromUtf8(err);
        sqlite3_free(err);
        checkTransactionLost();
        throw DbError(msg);
    }
    endTransaction(true);
}

void Database::rollback()
{
    if (!db_ || !inTransaction_)
        return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    endTransaction(false);
}

void Database::joinTransaction(TransactionParticipant *p)
{
    if (inTransaction_ && std::find(participants_.begin(), participants_.end(), p) == participants_.end())
        participants_.push_back(p);
}

void Database::leaveTransaction(TransactionParticipant *p)
{
    participants_.erase(std::remove(participants_.begin(), participants_.end(), p), participants_.end());
}

void Database::endTransaction(bool committed)
{
    inTransaction_ = false;
    const auto parts = std::move(participants_);
    participants_.clear();
    for (TransactionParticipant *p : parts)
        p->transactionEnded(committed);
}

void Database::checkTransactionLost()
{
    if (inTransaction_ && db_ && sqlite3_get_autocommit(db_))
        endTransaction(false);
}

// ---------------------------------------------------------------------------------------

Statement::Statement(Database &db, const QString &sql) : db_(db)
{
    sqlite3 *h = db.handle();
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st_, nullptr) != SQLITE_OK) {
        const QString msg = sqliteMessage(h);
        sqlite3_finalize(st_);
        st_ = nullptr;
        throw DbError(msg);
    }
    if (!st_)
        throw DbError(QStringLiteral("Comando SQL vazio."));
}

Statement::~Statement()
{
    sqlite3_finalize(st_);
}

void Statement::bind(int index1, const QVariant &v)
{
    int rc = SQLITE_OK;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(st_, index1);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            rc = sqlite3_bind_int64(st_, index1, v.toLongLong());
            break;
        case QMetaType::ULongLong:
        case QMetaType::ULong:
            rc = sqlite3_bind_int64(st_, index1, qint64(v.toULongLong()));
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(st_, index1, v.toDouble());
            break;
        case QMetaType::QDate: {
            const QByteArray iso = v.toDate().toString(Qt::ISODate).toUtf8();
            rc = sqlite3_bind_text(st_, index1, iso.constData(), int(iso.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob(st_, index1, b.constData(), int(b.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(st_, index1, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        throw DbError(sqliteMessage(sqlite3_db_handle(st_)));
}

bool Statement::step()
{
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    const QString msg = sqliteMessage(sqlite3_db_handle(st_));
    sqlite3_reset(st_);
    db_.checkTransactionLost();
    throw DbError(msg);
}

void Statement::reset()
{
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(st_);
}

QVariant Statement::column(int i) const
{
    switch (sqlite3_column_type(st_, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st_, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st_, i));
    case SQLITE_NULL:
        return QVariant();
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st_, i)),
                                          sqlite3_column_bytes(st_, i)));
    }
}
