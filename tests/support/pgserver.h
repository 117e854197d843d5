#pragma once
// A private PostgreSQL server for the tests that need one: initdb in a temporary folder,
// listening only on a Unix socket there, stopped when the object goes. As root (CI) the
// server runs as the postgres system user, since PostgreSQL refuses to run as root.
#include <QString>
#include <QTemporaryDir>

class PgServer
{
public:
    PgServer();  // starts it; on failure error() tells why
    ~PgServer(); // stops it
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    bool isRunning() const { return running_; }
    QString error() const { return error_; }
    // Connection URI of a database on this server (the superuser "postgres", no password).
    QString uri(const QString &database = QStringLiteral("postgres")) const;
    // A new empty database ("t1", "t2"…); returns its URI, or an empty string on failure.
    QString createDatabase();

private:
    bool run(const QString &program, const QStringList &args);

    QTemporaryDir dir_;
    QString bin_;
    bool asPostgres_ = false;
    bool running_ = false;
    int databases_ = 0;
    QString error_;
};
