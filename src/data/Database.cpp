/*
 * Gives one interface to two engines, an SQLite file through db_ or a PostgreSQL server through
 * pg_; at most one is set, because open closes the earlier connection first. Statement runs SQL on
 * either and makes the server's results look like a file's. Transactions do not nest:
 * startTransaction, commit and rollback maintain inTransaction_, and endTransaction tells the
 * participants how it ended. On a server, rows written by other connections arrive as notices,
 * wait in notices_ and reach the listeners once no transaction of ours is open.
 */
#include "Database.h"
#include "DatasetRead.h"
#include "PgConnection.h"
#include <QDate>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <libpq-fe.h>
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

// The channel the server's triggers notify on: "table:id" for every row written.
const char *const changeChannel = "ordavel";

// "tbInvent" in INSERT INTO "tbInvent" (...) / INSERT INTO tbInvent(...), lower case.
QString insertTable(const QString &sql)
{
    // Static, so the pattern is compiled once. Text that does not start with INSERT INTO gives an
    // empty name, which the Statement constructor takes as no table to ask an id from.
    static const QRegularExpression re(QStringLiteral(R"re(^\s*insert\s+into\s+"?([A-Za-z_][A-Za-z0-9_]*)"?)re"),
                                       QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(sql);
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

} // namespace

Database::Database() = default;

Database::~Database()
{
    close();
}

bool Database::isServerUri(const QString &text)
{
    return PgConnection::isUri(text);
}

void Database::open(const QString &path, const QString &password)
{
    if (isServerUri(path)) {
        close();
        openServer(path, password);
        return;
    }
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
    // Closed before the new file is tried, so a failed open leaves no connection at all, not the
    // earlier one.
    close();
    sqlite3 *db = nullptr;
    const QByteArray file = path.toUtf8();
    // One thread uses the connection, so SQLite's per-call mutex is only overhead.
    int rc = sqlite3_open_v2(file.constData(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can hand back a handle even when opening fails, so it is closed here too. The message
    // must be built before the call, while the handle still exists. fail always throws, so nothing
    // after a call to it runs.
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
    dsi::addRowFunction(db);
    // Assigned last, so db_ is set only for a connection that passed the steps above.
    db_ = db;
    path_ = path;
}

void Database::openServer(const QString &uri, const QString &password)
{
    // Held in a local until the listen command succeeds; if either call throws, pg_ stays empty
    // and the connection counts as closed.
    auto c = std::make_unique<PgConnection>();
    c->open(uri, password);
    // Every row another clerk writes is announced on the channel (see schema-pg.sql).
    c->execScript(QStringLiteral("listen %1").arg(QLatin1String(changeChannel)));
    pg_ = std::move(c);
    path_ = uri.trimmed();
    idTables_.clear();
    notices_.clear();
    notifier_ = std::make_unique<QSocketNotifier>(qintptr(PQsocket(pg_->handle())), QSocketNotifier::Read);
    // The notifier is also the context object, so destroying it in close ends the link and
    // pollChanges is no longer called through it.
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { pollChanges(); });
}

void Database::close()
{
    if (pg_) {
        if (inTransaction_) {
            // The link to the server may already be gone. The failure can be ignored, since the
            // server drops an unfinished transaction when its connection ends.
            try {
                pg_->execScript(QStringLiteral("rollback"));
            } catch (const DbError &) {
            }
            endTransaction(false);
        }
        // Goes before pg_, because it watches the socket of that connection.
        notifier_.reset();
        pg_.reset();
        notices_.clear();
        return;
    }
    if (!db_)
        return;
    if (inTransaction_) {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        endTransaction(false);
    }
    // The v2 form accepts statements that are not finalized yet and frees the connection after the
    // last of them.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

sqlite3 *Database::handle() const
{
    if (pg_)
        throw DbError(QStringLiteral("Operação disponível só para um arquivo de banco de dados SQLite."));
    if (!db_)
        throw DbError(QString::fromUtf8(notConnected));
    return db_;
}

PgConnection &Database::server() const
{
    if (!pg_)
        throw DbError(QString::fromUtf8(notConnected));
    return *pg_;
}

bool Database::serverHasId(const QString &table)
{
    // A name missing from the cache makes the list be read again, so a table created since is
    // found. The name must come in lower case, as the list is.
    if (idTables_.isEmpty() || !idTables_.contains(table)) {
        const PgResult r = pg_->exec(QStringLiteral("select lower(table_name::text) from information_schema.columns "
                                                    "where table_schema = current_schema() and column_name = 'id'"));
        idTables_.clear();
        for (int i = 0; i < r.rowCount(); ++i)
            idTables_ << r.value(i, 0).toString();
        idTables_ << QString(); // asked once
    }
    return idTables_.contains(table);
}

void Database::addChangeListener(ChangeListener *l)
{
    // A second registration of the same listener is ignored. The list holds bare pointers, so a
    // listener must be removed before it is destroyed.
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end())
        listeners_.push_back(l);
}

void Database::removeChangeListener(ChangeListener *l)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

void Database::takeNotices()
{
    if (!pg_)
        return;
    PGconn *c = pg_->handle();
    const int self = PQbackendPID(c);
    while (PGnotify *n = PQnotifies(c)) {
        // Our own writes are already in our Datasets.
        if (n->be_pid != self) {
            const QString payload = QString::fromUtf8(n->extra);
            // Splits at the last colon: "tbInvent:42" gives "tbinvent" and 42. A payload with no
            // table before the colon, or no number after it, is dropped.
            const int colon = payload.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            const qint64 id = payload.mid(colon + 1).toLongLong(&ok);
            if (colon > 0 && ok)
                notices_.emplace_back(payload.left(colon).toLower(), id);
        }
        PQfreemem(n);
    }
    // Notices read along with a statement's result wait for the event loop: a Dataset is
    // never changed under a caller that is in the middle of using it.
    if (!notices_.empty() && !deliveryQueued_ && notifier_) {
        deliveryQueued_ = true;
        QTimer::singleShot(0, notifier_.get(), [this] {
            deliveryQueued_ = false;
            deliverNotices();
        });
    }
}

void Database::pollChanges()
{
    if (!pg_)
        return;
    // PQnotifies looks only at input libpq has already read, so the socket must be read first.
    PQconsumeInput(pg_->handle());
    takeNotices();
    deliverNotices();
}

void Database::deliverNotices()
{
    // Inside our own transaction a re-read would see uncommitted rows of ours mixed in;
    // the notices wait until it ends.
    if (inTransaction_)
        return;
    // Taken out before the loop because a listener may run statements, and their step calls
    // takeNotices, which appends to notices_.
    const auto notices = std::move(notices_);
    notices_.clear();
    for (const auto &[table, id] : notices) {
        // A copy, since a listener may add or remove listeners while it is being called. The
        // search in the current list then skips those removed meanwhile, which may no longer
        // exist.
        const auto ls = listeners_;
        for (ChangeListener *l : ls)
            if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end())
                l->rowChangedElsewhere(table, id);
    }
}

void Database::execScript(const QString &sql)
{
    if (pg_) {
        pg_->execScript(sql);
        takeNotices();
        return;
    }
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
    // Steps to the end, so the rows of a SELECT are discarded. On a server the first step is what
    // sends the command.
    while (st.step()) {
    }
    // On SQLite this is the count of the latest INSERT, UPDATE or DELETE, so after another kind of
    // command it is still the earlier number.
    return changes();
}

qint64 Database::lastInsertId() const
{
    // On a server this is the id from the last INSERT that Statement extended with "returning id".
    // An insert into a table without an id column leaves the earlier value.
    if (pg_)
        return lastId_;
    return sqlite3_last_insert_rowid(handle());
}

int Database::changes() const
{
    if (pg_)
        return changes_;
    return sqlite3_changes(handle());
}

qint64 Database::totalChanges() const
{
    return db_ ? sqlite3_total_changes64(db_) : 0;
}

// Runs work at most twice: the first DbRetry, from work or from commit, rolls back and starts
// over, and the second goes to the caller. work must therefore have no effects outside the
// database that a second run would double. Other exceptions roll back and pass on at once.
void Database::runTransaction(const std::function<void()> &work)
{
    for (int attempt = 0;; ++attempt) {
        startTransaction();
        try {
            work();
            commit();
            return;
        } catch (const DbRetry &) {
            rollback();
            if (attempt > 0)
                throw;
        } catch (...) {
            rollback();
            throw;
        }
    }
}

void Database::startTransaction()
{
    if (inTransaction_)
        throw DbError(QStringLiteral("Já existe uma transação aberta."));
    if (pg_) {
        // At this level a conflict with another transaction shows up as an error, either in a
        // later statement or only at the commit.
        pg_->execScript(QStringLiteral("begin isolation level serializable"));
        inTransaction_ = true;
        return;
    }
    sqlite3 *db = handle();
    char *err = nullptr;
    // Takes the write lock at once, so a lock held by another connection is met here, after
    // busyTimeoutMs, and not halfway through the work.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, &err) != SQLITE_OK) {
        const QString msg = err ? QString::fromUtf8(err) : sqliteMessage(db);
        sqlite3_free(err);
        throw DbError(msg);
    }
    inTransaction_ = true;
}

