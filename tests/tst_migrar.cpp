// "ordavel migrar": a SQLite file's rows moved to an empty server database, on a private
// server.
#include "app/CommandLine.h"
#include "data/Database.h"
#include "data/PgConnection.h"
#include "data/PgMigration.h"
#include "support/pgserver.h"
#include "support/testenv.h"
#include <QDate>
#include <QFile>
#include <QTest>

// Migrates a small SQLite file into an empty PostgreSQL database and reads the rows back, then
// checks that a refused migration leaves its target as it was. One server serves the whole run,
// while the directory is made anew for every test and data row, and newDatabase() gives each case
// its own target. A case builds its source with fixture(), runs the migration through migrar() or
// migrateToServer(), and inspects the target over a separate PgConnection.
class TstMigrar : public QObject
{
    Q_OBJECT

    std::unique_ptr<PgServer> server;
    std::unique_ptr<TestDir> dir;

    // An unreadable file gives a null string, not an error, so a wrong schema path shows up only
    // later, when a statement meets a missing table.
    static QString readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // The fixture: the program's schema and a few rows with gaps in their ids, awkward
    // texts, dates, reals and NULLs; extraSql adds what a case needs.
    QString fixture(const QString &extraSql = {})
    {
        const QString path = dir->file("dados.db");
        // A file left by an earlier call would still hold ids 3 and 10, and the inserts below
        // would clash with them.
        QFile::remove(path);
        Database db;
        db.open(path);
        db.execScript(readFile(ORDAVEL_SCHEMA));
        db.execScript("insert into tbCateg (id, cod, descr, ativo) values (3, 'C3', 'Móveis', null);"
                      "insert into tbCateg (id, cod, descr, ativo, obs) values (10, 'C10', 'Informática', 0, 'x');"
                      "insert into tbInvent (id, cod, descr, id_cat, dt_comp, vl_comp, vid_util, dt_man)"
                      "  values (5, 'I5', 'Mesa', 3, '2023-03-15', 1234.56, 10, '');"
                      "insert into plMovimento (id, id_inv, data, vl_bas, tp_reg, us_inc)"
                      "  values (7, 5, '2024-02-29', 0.1, 'I', 'ADMIN');"
                      "insert into tbUsuario (id, descr, cd_usu, pass) values (2, 'Maria', 'MARIA', '$argon2id$x');");
        // Bound rather than written into the SQL, so the tab, line break, backslash and quotes
        // reach the column untouched; these are the characters that escaping on the way to the
        // server could spoil.
        db.exec("update tbCateg set obs = ? where id = 3", {QString("tab\there\nnova linha \\ barra 'aspas'")});
        if (!extraSql.isEmpty())
            db.execScript(extraSql);
        return path;
    }
    // Returns an empty string when the server could not create the database; the reason goes to
    // the test log.
    QString newDatabase()
    {
        const QString uri = server->createDatabase();
        if (uri.isEmpty())
            qWarning() << server->error();
        return uri;
    }
    // Goes through the same entry point as the program's command line and returns its exit code: 0
    // when the rows were moved, 1 when the migration was refused.
    static int migrar(const QString &file, const QString &uri) { return runCommandLine({"migrar", file, uri}); }

private slots:
    void initTestCase()
    {
        server = std::make_unique<PgServer>();
        QVERIFY2(server->isRunning(), qPrintable(server->error()));
    }
    void init()
    {
        dir = std::make_unique<TestDir>();
        // The command gets only the file and the address, so the server schema has to be in the
        // test directory; migrateToServer() takes the schema text as an argument instead.
        QVERIFY(QFile::copy(ORDAVEL_SCHEMA_PG, dir->file("schema-pg.sql")));
    }
    void cleanup() { dir.reset(); }
    void cleanupTestCase() { server.reset(); }

    void migrates()
    {
        const QString file = fixture();
        const QString uri = newDatabase();
        QCOMPARE(migrar(file, uri), 0);

        // Opened after the command has ended, on its own connection, so it sees only what was
        // committed.
        PgConnection pg;
        pg.open(uri);
        const PgResult cat = pg.exec("select id, descr, ativo, obs from tbCateg order by id");
        QCOMPARE(cat.rowCount(), 2);
        QCOMPARE(cat.value(0, 0), QVariant(qlonglong(3)));
        QCOMPARE(cat.value(1, 0), QVariant(qlonglong(10)));
        QCOMPARE(cat.value(1, 1), QVariant("Informática"));
        // NULL and 0 must stay apart: category 3 has no ativo, category 10 has 0.
        QVERIFY(cat.isNull(0, 2));
        QCOMPARE(cat.value(1, 2), QVariant(qlonglong(0)));
        QCOMPARE(cat.value(0, 3), QVariant("tab\there\nnova linha \\ barra 'aspas'"));
        const PgResult inv = pg.exec("select id, dt_comp, vl_comp, vid_util, dt_man from tbInvent");
        QCOMPARE(inv.value(0, 0), QVariant(qlonglong(5)));
        QCOMPARE(inv.value(0, 1), QVariant(QDate(2023, 3, 15)));
        QCOMPARE(inv.value(0, 2), QVariant(1234.56));
        QCOMPARE(inv.value(0, 3), QVariant(qlonglong(10)));
        QVERIFY(inv.isNull(0, 4)); // an empty date text is no date
        const PgResult mov = pg.exec("select id, data, vl_bas, tp_reg from plMovimento");
        QCOMPARE(mov.value(0, 0), QVariant(qlonglong(7)));
        QCOMPARE(mov.value(0, 1), QVariant(QDate(2024, 2, 29)));
        QCOMPARE(mov.value(0, 2), QVariant(0.1));
        QCOMPARE(mov.value(0, 3), QVariant("I"));

        // New rows continue after the ids kept; an empty table starts at 1.
        QCOMPARE(pg.exec("insert into tbCateg (descr) values ($1) returning id", {"Nova"}).value(0, 0),
                 QVariant(qlonglong(11)));
        QCOMPARE(pg.exec("insert into plMovimento (id_inv) values (5) returning id").value(0, 0),
                 QVariant(qlonglong(8)));
        QCOMPARE(pg.exec("insert into tbLocal (descr) values ('L') returning id").value(0, 0), QVariant(qlonglong(1)));

        // A second run meets rows and changes nothing.
        QCOMPARE(migrar(file, uri), 1);
        // Two migrated categories plus "Nova" make 3; a repeated copy would have changed the count
        // or failed on the ids.
        QCOMPARE(pg.exec("select count(*) from tbCateg").value(0, 0), QVariant(qlonglong(3)));
    }

