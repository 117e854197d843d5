#pragma once
// The one SQLite connection and its explicit transaction. Nothing outside src/data
// includes sqlite3.h; everything else talks to the database through this and Dataset.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <stdexcept>

#include <vector>

struct sqlite3;
struct sqlite3_stmt;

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

// Something that changed rows inside the explicit transaction and must forget those changes
// when it is rolled back (a Dataset keeps its rows in memory).
class TransactionParticipant
{
public:
    virtual ~TransactionParticipant() = default;
    virtual void transactionEnded(bool committed) = 0;
};

class Database
{
public:
    Database() = default;
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens or creates the file (UTF-8, normal locking mode). Throws DbError; on failure
    // the connection stays closed.
    void open(const QString &path);
    // The same for reading only, as a second connection of a worker thread does (which then
    // is the only thread using it, interrupt() apart).
    void openReadOnly(const QString &path);
    // Makes a statement running on this connection in another thread stop with an error.
    void interrupt();
    // Closes; an open transaction is rolled back.
    void close();
    bool isOpen() const { return db_ != nullptr; }
    QString path() const { return path_; }

    // Runs a whole script of statements in file order, in one call; stops at the first
    // failing statement and throws its message. Statements before it stay applied.
    void execScript(const QString &sql);

    // One statement with bound values (positional ?). No value is ever pasted into SQL.
    // Returns the number of rows changed.
    int exec(const QString &sql, const QVariantList &params = {});
    qint64 lastInsertId() const;
    // Rows changed through this connection since it opened (0 while closed): whether the
    // program wrote anything since a moment is a difference of two of these.
    qint64 totalChanges() const;

    // A table whose rows a write can find one by one: its primary key is the one column
    // `id` declared INTEGER. A table without one is never written to.
    bool hasRowKey(const QString &table);
    // Every table of the file without such a key.
    QStringList tablesWithoutRowKey();

    // The explicit transaction. While it is open, writes join it. It begins with
    // BEGIN IMMEDIATE: the write lock is taken at once, so what is checked inside it holds
    // against another connection until it ends (a connection holding the lock makes this
    // throw "database is locked").
    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }
    // A participant joins the open transaction; it is told once when the transaction ends
    // (commit, rollback, close, or SQLite undoing it after an error) and then forgotten.
    void joinTransaction(TransactionParticipant *p);
    void leaveTransaction(TransactionParticipant *p);

    sqlite3 *handle() const; // throws DbError("Banco de dados não conectado.") when closed

private:
    friend class Statement;
    void openWith(const QString &path, int flags);
    void endTransaction(bool committed);
    // After a failed statement: some errors make SQLite roll the whole transaction back.
    void checkTransactionLost();

    sqlite3 *db_ = nullptr;
    QString path_;
    bool inTransaction_ = false;
    std::vector<TransactionParticipant *> participants_;
};

// RAII prepared statement, for src/data only.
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
    QVariant column(int i) const; // the current row's value: invalid for NULL, qlonglong, double or QString
    sqlite3_stmt *get() const { return st_; }

private:
    Database &db_;
    sqlite3_stmt *st_ = nullptr;
};