bool Database::hasRowKey(const QString &table)
{
    if (pg_) {
        // The primary key is the one integer column id.
        Statement st(*this,
                     QStringLiteral("select a.attname::text, format_type(a.atttypid, a.atttypmod) from pg_index i"
                                    " join pg_attribute a on a.attrelid = i.indrelid and a.attnum = any(i.indkey)"
                                    " where i.indisprimary and i.indrelid = to_regclass(lower(?))"));
        st.bind(1, table);
        int keys = 0;
        bool idKey = false;
        // idKey keeps only the last row's verdict, which is enough because the result also needs
        // keys to be 1. A key on id and a second column gives two rows and the answer false.
        while (st.step()) {
            ++keys;
            idKey = st.column(0).toString() == QLatin1String("id") &&
                    st.column(1).toString().contains(QLatin1String("int"), Qt::CaseInsensitive);
        }
        return keys == 1 && idKey;
    }
    Statement st(*this, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"));
    st.bind(1, table);
    int keys = 0;
    bool idKey = false;
    while (st.step()) {
        if (st.column(2).toLongLong() == 0)
            continue;
        ++keys;
        // The type must be exactly INTEGER: SQLite makes such a single key column the rowid
        // itself, which it does not do for INT.
        idKey = st.column(0).toString().compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 &&
                st.column(1).toString().trimmed().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
    }
    return keys == 1 && idKey;
}

QStringList Database::tablesWithoutRowKey()
{
    QStringList tables;
    if (pg_) {
        Statement st(*this, QStringLiteral("select table_name::text from information_schema.tables where table_schema ="
                                           " current_schema() and table_type = 'BASE TABLE' order by 1"));
        while (st.step())
            tables << st.column(0).toString();
    } else {
        // The escape makes the underscore literal: sqlite_sequence is left out, while a table
        // named sqliteX stays in the list.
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
    if (!inTransaction_)
        throw DbError(QStringLiteral("Nenhuma transação aberta."));
    if (pg_) {
        try {
            pg_->execScript(QStringLiteral("commit"));
        } catch (const DbError &) {
            // A refused commit ends the transaction on the server all the same.
            endTransaction(false);
            throw;
        }
        endTransaction(true);
        // Comes after endTransaction has cleared inTransaction_, and also schedules the notices
        // that had to wait during the transaction.
        takeNotices();
        return;
    }
    sqlite3 *db = handle();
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
    // Does nothing without an open transaction, so a handler may call it after a commit that
    // already ended the transaction. A failing rollback is not reported.
    if (pg_ && inTransaction_) {
        try {
            pg_->execScript(QStringLiteral("rollback"));
        } catch (const DbError &) {
        }
        endTransaction(false);
        takeNotices();
        return;
    }
    if (!db_ || !inTransaction_)
        return;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    endTransaction(false);
}

void Database::joinTransaction(TransactionParticipant *p)
{
    // Ignored outside a transaction, and joining twice counts once. The pointer is used when the
    // transaction ends, so a participant destroyed earlier must leave first.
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
    // The flag and the list are cleared before the calls, so a participant may start a transaction
    // and join it without disturbing this loop.
    const auto parts = std::move(participants_);
    participants_.clear();
    for (TransactionParticipant *p : parts)
        p->transactionEnded(committed);
}

void Database::checkTransactionLost()
{
    if (pg_)
        return; // a failed statement leaves the server's transaction open (and refusing) until rollback
    // After some errors, such as a full disk, SQLite rolls the transaction back by itself and
    // returns to autocommit. The participants are then told here, since a later rollback finds no
    // open transaction.
    if (inTransaction_ && db_ && sqlite3_get_autocommit(db_))
        endTransaction(false);
}

// ---------------------------------------------------------------------------------------

struct Statement::Server {
    QString sql;
    bool returningAdded = false; // the id of an INSERT, read back and not shown as a row
    QVariantList params;
    PgResult result;
    bool done = false;
    // -1 is the place before the first row; step moves forward first and compares afterwards.
    int row = -1;
    int rows = 0;
};

// Rewrites SQLite placeholders in the server's form. "a = ? AND b = ?3 AND c = ?" becomes "a = $1
// AND b = $3 AND c = $4": a bare ? takes one more than the highest number so far. Quoted text and
// the rest of a line after -- are copied as they are.
QString Statement::serverSql(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 8);
    int next = 0;
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            // A doubled quote closes the text and opens it again at once, so the ? in 'it''s ?' is
            // still left alone.
            if (c == quote)
                quote = QChar();
            out += c;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('-')) {
            // Comments are copied whole so that an apostrophe in one does not count as an opening
            // quote.
            const qsizetype end = sql.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? sql.size() : end;
            out += sql.mid(i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c != QLatin1Char('?')) {
            out += c;
            continue;
        }
        qsizetype j = i + 1;
        while (j < sql.size() && sql.at(j).isDigit())
            ++j;
        int n = 0;
        if (j > i + 1) {
            n = sql.mid(i + 1, j - i - 1).toInt();
            next = std::max(next, n);
        } else {
            n = ++next;
        }
        out += QLatin1Char('$') + QString::number(n);
        i = j - 1;
    }
    return out;
}

