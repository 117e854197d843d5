#pragma once
// The data module: the one connection, its transaction and the five shared queries.
#include "Database.h"
#include "Dataset.h"
#include <QObject>
#include <functional>
#include <optional>

// Asks the password of the server when libpq found none (file, environment); nothing when
// the user gave up. Installed by the program before the data module is created; none by
// default (the connection then fails with the server's reason).
using ServerPasswordPrompt = std::function<std::optional<QString>(const QString &uri)>;
void setServerPasswordPrompt(ServerPasswordPrompt prompt);

// DBTRANS: the explicit transaction on DBCON.
class Transaction
{
public:
    explicit Transaction(Database &db) : db_(db) {}
    void StartTransaction() { db_.startTransaction(); }
    void Commit() { db_.commit(); }
    void Rollback() { db_.rollback(); }
    bool Active() const { return db_.inTransaction(); }

private:
    Database &db_;
};

class TDM : public QObject
{
    Q_OBJECT
public:
    // Runs DataModuleCreate: reads .\config.ini, opens the database, runs .\schema.sql.
    // Errors are shown in the general error box; the module is created all the same.
    explicit TDM(QObject *parent = nullptr);
    ~TDM() override; // DataModuleDestroy

    Database DBCON;
    Transaction DBTRANS{DBCON};
    Dataset *qyCat; // select * from tbCateg
    Dataset *qyUsu; // select * from tbUsuario
    Dataset *qyLoc; // select * from tbLocal
    Dataset *qyPLC; // select * from tbPlContas
    Dataset *qyInv; // select * from tbInvent
    // The columns qyInv keeps of tbInvent (Dataset::setFields).
    static QStringList itemFields();

    void DataModuleCreate();
    void DataModuleDestroy();
    // The database file config.ini names, also when it could not be opened (what
    // "Restaurar cópia" puts a copy in place of); the server's URI when it names one.
    QString databaseFile() const { return dbFile_; }
    bool usesServer() const { return Database::isServerUri(dbFile_); }

private:
    QString dbFile_;
};

extern TDM *DM;
