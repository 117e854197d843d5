// The server connection of the data layer, on a private server: the schema script, values
// bound and read back typed from binary results, prepared statements, errors.
#include "data/PgConnection.h"
#include "support/pgserver.h"
#include <QDate>
#include <QFile>
#include <QTest>

// Exercises PgConnection and PgResult against a real PostgreSQL server, from recognising an
// address to the errors thrown. The server is started once, and each test or data row gets an
// empty database of its own, so tables can reuse the name t. The single connection object is
// opened before and closed after every one of them. Values go in as bound parameters or COPY lines
// and are compared after being read back.
class TstPgConnection : public QObject
{
    Q_OBJECT

    std::unique_ptr<PgServer> server;
    PgConnection db;

    static QString schema()
    {
        QFile f(ORDAVEL_SCHEMA_PG);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        server = std::make_unique<PgServer>();
        QVERIFY2(server->isRunning(), qPrintable(server->error()));
    }
    void init()
    {
        const QString uri = server->createDatabase();
        QVERIFY2(!uri.isEmpty(), qPrintable(server->error()));
        db.open(uri);
    }
    // Closing here lets the next init() open the same object on another database, and no
    // connection of it is left when the server is stopped.
    void cleanup() { db.close(); }
    void cleanupTestCase() { server.reset(); }

