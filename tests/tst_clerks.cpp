// Several clerks on one server: two connections, each with its own Datasets. A code checked
// and written by both at once, an item moved by both, and one clerk's writes reaching the
// other's open grid.
#include "data/Database.h"
#include "data/Dataset.h"
#include "data/Transferencia.h"
#include "support/pgserver.h"
#include "support/testenv.h"
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

class TstClerks : public QObject
{
    Q_OBJECT

    std::unique_ptr<PgServer> server;
    Database a, b; // two clerks

    static bool codeTaken(Database &db, const QString &cod)
    {
        Statement st(db, "select 1 from tbCateg where cod = ?");
        st.bind(1, cod);
        return st.step();
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<PgServer>();
        if (server->error().startsWith("PostgreSQL server not installed"))
            QSKIP("initdb is missing: these tests need the PostgreSQL server (apt-get install postgresql)");
        QVERIFY2(server->isRunning(), qPrintable(server->error()));
    }
    void init()
    {
        const QString uri = server->createDatabase();
        QVERIFY2(!uri.isEmpty(), qPrintable(server->error()));
        QFile f(ORDAVEL_SCHEMA_PG);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString schema = QString::fromUtf8(f.readAll());
        a.open(uri);
        a.execScript(schema);
        a.execScript(schema); // at every start: creates only what is missing
        b.open(uri);
        a.execScript("insert into tbCateg (cod, descr) values ('A', 'Um'), ('B', 'Dois');"
                     "insert into tbLocal (cod, descr) values ('L1', 'Sede'), ('L2', 'Anexo'), ('L3', 'Depósito');"
                     "insert into tbInvent (cod, descr, id_local) values ('I1', 'Mesa', 1);");
    }
    void cleanup()
    {
        a.close();
        b.close();
    }

    // Both check that the code is free, both write it: the later transaction is refused by
    // the server, runs again, and this time its check sees the code.
    void sameCodeRefused()
    {
        int attempts = 0;
        bool refused = false;
        b.runTransaction([&] {
            ++attempts;
            if (codeTaken(b, "X")) {
                refused = true;
                return;
            }
            if (attempts == 1)
                a.runTransaction([&] {
                    QVERIFY(!codeTaken(a, "X"));
                    a.exec("insert into tbCateg (cod, descr) values (?, ?)", {"X", "de A"});
                });
            b.exec("insert into tbCateg (cod, descr) values (?, ?)", {"X", "de B"});
        });
        QCOMPARE(attempts, 2);
        QVERIFY(refused);
        Statement st(a, "select descr from tbCateg where cod = 'X'");
        QVERIFY(st.step());
        QCOMPARE(st.column(0).toString(), QString("de A"));
        QVERIFY(!st.step());
    }

    // Both clerks move the same item from the unit they read: the second finds it moved.
    void oneItemMovedByTwoClerks()
    {
        transfereItem(a, 1, 1, 2, QDate(2024, 5, 2), "ANA");
        QVERIFY_THROWS_EXCEPTION(DbConflict, transfereItem(b, 1, 1, 3, QDate(2024, 5, 2), "BIA"));
        Statement st(b, "select id_local, us_alt from tbInvent where id = 1");
        QVERIFY(st.step());
        QCOMPARE(st.column(0).toLongLong(), 2);
        QCOMPARE(st.column(1).toString(), QString("ANA"));
        Statement moves(b, "select count(*), min(data) from plMovimento where id_inv = 1");
        QVERIFY(moves.step());
        QCOMPARE(moves.column(0).toLongLong(), 2);
        QCOMPARE(moves.column(1).toString(), QString("2024-05-02"));
    }

    // One clerk's insert, update and delete show in the other's open Dataset within a second;
    // the row the other is editing keeps what was typed, and its save meets the conflict.
    void changesReachAnOpenDataset()
    {
        Dataset seen(b, "select * from tbCateg");
        seen.open();
        QCOMPARE(seen.rowCount(), 2);
        QSignalSpy inserted(&seen, &Dataset::rowInserted);
        QSignalSpy changed(&seen, &Dataset::rowChanged);
        QSignalSpy removed(&seen, &Dataset::rowRemoved);

        Dataset mine(a, "select * from tbCateg");
        mine.open();
        mine.append();
        mine.setValue("cod", "C");
        mine.setValue("descr", "Três");
        mine.post();
        QVERIFY(mine.locate("id", 1));
        mine.edit();
        mine.setValue("descr", "Primeira");
        mine.post();

        QElapsedTimer t;
        t.start();
        QTRY_VERIFY_WITH_TIMEOUT(seen.rowCount() == 3 && seen.value(0, "descr").toString() == "Primeira", 1000);
        QVERIFY2(t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(inserted.size(), 1);
        QVERIFY(changed.size() >= 1);
        QVERIFY(seen.locate("cod", "C"));
        QCOMPARE(seen.value("descr").toString(), QString("Três"));
        QVERIFY(seen.locate("id", 1));
        QCOMPARE(seen.value("descr").toString(), QString("Primeira"));

        // The other clerk edits row 1 while the first one renames it and removes row 2.
        QVERIFY(seen.locate("id", 1));
        seen.edit();
        seen.setValue("descr", "Digitado");
        mine.edit();
        mine.setValue("descr", "De novo");
        mine.post();
        QVERIFY(mine.locate("id", 2));
        mine.remove();
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 1000);
        QCOMPARE(seen.rowCount(), 2);
        QCOMPARE(seen.state(), Dataset::Edit);
        QCOMPARE(seen.value("descr").toString(), QString("Digitado"));
        QVERIFY_THROWS_EXCEPTION(DbConflict, seen.post());
        QVERIFY(seen.locate("id", 1));
        QCOMPARE(seen.value("descr").toString(), QString("De novo"));
    }

    // A form's held row is not re-read under the user's typing either.
    void heldRowWaitsForTheSave()
    {
        Dataset seen(b, "select * from tbCateg");
        seen.open();
        seen.holdRow(1);
        a.exec("update tbCateg set descr = 'Outro' where id = 1");
        a.exec("update tbCateg set descr = 'Mudou' where id = 2");
        QTRY_VERIFY_WITH_TIMEOUT(seen.locate("descr", "Mudou"), 1000);
        QVERIFY(seen.locate("id", 1));
        QCOMPARE(seen.value("descr").toString(), QString("Um"));
        seen.edit();
        seen.setValue("descr", "Meu");
        QVERIFY_THROWS_EXCEPTION(DbConflict, seen.post());
    }
};

QTEST_MAIN(TstClerks)
#include "tst_clerks.moc"