    void refused_data()
    {
        QTest::addColumn<QString>("extraSql");  // added to the fixture
        QTest::addColumn<QString>("targetSql"); // run on the target first
        QTest::addColumn<QString>("file");      // empty: the fixture
        QTest::addColumn<QString>("target");    // empty: a new database
        QTest::addColumn<QString>("reason");
        // The message names the table in lower case because the server folds unquoted names.
        QTest::newRow("target holds rows") << ""
                                           << "insert into tbLocal (descr) values ('L')"
                                           << ""
                                           << ""
                                           << "O banco de destino já contém dados (tabela \"tblocal\")";
        QTest::newRow("missing file") << ""
                                      << ""
                                      << "nada.db"
                                      << ""
                                      << "O arquivo \"nada.db\" não existe.";
        QTest::newRow("target not a server") << ""
                                             << ""
                                             << ""
                                             << "outro.db"
                                             << "O destino \"outro.db\" não é um endereço postgresql://.";
        QTest::newRow("table unknown to the server") << "create table extra (x integer); insert into extra values (1);"
                                                     << ""
                                                     << ""
                                                     << ""
                                                     << "A tabela \"extra\" do arquivo não existe no servidor.";
        // The fixture puts no row in tbLocal, so the column is refused by its presence alone, not
        // by a value it holds.
        QTest::newRow("column unknown to the server") << "alter table tbLocal add column fone text;"
                                                      << ""
                                                      << ""
                                                      << ""
                                                      << "A coluna \"tbLocal.fone\" do arquivo não existe no servidor.";
        // A late table fails after earlier ones were copied: the transaction takes them back.
        QTest::newRow("bad date in the last table")
            << "insert into tbUsuario (descr, dt_inc) values ('X', '31/12/2023');"
            << ""
            << ""
            << ""
            << "Erro ao copiar a tabela tbUsuario: ";
    }
    // Each case is run twice: by direct call to check the message, then by the command to check
    // the exit code. The second run also needs the first to have left nothing behind.
    void refused()
    {
        QFETCH(QString, extraSql);
        QFETCH(QString, targetSql);
        QFETCH(QString, file);
        QFETCH(QString, target);
        QFETCH(QString, reason);
        // A case that names a file builds no fixture, so that file stays absent.
        const QString source = file.isEmpty() ? fixture(extraSql) : file;
        const QString uri = newDatabase();
        PgConnection pg;
        pg.open(uri);
        if (!targetSql.isEmpty()) {
            // The target's tables must exist before targetSql can insert into them.
            pg.execScript(readFile(ORDAVEL_SCHEMA_PG));
            pg.execScript(targetSql);
        }
        try {
            migrateToServer(source, target.isEmpty() ? uri : target, readFile(ORDAVEL_SCHEMA_PG));
            QFAIL("migrated");
        } catch (const DbError &e) {
            // Only the start is compared, since the server's own text may follow the reason, as in
            // the bad date case.
            QVERIFY2(e.message().startsWith(reason), qPrintable(e.message()));
        }
        QCOMPARE(migrar(source, target.isEmpty() ? uri : target), 1);
        // Nothing written: no table unless the case made it, and no file made up.
        const qlonglong rows = targetSql.isEmpty() ? 0 : 1;
        // PostgreSQL can roll back table creation too, so even the bad date case ends with 0
        // tables. A case with targetSql keeps the 11 tables of the schema it ran itself.
        QCOMPARE(pg.exec("select count(*) from information_schema.tables where table_schema = 'public'").value(0, 0),
                 QVariant(qlonglong(targetSql.isEmpty() ? 0 : 11)));
        // Without targetSql these tables do not exist and the query would throw. With it the sum
        // is 1: the tbLocal row inserted beforehand and no category from the fixture.
        if (!targetSql.isEmpty())
            QCOMPARE(pg.exec("select (select count(*) from tbCateg) + (select count(*) from tbLocal)").value(0, 0),
                     QVariant(rows));
        // True for the fixture, false for "nada.db": SQLite can create a missing file on opening,
        // and a mistyped name must not leave an empty database.
        QCOMPARE(QFile::exists(source), file.isEmpty());
    }
};

QTEST_MAIN(TstMigrar)
#include "tst_migrar.moc"