    void isUri_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("uri");
        // What counts is the scheme followed by "://", in either case of letters; "postgresql.db"
        // has the word but not the separator, so it is a file.
        QTest::newRow("postgresql") << "postgresql://srv/ordavel" << true;
        QTest::newRow("postgres, upper case") << "POSTGRES://srv/ordavel" << true;
        QTest::newRow("file") << ".\\dados.db" << false;
        QTest::newRow("file named like a scheme") << "postgresql.db" << false;
    }
    void isUri()
    {
        QFETCH(QString, text);
        QFETCH(bool, uri);
        QCOMPARE(PgConnection::isUri(text), uri);
    }

    void schemaCreatesOnlyWhatIsMissing()
    {
        db.execScript(schema());
        db.exec("insert into plMovimento (id_inv, data, vl_bas) values ($1, $2, $3)", {7, QDate(2024, 2, 29), 1.5});
        // The row inserted above is the witness: had the second run recreated the table, the count
        // of 1 checked below would be 0.
        db.execScript(schema()); // the next start: nothing lost
        const PgResult tables =
            db.exec("select table_name from information_schema.tables where table_schema = 'public' order by 1");
        QStringList names;
        for (int r = 0; r < tables.rowCount(); ++r)
            names << tables.value(r, 0).toString();
        // The server folds unquoted names, so plMovimento is listed as plmovimento.
        QCOMPARE(names,
                 QStringList({"atrplcontas", "plmovimento", "tbcateg", "tbcontagem", "tbcontagemleitura",
                              "tbcontagemlocal", "tbinvent", "tblocal", "tbpessoal", "tbplcontas", "tbusuario"}));
        const PgResult idx = db.exec("select indexname from pg_indexes where indexname like 'ix_%' order by 1");
        QCOMPARE(idx.rowCount(), 5);
        QCOMPARE(idx.value(0, 0).toString(), QString("ix_atrplcontas_par"));
        // pg_typeof shows that the column itself is a date; a text column could hold the same
        // characters.
        const PgResult row = db.exec("select id, data, pg_typeof(data)::text from plMovimento");
        QCOMPARE(row.rowCount(), 1);
        QCOMPARE(row.value(0, 0), QVariant(qlonglong(1)));
        QCOMPARE(row.value(0, 1), QVariant(QDate(2024, 2, 29)));
        QCOMPARE(row.value(0, 2).toString(), QString("date"));
    }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QVariant>("in");
        QTest::addColumn<QVariant>("out");
        // Integers come back as qlonglong whatever their width, so an int goes in and a different
        // QVariant type comes out.
        QTest::newRow("integer") << "integer" << QVariant(-42) << QVariant(qlonglong(-42));
        QTest::newRow("bigint") << "bigint" << QVariant(qlonglong(1) << 40) << QVariant(qlonglong(1) << 40);
        QTest::newRow("double") << "double precision" << QVariant(1234.56) << QVariant(1234.56);
        // 0.1 + 0.2 is 0.30000000000000004 as a double; a detour through a shorter decimal text
        // would give 0.3.
        QTest::newRow("double, not decimal") << "double precision" << QVariant(0.1 + 0.2) << QVariant(0.1 + 0.2);
        QTest::newRow("date") << "date" << QVariant(QDate(1999, 12, 31)) << QVariant(QDate(1999, 12, 31));
        // PostgreSQL's binary date counts days from 2000-01-01, so earlier dates are negative
        // numbers.
        QTest::newRow("date before 2000") << "date" << QVariant(QDate(1900, 3, 1)) << QVariant(QDate(1900, 3, 1));
        QTest::newRow("text with quotes")
            << "varchar(50)" << QVariant("O'Brien\"; drop table t; --") << QVariant("O'Brien\"; drop table t; --");
        QTest::newRow("text, accents") << "varchar(50)" << QVariant("Ação ç ü") << QVariant("Ação ç ü");
        // An invalid QVariant stands for NULL in both directions.
        QTest::newRow("NULL") << "integer" << QVariant() << QVariant();
        QTest::newRow("boolean") << "boolean" << QVariant(true) << QVariant(true);
    }
    void valuesRoundTrip()
    {
        QFETCH(QString, type);
        QFETCH(QVariant, in);
        QFETCH(QVariant, out);
        // A type name cannot be a bound parameter, so it is put into the statement text.
        db.execScript(QString("create table t (v %1)").arg(type));
        QCOMPARE(db.exec("insert into t (v) values ($1)", {in}).affectedRows(), 1);
        const PgResult r = db.exec("select v from t");
        QCOMPARE(r.value(0, 0), out);
        // QVariants of different number types can compare equal, so the type is checked on its
        // own.
        QCOMPARE(r.value(0, 0).typeId(), out.typeId());
    }

    // The sum of bigint values is numeric in PostgreSQL, so this type turns up even without
    // numeric columns. The cases are a sum (1 + 2 = 3), a negative fraction, and zero, whose
    // binary form carries no digits.
    void numericDecoded()
    {
        const PgResult r = db.exec("select sum(x), -12.345::numeric, 0::numeric from (values (1::bigint), (2)) t(x)");
        QCOMPARE(r.value(0, 0).toDouble(), 3.0);
        QCOMPARE(r.value(0, 1).toDouble(), -12.345);
        QCOMPARE(r.value(0, 2).toDouble(), 0.0);
    }

    void preparedAndCopy()
    {
        db.execScript("create table t (id integer, s text, d date)");
        db.prepare("ins", "insert into t values ($1, $2, $3)");
        db.execPrepared("ins", {1, "um", QDate(2020, 1, 2)});
        // NULL has to work for a text and for a date parameter of the same prepared statement.
        db.execPrepared("ins", {2, QVariant(), QVariant()});
        // One COPY line: fields are separated by tabs and a line break ends the row. copyField has
        // to escape the tab, backslash and line break inside the text, or they would be read as
        // separators.
        QByteArray line;
        PgConnection::copyField(line, 3);
        line += '\t';
        PgConnection::copyField(line, "a\tb\\c\nd");
        line += '\t';
        PgConnection::copyField(line, QVariant());
        line += '\n';
        db.copyBegin("copy t from stdin");
        db.copyData(line);
        // The row counts only once the copy is ended; copyEnd() returns the number of rows taken
        // in, here 1.
        QCOMPARE(db.copyEnd(), 1);
        const PgResult r = db.exec("select id, s, d from t order by id");
        QCOMPARE(r.rowCount(), 3);
        QCOMPARE(r.value(0, 2), QVariant(QDate(2020, 1, 2)));
        QVERIFY(r.isNull(1, 1));
        // Ordered by id, row 2 is the copied one, and its text is back without any escapes.
        QCOMPARE(r.value(2, 1), QVariant("a\tb\\c\nd"));
        QVERIFY(r.isNull(2, 2));
    }

    void errorsThrown()
    {
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec("select * from missing_table"));
        // "abc" cannot become an integer, so a bad value raises the same exception type as a bad
        // statement.
        QVERIFY_THROWS_EXCEPTION(DbError, db.exec("select $1::integer", {"abc"}));
        // The connection stays usable after an error outside a transaction.
        QCOMPARE(db.exec("select 1").value(0, 0), QVariant(qlonglong(1)));
        // A second object, so the failed attempt leaves the fixture's connection alone.
        PgConnection other;
        try {
            other.open(server->uri("no_such_database"));
            QFAIL("opened a missing database");
        } catch (const DbError &e) {
            QVERIFY(e.message().startsWith("Não foi possível conectar ao servidor: "));
            // The program's own prefix is followed by a detail that must name the database.
            QVERIFY(e.message().contains("no_such_database"));
        }
        // A failed open() must not leave the object looking connected.
        QVERIFY(!other.isOpen());
    }
};

QTEST_GUILESS_MAIN(TstPgConnection)
#include "tst_pgconnection.moc"
