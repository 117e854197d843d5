// The private server the PostgreSQL tests start: reachable through its socket only, a
// fresh database per call, gone when the object is.
#include "support/pgserver.h"
#include <QDir>
#include <QTest>
#include <QUrl>
#include <libpq-fe.h>

class TstPgServer : public QObject
{
    Q_OBJECT

    static QString scalar(const QString &uri, const char *sql)
    {
        PGconn *c = PQconnectdb(uri.toUtf8().constData());
        QString out;
        if (PQstatus(c) == CONNECTION_OK) {
            PGresult *r = PQexec(c, sql);
            if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
                out = QString::fromUtf8(PQgetvalue(r, 0, 0));
            else
                out = QStringLiteral("error: ") + QString::fromUtf8(PQresultErrorMessage(r));
            PQclear(r);
        } else {
            out = QStringLiteral("error: ") + QString::fromUtf8(PQerrorMessage(c));
        }
        PQfinish(c);
        return out;
    }

private slots:
    void startQueryStop()
    {
        QString socketDir;
        {
            PgServer server;
            QVERIFY2(server.isRunning(), qPrintable(server.error()));
            const QString a = server.createDatabase();
            const QString b = server.createDatabase();
            QVERIFY2(!a.isEmpty() && a != b, qPrintable(server.error()));
            QCOMPARE(scalar(a, "select current_database() || ':' || (6 * 7)::text"), QString("t1:42"));
            QCOMPARE(scalar(b, "select current_database()"), QString("t2"));
            // Unix socket only: the server listens on no TCP address.
            QCOMPARE(scalar(a, "select current_setting('listen_addresses')"), QString());
            QCOMPARE(scalar(a, "select inet_server_addr() is null"), QString("t"));
            socketDir = QUrl::fromPercentEncoding(a.section("host=", 1).section('&', 0, 0).toLatin1());
            QVERIFY(QDir(socketDir).exists(".s.PGSQL.5432"));
        }
        // Stopped and removed with the object.
        QVERIFY(!QDir(socketDir).exists());
    }
};

QTEST_GUILESS_MAIN(TstPgServer)
#include "tst_pgserver.moc"
