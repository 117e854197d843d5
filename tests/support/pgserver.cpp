/*
 * Runs a throw-away PostgreSQL server through its command-line programs and talks to it with
 * libpq. The constructor finds the binaries, prepares the folder, then runs initdb and pg_ctl; it
 * returns at the first failure, with the reason in error_ and running_ still false. External
 * programs go through run(), which switches user where needed and gathers the failure text.
 * Databases are then created over short-lived connections, and the destructor stops the server
 * before the folder is removed.
 */
#include "pgserver.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QUrl>
#include <libpq-fe.h>
#include <unistd.h>

namespace
{

// The newest server installed by Debian's packages, unless ORDAVEL_PG_BIN names a folder.
QString serverBinDir()
{
    const QString env = qEnvironmentVariable("ORDAVEL_PG_BIN");
    if (!env.isEmpty())
        return env;
    QDir lib(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = lib.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Compared as numbers, since as text "9" would come before "16". A name that is no whole
    // number, such as "9.6", counts as 0 and goes last.
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString bin = lib.filePath(v + QStringLiteral("/bin"));
        // Client packages can leave a version folder without a server, so initdb has to be there.
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

} // namespace

PgServer::PgServer()
{
    bin_ = serverBinDir();
    if (bin_.isEmpty()) {
        error_ = QStringLiteral("PostgreSQL server not installed (apt-get install postgresql)");
        return;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    asPostgres_ = geteuid() == 0;
    // The folder belongs to root at this point; unless it is handed over, initdb running as
    // postgres could not write in it.
    if (asPostgres_ && !run(QStringLiteral("chown"), {QStringLiteral("postgres:postgres"), dir_.path()}))
        return;
    const QString data = dir_.filePath(QStringLiteral("data"));
    if (!run(bin_ + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-A"),
              QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C"),
              QStringLiteral("--no-sync")}))
        return;
    // No TCP at all; durability is not wanted for throw-away data.
    const QString options = QStringLiteral("-c listen_addresses='' -k %1 -c fsync=off -c synchronous_commit=off "
                                           "-c full_page_writes=off")
                                .arg(dir_.path());
    // With -w pg_ctl returns once the server accepts connections, so createDatabase() can connect
    // as soon as running_ is set.
    if (!run(bin_ + QStringLiteral("/pg_ctl"),
             {QStringLiteral("-D"), data, QStringLiteral("-l"), dir_.filePath(QStringLiteral("server.log")),
              QStringLiteral("-o"), options, QStringLiteral("-w"), QStringLiteral("-s"), QStringLiteral("start")}))
        return;
    running_ = true;
}

PgServer::~PgServer()
{
    // An immediate stop skips the final checkpoint, as the data are thrown away; -w keeps the
    // folder in place until the server has gone.
    if (running_)
        run(bin_ + QStringLiteral("/pg_ctl"),
            {QStringLiteral("-D"), dir_.filePath(QStringLiteral("data")), QStringLiteral("-m"),
             QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("-s"), QStringLiteral("stop")});
}

bool PgServer::run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Run from the folder itself: the postgres user may not enter the caller's directory.
    p.setWorkingDirectory(dir_.path());
    if (asPostgres_ && program != QStringLiteral("chown"))
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"), program} + args);
    else
        p.start(program, args);
    // A program that can't start, takes over two minutes, crashes or exits with a code other than
    // 0 counts as failed. The server's log is added because pg_ctl's own output seldom tells why a
    // start failed.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        QString log;
        QFile f(dir_.filePath(QStringLiteral("server.log")));
        if (f.open(QIODevice::ReadOnly))
            log = QString::fromLocal8Bit(f.readAll());
        error_ = QStringLiteral("%1 failed: %2 %3 %4")
                     .arg(program, p.errorString(), QString::fromLocal8Bit(p.readAll()), log);
        return false;
    }
    return true;
}

QString PgServer::uri(const QString &database) const
{
    // libpq takes a host beginning with a slash as a socket folder. Inside a URI its slashes must
    // be encoded: /tmp/x becomes %2Ftmp%2Fx.
    return QStringLiteral("postgresql:///%1?host=%2&user=postgres")
        .arg(database, QString::fromLatin1(QUrl::toPercentEncoding(dir_.path())));
}

QString PgServer::createDatabase()
{
    if (!running_)
        return {};
    // The number goes up before the attempt, so a name that failed is not tried again.
    const QString name = QStringLiteral("t%1").arg(++databases_);
    PGconn *c = PQconnectdb(uri().toUtf8().constData());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
        PGresult *r = PQexec(c, QStringLiteral("create database %1").arg(name).toUtf8().constData());
        ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        if (!ok)
            error_ = QString::fromUtf8(PQresultErrorMessage(r));
        PQclear(r);
    } else {
        error_ = QString::fromUtf8(PQerrorMessage(c));
    }
    // Needed after a failed connection too, since PQconnectdb still hands back an object to free.
    // Error texts belong to the result or the connection, hence copied before either is released.
    PQfinish(c);
    return ok ? uri(name) : QString();
}
