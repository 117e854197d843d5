#pragma once
// The one connection, to a SQLite file or to a PostgreSQL server, and its explicit
// transaction. Nothing outside src/data includes sqlite3.h or libpq-fe.h; everything else
// talks to the database through this and Dataset, whichever engine is behind it.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <stdexcept>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class PgConnection;
class PgResult;
class QSocketNotifier;

// A failure of the database, with SQLite's own message.
class DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    explicit DbError(const QString &msg) : std::runtime_error(msg.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A write that met a row another user changed or removed since it was read: nothing was
// written, and the Dataset that tried holds the row as it now is (or no longer holds it).
class DbConflict : public DbError
{
public:
    DbConflict()
        : DbError(
              QStringLiteral("Este registro foi alterado ou excluído por outro usuário. Os dados foram recarregados."))
    {
    }
};

// The server refused a transaction that ran at the same time as another one touching the
// same rows (serialization failure or deadlock): run again, it may well pass.
class DbRetry : public DbError
{
public:
    using DbError::DbError;
};

// The server asked for a password that libpq found nowhere (password file, environment).
class DbNeedsPassword : public DbError
{
public:
    using DbError::DbError;
};

// Something that changed rows inside the explicit transaction and must forget those changes
// when it is rolled back (a Dataset keeps its rows in memory).
class TransactionParticipant
{
public:
    virtual ~TransactionParticipant() = default;
    virtual void transactionEnded(bool committed) = 0;
};

// Told of a row another connection inserted, changed or deleted (server only).
class ChangeListener
{
public:
    virtual ~ChangeListener() = default;
    virtual void rowChangedElsewhere(const QString &table, qint64 id) = 0;
};

class Database
{
public:
    enum class Engine { SQLite, Server };

    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // A postgresql:// (or postgres://) URI connects to that server, anything else opens or
    // creates that SQLite file (UTF-8, normal locking mode). Throws DbError (DbNeedsPassword
    // when the server wants a password libpq did not find); on failure the connection stays
    // closed. password, when given, is handed to libpq for this connection only.
    void open(const QString &pathOrUri, const QString &password = {});
    // A SQLite file for reading only, as a second connection of a worker thread does (which
    // then is the only thread using it, interrupt() apart).
    void openReadOnly(const QString &path);
    // Makes a statement running on this connection in another thread stop with an error.
    void interrupt();
    // Closes; an open transaction is rolled back.
    void close();
    bool isOpen() const { return db_ != nullptr || pg_ != nullptr; }
    Engine engine() const { return pg_ ? Engine::Server : Engine::SQLite; }
    bool isServer() const { return pg_ != nullptr; }
    // The file, or the server's URI.
    QString path() const { return path_; }
    // Whether text names a server rather than a file.
    static bool isServerUri(const QString &text);

    // Runs a whole script of statements in file order, in one call; stops at the first
    // failing statement and throws its message. Statements before it stay applied.
    void execScript(const QString &sql);

    // One statement with bound values (positional ?). No value is ever pasted into SQL.
    // Returns the number of rows changed.
    int exec(const QString &sql, const QVariantList &params = {});
    // The id of the row the last INSERT made (on the server, read back by RETURNING id).
    qint64 lastInsertId() const;
    // Rows the last statement changed.
    int changes() const;
    // Rows changed through this connection since it opened (0 while closed): whether the
    // program wrote anything since a moment is a difference of two of these.
    qint64 totalChanges() const;

    // A table whose rows a write can find one by one: its primary key is the one column
    // `id` declared INTEGER. A table without one is never written to.
    bool hasRowKey(const QString &table);
    // Every table of the file without such a key.
    QStringList tablesWithoutRowKey();

    // The explicit transaction. While it is open, writes join it. On SQLite it begins with
    // BEGIN IMMEDIATE: the write lock is taken at once, so what is checked inside it holds
    // against another connection until it ends (a connection holding the lock makes this
    // throw "database is locked"). On the server it is SERIALIZABLE: a check inside it that
    // another clerk's transaction made untrue fails the later of the two with DbRetry.
    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }
    // A participant joins the open transaction; it is told once when the transaction ends
    // (commit, rollback, close, or SQLite undoing it after an error) and then forgotten.
    void joinTransaction(TransactionParticipant *p);
    void leaveTransaction(TransactionParticipant *p);

    // Runs work in the explicit transaction and commits it; when the server refuses it as
    // clashing with another clerk's (DbRetry), rolls back and runs it once more.
    void runTransaction(const std::function<void()> &work);

    // Rows changed by other connections reach the listeners while the event loop runs
    // (server only: SQLite has no such notice).
    void addChangeListener(ChangeListener *l);
    void removeChangeListener(ChangeListener *l);
    // Reads the notices that arrived (the event loop does this by itself).
    void pollChanges();
    // Keeps the notices that came in with a result read past this class (a COPY), for the
    // event loop to deliver.
    void takeNotices();

    sqlite3 *handle() const;      // throws DbError("Banco de dados não conectado.") when closed or a server
    PgConnection &server() const; // throws DbError when closed or a file

private:
    friend class Statement;
    void openWith(const QString &path, int flags);
    void endTransaction(bool committed);
    // After a failed statement: some errors make SQLite roll the whole transaction back.
    void checkTransactionLost();
    void openServer(const QString &uri, const QString &password);
    // Whether table has a column id (server: INSERT then returns it).
    bool serverHasId(const QString &table);

    sqlite3 *db_ = nullptr;
    std::unique_ptr<PgConnection> pg_;
    std::unique_ptr<QSocketNotifier> notifier_;
    QStringList idTables_; // server: tables with a column id, lower case
    qint64 lastId_ = 0;    // server
    int changes_ = 0;      // server
    QString path_;
    bool inTransaction_ = false;
    std::vector<TransactionParticipant *> participants_;
    std::vector<ChangeListener *> listeners_;
    std::vector<std::pair<QString, qint64>> notices_; // server: read, not yet delivered
    bool deliveryQueued_ = false;
    void deliverNotices();
};

// RAII prepared statement, for src/data only. Parameters are written ? or ?N on both
// engines (the server gets them as $N).
class Statement
{
public:
    Statement(Database &db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    void bind(int index1, const QVariant &v); // NULL for an invalid QVariant; QDate as ISO text
    bool step();                              // true while a row is there; throws DbError
    void reset();
    int columnCount() const;
    // The current row's value: invalid for NULL, qlonglong, double or QString (a date is
    // its ISO text on both engines).
    QVariant column(int i) const;
    QString columnName(int i) const;
    sqlite3_stmt *get() const { return st_; } // nullptr on the server

    // The SQLite text of a statement for the server: ? and ?N become $N.
    static QString serverSql(const QString &sql);

private:
    struct Server;
    Database &db_;
    sqlite3_stmt *st_ = nullptr;
    std::unique_ptr<Server> pg_;
};