Statement::Statement(Database &db, const QString &sql) : db_(db)
{
    if (db.pg_) {
        pg_ = std::make_unique<Server>();
        pg_->sql = serverSql(sql);
        const QString table = insertTable(sql);
        // Added only when the table has an id column, since the server would refuse the command
        // otherwise. SQL that brings its own returning clause keeps it, and its rows are shown.
        if (!table.isEmpty() && !sql.contains(QLatin1String("returning"), Qt::CaseInsensitive) &&
            db.serverHasId(table)) {
            pg_->sql += QStringLiteral(" returning id");
            pg_->returningAdded = true;
        }
        return;
    }
    sqlite3 *h = db.handle();
    const QByteArray text = sql.toUtf8();
    // Compiles only the first statement of the text; execScript is the one that runs several.
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &st_, nullptr) != SQLITE_OK) {
        const QString msg = sqliteMessage(h);
        sqlite3_finalize(st_);
        st_ = nullptr;
        throw DbError(msg);
    }
    // Text with nothing but blanks or comments compiles without an error to a null statement.
    if (!st_)
        throw DbError(QStringLiteral("Comando SQL vazio."));
}

Statement::~Statement()
{
    sqlite3_finalize(st_);
}

void Statement::bind(int index1, const QVariant &v)
{
    if (pg_) {
        if (index1 < 1)
            throw DbError(QStringLiteral("Parâmetro %1 fora do intervalo.").arg(index1));
        // Parameters may be bound in any order: binding the third one first makes the list NULL,
        // NULL, value.
        while (pg_->params.size() < index1)
            pg_->params.append(QVariant());
        pg_->params[index1 - 1] = v;
        return;
    }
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
            // ISO text sorts in date order and matches what column returns for a server's date.
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which is needed because iso is
            // gone before step runs.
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
    if (pg_) {
        Server &s = *pg_;
        // The first step sends the statement and fetches the whole result; later steps only walk
        // through its rows.
        if (!s.done) {
            s.result = db_.pg_->exec(s.sql, s.params);
            s.done = true;
            s.row = -1;
            // The row produced by the added "returning id" is hidden, so such an INSERT ends at
            // its first step as on SQLite, and the id goes to lastId_.
            s.rows = s.returningAdded ? 0 : s.result.rowCount();
            db_.changes_ = int(s.result.affectedRows());
            if (s.returningAdded && s.result.rowCount() > 0)
                db_.lastId_ = s.result.value(0, 0).toLongLong();
            db_.takeNotices();
        }
        return ++s.row < s.rows;
    }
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
    if (pg_) {
        // Bound values are dropped on both engines, so they must be bound again before the next
        // step, which on a server sends the command anew.
        pg_->done = false;
        pg_->params.clear();
        pg_->result = PgResult();
        return;
    }
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
}

int Statement::columnCount() const
{
    // On a server the columns are known only after the first step, while SQLite knows them once
    // the statement is prepared.
    if (pg_)
        return pg_->result.columnCount();
    return sqlite3_column_count(st_);
}

QString Statement::columnName(int i) const
{
    if (pg_)
        return pg_->result.columnName(i);
    return QString::fromUtf8(sqlite3_column_name(st_, i));
}

QVariant Statement::column(int i) const
{
    if (pg_) {
        const QVariant v = pg_->result.value(pg_->row, i);
        // The same types as from a file: dates as ISO text, booleans as integers.
        if (v.typeId() == QMetaType::QDate)
            return v.toDate().toString(Qt::ISODate);
        if (v.typeId() == QMetaType::Bool)
            return qlonglong(v.toBool());
        return v;
    }
    // Goes by the type of the stored value and not by the declared column type, so one column may
    // give an integer in one row and text in the next.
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
