// The connection, the ini file and the data module's start-up, with the bad inputs it
// must survive: each reports SQLite's message in the error box and loses no row.
#include "core/IniFile.h"
#include "data/Database.h"
#include "data/DtMod.h"
#include "support/testenv.h"
#include <QFile>
#include <QStringDecoder>
#include <QTest>
#include <sqlite3.h>

namespace
{

// A row kept in a database file, read back through a connection of its own.
QVariant scalarIn(const QString &file, const QString &sql)
{
    // The statement is declared after the connection and so is destroyed before it, which SQLite
    // needs for a clean close. A query without rows gives an invalid QVariant, which toInt() turns
    // into 0 and toString() into empty text.
    Database db;
    db.open(file);
    Statement st(db, sql);
    return st.step() ? st.column(0) : QVariant();
}

QByteArray readAll(const QString &file)
{
    // No Text flag, so carriage returns and byte order marks come back exactly as stored and the
    // byte comparisons below mean something. A file that cannot be opened reads as an empty array.
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

// Qt Test runs the private slots as tests in the order declared. A slot whose name ends in _data
// is not a test itself: it fills the table of rows, and its partner then runs once per row.
class TstData : public QObject
{
    Q_OBJECT
private slots:
    void iniRead_data();
    void iniRead();
    void iniWriteKeepsTheRest();
    void iniWriteNewFileAndFailure();

    void startCreatesDefaultDatabase();
    void startUsesConfiguredPath_data();
    void startUsesConfiguredPath();
    void schemaRunsAtEveryStartKeepingRows();
    void noSchemaRunsNothing();

    void badStart_data();
    void badStart();
    void closedConnectionFailsClearly();
    void failingScriptKeepsEarlierStatements();
    void transactionAndParticipants();
    void transactionTakesWriteLockAtOnce();
    void tableWithoutRowKeyReportedAtStart_data();
    void tableWithoutRowKeyReportedAtStart();
};

// ---- ini

void TstData::iniRead_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected"); // null: key missing

    const QString path = QStringLiteral("C:\\dados\\bens.db");
    QTest::newRow("plain") << QByteArray("[Config]\nBDados=C:\\dados\\bens.db\n") << path;
    QTest::newRow("crlf") << QByteArray("[Config]\r\nBDados=C:\\dados\\bens.db\r\n") << path;
    QTest::newRow("utf-8 bom") << QByteArray("\xEF\xBB\xBF[Config]\r\nBDados=C:\\dados\\bens.db\r\n") << path;
    // The encoder puts the bytes FF FE in front of the text, so the reader has to recognise the
    // encoding from the content and cannot assume UTF-8.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    QTest::newRow("utf-16 bom") << QByteArray(utf16(QStringLiteral("[Config]\r\nBDados=C:\\dados\\bens.db\r\n")))
                                << path;
    // Besides the lower-case names, the last line has no line end, so the value must also be
    // complete when the file simply stops.
    QTest::newRow("letter case of names") << QByteArray("[config]\nbdados=C:\\dados\\bens.db") << path;
    QTest::newRow("blanks around") << QByteArray("  [Config]  \n BDados = C:\\dados\\bens.db \n") << path;
    // The same key stands in an earlier section with another value. A reader that ignored section
    // headers would return errado.db.
    QTest::newRow("other section first") << QByteArray(
                                                "[Outra]\nBDados=errado.db\n\n[Config]\nBDados=C:\\dados\\bens.db\n")
                                         << path;
    QTest::newRow("accented path") << QByteArray("[Config]\nBDados=C:\\dados\\patrimônio.db\n")
                                   << QStringLiteral("C:\\dados\\patrimônio.db");
    // An empty QStringLiteral is empty but not null, and iniRead relies on that difference: this
    // row expects a value that is there and blank, while the QString() rows below expect no value
    // at all.
    QTest::newRow("empty value") << QByteArray("[Config]\nBDados=\n") << QStringLiteral("");
    QTest::newRow("key in another section") << QByteArray("[Outra]\nBDados=x.db\n") << QString();
    QTest::newRow("commented out") << QByteArray("[Config]\n;BDados=x.db\n") << QString();
    QTest::newRow("empty file") << QByteArray() << QString();
}

void TstData::iniRead()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    TestDir dir(false);
    dir.write(QStringLiteral("config.ini"), content);
    const auto v = leBDados();
    // The optional keeps "key absent" apart from "key present but blank". For "BDados=" it must
    // hold an empty string; for ";BDados=x.db" it must hold nothing.
    QCOMPARE(v.has_value(), !expected.isNull());
    if (v)
        QCOMPARE(*v, expected);
    // The default stands in for an absent key and not for a blank one: the "empty value" row must
    // give "" here, while "commented out" gives "def".
    QCOMPARE(ini::read(configIniPath(), QStringLiteral("Config"), QStringLiteral("BDados"), QStringLiteral("def")),
             expected.isNull() ? QStringLiteral("def") : expected);
}

void TstData::iniWriteKeepsTheRest()
{
    TestDir dir(false);
    // The content mixes what a rewrite could easily lose: a byte order mark, a comment, CRLF line
    // ends, a key in lower case, and neighbours before and after the one being changed.
    dir.write(QStringLiteral("config.ini"), "\xEF\xBB\xBF; ajustes\r\n[Senha]\r\nChave=abc123\r\n\r\n"
                                            "[Config]\r\nbdados=velho.db\r\nOutro=1\r\n\r\n[Fim]\r\nX=y\r\n");
    gravaBDados(QStringLiteral("C:\\dados\\bens.db"));
    // Just the text after the equals sign differs. The key keeps its spelling bdados, and no
    // second BDados line is added beside it.
    QCOMPARE(readAll(dir.file("config.ini")),
             QByteArray("\xEF\xBB\xBF; ajustes\r\n[Senha]\r\nChave=abc123\r\n\r\n"
                        "[Config]\r\nbdados=C:\\dados\\bens.db\r\nOutro=1\r\n\r\n[Fim]\r\nX=y\r\n"));
    QCOMPARE(leBDados().value_or(QString()), QStringLiteral("C:\\dados\\bens.db"));

    // A missing key goes into its section, before the blank line that ends it.
    ini::write(configIniPath(), QStringLiteral("Senha"), QStringLiteral("Nova"), QStringLiteral("\\\\srv\\x"));
    // The C++ literal stands for two backslashes, srv, one backslash and x. Nothing may treat the
    // backslashes as escapes on the way out or back, or a network path would be damaged.
    QCOMPARE(ini::read(configIniPath(), QStringLiteral("Senha"), QStringLiteral("Nova")), QStringLiteral("\\\\srv\\x"));
    QVERIFY(readAll(dir.file("config.ini")).contains("Chave=abc123\r\nNova=\\\\srv\\x\r\n\r\n[Config]"));
}

void TstData::iniWriteNewFileAndFailure()
{
    TestDir dir(false);
    gravaBDados(QStringLiteral("/home/u/bens.db"));
    // With no file to follow, the section and the key are both created, with plain LF line ends
    // and no byte order mark.
    QCOMPARE(readAll(dir.file("config.ini")), QByteArray("[Config]\nBDados=/home/u/bens.db\n"));

    // The folder falta does not exist and the writer does not create it. The failure has to come
    // out as an exception, or a setting could be lost without anyone knowing.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, ini::write(dir.file("falta/config.ini"), QStringLiteral("Config"),
                                                            QStringLiteral("BDados"), QStringLiteral("x")));
}

// ---- start-up

void TstData::startCreatesDefaultDatabase()
{
    TestEnv env;
    // The data module reports start-up errors in the box and does not throw them, so an empty list
    // is what shows that the start went well.
    QVERIFY(env.presenter.shown.isEmpty());
    QVERIFY(env.dm->DBCON.isOpen());
    QVERIFY(QFile::exists(env.dbPath()));
    // The name test leaves out SQLite's internal tables, such as sqlite_sequence, which appears
    // once a table uses AUTOINCREMENT. The count is exact, so adding a table to the schema means
    // changing it here.
    QCOMPARE(env.scalar("select count(*) from sqlite_master where type = 'table' and name not like 'sqlite%'").toInt(),
             11);
    QCOMPARE(env.scalar("pragma encoding").toString(), QStringLiteral("UTF-8"));
    // The five queries are there, closed.
    for (Dataset *q : {env.dm->qyCat, env.dm->qyUsu, env.dm->qyLoc, env.dm->qyPLC, env.dm->qyInv})
        QVERIFY(!q->isOpen());
    QCOMPARE(env.dm->qyCat->sql(), QStringLiteral("select * from tbCateg"));
}

void TstData::startUsesConfiguredPath_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("file"); // relative to the working folder
    // The backslash must be taken as a folder separator. On a system where it is an ordinary
    // character in names, opening the text as it stands would create a file called ".\outro.db".
    QTest::newRow("windows relative") << QStringLiteral(".\\outro.db") << QStringLiteral("outro.db");
    QTest::newRow("plain relative") << QStringLiteral("sub/bens.db") << QStringLiteral("sub/bens.db");
    // ABS is a placeholder: the temporary folder is not known when the table is filled, so the
    // test replaces it with the real path before writing config.ini.
    QTest::newRow("absolute") << QStringLiteral("ABS/abs.db") << QStringLiteral("abs.db");
}

void TstData::startUsesConfiguredPath()
{
    QFETCH(QString, configured);
    QFETCH(QString, file);
    TestDir dir;
    // SQLite creates a database file that is not there but not the folder above it, so the
    // "sub/bens.db" row needs this folder first.
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    configured.replace(QStringLiteral("ABS"), dir.path());
    dir.write(QStringLiteral("config.ini"), "[Config]\nBDados=" + configured.toUtf8() + "\n");
    // The presenter has to exist before the data module, whose constructor already opens the
    // database and reports what goes wrong.
    RecordingPresenter presenter;
    TDM dm;
    QVERIFY2(presenter.shown.isEmpty(), qPrintable(presenter.texts().join('\n')));
    QVERIFY(dm.DBCON.isOpen());
    QVERIFY(QFile::exists(dir.file(file)));
    // An unused dados.db beside the configured file would mean that the default was opened as
    // well.
    QVERIFY(!QFile::exists(dir.file("dados.db")));
    QCOMPARE(scalarIn(dir.file(file), "select count(*) from sqlite_master where name = 'tbInvent'").toInt(), 1);
}

void TstData::schemaRunsAtEveryStartKeepingRows()
{
    TestEnv env;
    env.execSql("insert into tbCateg (cod, descr) values ('C1', 'Móveis')");
    // The old module is destroyed first. With the assignment alone, the new one would be built
    // while the old still held its connection, and this would not be a restart.
    env.dm.reset();
    env.dm = std::make_unique<TDM>();
    // The second start runs the schema over tables that already exist. A create statement that
    // could not bear that would show its error here.
    QVERIFY(env.presenter.shown.isEmpty());
    QCOMPARE(env.scalar("select descr from tbCateg where cod = 'C1'").toString(), QStringLiteral("Móveis"));
}

void TstData::noSchemaRunsNothing()
{
    TestEnv env(false);
    QVERIFY(env.presenter.shown.isEmpty());
    QVERIFY(env.dm->DBCON.isOpen());
    // sqlite_master lists tables, indexes, views and triggers alike, so zero means that the new
    // file is really empty. A start without a schema script is not an error: no message, and the
    // connection is open.
    QCOMPARE(env.scalar("select count(*) from sqlite_master").toInt(), 0);
}

// ---- bad input

enum class Bad { MissingFolder, NotADatabase, Locked, ScriptError, EmptyScript, EmptyPath };
Q_DECLARE_METATYPE(Bad)

void TstData::badStart_data()
{
    QTest::addColumn<Bad>("bad");
    QTest::addColumn<QString>("message"); // part of the text shown; empty: nothing shown
    QTest::addColumn<bool>("openAfter");
    QTest::newRow("folder missing") << Bad::MissingFolder << QStringLiteral("unable to open database file") << false;
    QTest::newRow("not a database") << Bad::NotADatabase << QStringLiteral("file is not a database") << false;
    QTest::newRow("locked exclusively") << Bad::Locked << QStringLiteral("database is locked") << false;
    QTest::newRow("script error") << Bad::ScriptError << QStringLiteral("near \"CREAT\": syntax error") << true;
    QTest::newRow("empty script") << Bad::EmptyScript << QString() << true;
    // This text is the program's own. SQLite would accept an empty file name and open a temporary
    // database that vanishes on closing, so the blank path has to be caught before it gets that
    // far.
    QTest::newRow("empty path") << Bad::EmptyPath
                                << QStringLiteral("O caminho do banco de dados em config.ini está vazio.") << false;
}

void TstData::badStart()
{
    QFETCH(Bad, bad);
    QFETCH(QString, message);
    QFETCH(bool, openAfter);

    TestDir dir;
    const QString db = dir.file("dados.db");
    {
        // A database with one row that must survive whatever happens.
        Database seed;
        seed.open(db);
        seed.execScript(
            "create table keep (id integer primary key, v text); insert into keep (v) values ('ainda aqui');");
    }
    QByteArray garbage;
    // Declared outside the switch so that, in the Locked case, the lock is still held while the
    // data module starts.
    Database other;
    switch (bad) {
    case Bad::MissingFolder:
        dir.write("config.ini", "[Config]\r\nBDados=falta/dados.db\r\n");
        break;
    case Bad::NotADatabase:
        QFile::remove(db);
        // Over a thousand bytes of plain text, so the 100-byte header SQLite looks for at the
        // start of a file is there to be read and is wrong. A file of zero length would pass as a
        // new database.
        garbage = QByteArray("isto não é um banco de dados\n").repeated(40);
        dir.write("dados.db", garbage);
        break;
    case Bad::Locked:
        other.open(db);
        // With a rollback journal, an exclusive transaction keeps other connections from reading
        // as well as from writing, so the start fails at its first access.
        other.execScript("BEGIN EXCLUSIVE");
        break;
    case Bad::ScriptError:
        dir.write("schema.sql", "CREATE TABLE a (x INTEGER);\nINSERT INTO a VALUES (1);\n"
                                "CREAT TABLE b (y INTEGER);\nCREATE TABLE c (z INTEGER);\n");
        break;
    case Bad::EmptyScript:
        dir.write("schema.sql", "");
        break;
    case Bad::EmptyPath:
        dir.write("config.ini", "[Config]\nBDados=\n");
        break;
    }

    RecordingPresenter presenter;
    {
        TDM dm;
        if (message.isEmpty()) {
            QVERIFY2(presenter.shown.isEmpty(), qPrintable(presenter.texts().join('\n')));
        } else {
            // Exactly one box: a single cause must not be reported again by the later steps of the
            // start.
            QCOMPARE(presenter.shown.size(), 1);
            QVERIFY2(presenter.shown[0].text.contains(message), qPrintable(presenter.shown[0].text));
            QCOMPARE(presenter.shown[0].caption, QStringLiteral("Ordavel"));
            QCOMPARE(presenter.shown[0].flags, int(MB_ICONERROR));
        }
        QCOMPARE(dm.DBCON.isOpen(), openAfter);
        if (bad == Bad::ScriptError) {
            // Autocommit: the two statements before the failing one stay applied; the one
            // after it never runs.
            QCOMPARE(scalarIn(db, "select count(*) from a").toInt(), 1);
            QCOMPARE(scalarIn(db, "select count(*) from sqlite_master where name = 'c'").toInt(), 0);
        }
        if (!openAfter) // later uses fail with a clear message, no crash
            QVERIFY_THROWS_EXCEPTION(DbError, dm.qyCat->open());
    }
    // Ends the exclusive lock, without which the read below would be refused. In the other cases
    // this connection was never opened, so close() must accept that too.
    other.close();
    // A file that is not a database must keep its bytes: the start may not replace it with a new
    // one. In the other cases the seeded row is still there.
    if (bad == Bad::NotADatabase)
        QCOMPARE(readAll(db), garbage);
    else
        QCOMPARE(scalarIn(db, "select v from keep").toString(), QStringLiteral("ainda aqui"));
    QVERIFY(!QFile::exists(dir.file("falta")));
}

void TstData::closedConnectionFailsClearly()
{
    Database db;
    const QString expected = QStringLiteral("Banco de dados não conectado.");
    try {
        db.exec("select 1");
        // QFAIL records the failure and returns from the test; it is reached when the call above
        // did not throw.
        QFAIL("no error");
    } catch (const DbError &e) {
        QCOMPARE(e.message(), expected);
    }
    Dataset ds(db, "select * from tbCateg");
    try {
        ds.open();
        QFAIL("no error");
    } catch (const DbError &e) {
        QCOMPARE(e.message(), expected);
    }
    // On a closed Dataset the questions have plain answers, no rows and nothing found, while
    // append() throws because it would lead to a write.
    QVERIFY(!ds.isOpen());
    QCOMPARE(ds.rowCount(), 0);
    QVERIFY(!ds.locate("cod", "x"));
    QVERIFY_THROWS_EXCEPTION(DbError, ds.append());
    QVERIFY_THROWS_EXCEPTION(DbError, db.startTransaction());
}

void TstData::failingScriptKeepsEarlierStatements()
{
    TestDir dir(false);
    Database db;
    db.open(dir.file("x.db"));
    try {
        // The literal is broken after the byte order mark because a hex escape takes in all the
        // hex digits that follow: with "create" joined on, its c would become part of \xBF.
        db.execScript("\xEF\xBB\xBF"
                      "create table t (v);\ninsert into t values (1);\ninsert into nada values (2);\n"
                      "insert into t values (3);");
        QFAIL("no error");
    } catch (const DbError &e) {
        QCOMPARE(e.message(), QStringLiteral("no such table: nada"));
    }
    QVERIFY(db.isOpen());
    // One row changed shows that the first insert stayed and the last one did not run. Its value
    // goes from 1 to 11, and the second step() below finds no other row.
    QCOMPARE(db.exec("update t set v = v + 10"), 1);
    Statement st(db, "select v from t");
    QVERIFY(st.step());
    QCOMPARE(st.column(0).toLongLong(), 11);
    QVERIFY(!st.step());
}

class Probe : public TransactionParticipant
{
public:
    // One entry for each notice received, in order: true for a commit, false for a rollback.
    QList<bool> ends;
    void transactionEnded(bool committed) override { ends << committed; }
};

void TstData::transactionAndParticipants()
{
    TestDir dir(false);
    Database db;
    db.open(dir.file("x.db"));
    db.execScript("create table t (v unique)");
    Probe p;
    db.joinTransaction(&p); // no transaction: not kept
    db.startTransaction();
    // Transactions do not nest. The refusal leaves the first one open, as the calls after it show.
    QVERIFY_THROWS_EXCEPTION(DbError, db.startTransaction());
    db.joinTransaction(&p);
    db.joinTransaction(&p);
    db.exec("insert into t values (?)", {1});
    QVERIFY_THROWS_EXCEPTION(DbError, db.exec("insert into t values (?)", {1})); // statement undone, not the rest
    QVERIFY(db.inTransaction());
    db.rollback();
    // A single entry although p joined twice, and the join made before the transaction added none.
    QCOMPARE(p.ends, QList<bool>{false});
    QCOMPARE(db.exec("delete from t"), 0);

    db.startTransaction();
    db.joinTransaction(&p);
    db.exec("insert into t values (?)", {QStringLiteral("a\\b")});
    db.commit();
    QCOMPARE(p.ends, (QList<bool>{false, true}));

    // Closing with the transaction open rolls it back and tells who joined.
    db.startTransaction();
    db.joinTransaction(&p);
    db.exec("insert into t values (2)");
    // p is declared after db and so would be destroyed before it. Closing here ends the
    // transaction while the participant can still be called.
    db.close();
    QCOMPARE(p.ends, (QList<bool>{false, true, false}));
    // The committed text is the one row left; the 2 inserted before the close was rolled back.
    QCOMPARE(scalarIn(dir.file("x.db"), "select count(*) from t").toInt(), 1);
}

// Two copies of the program: what one checks inside its transaction holds until it ends,
// because the other cannot even begin one.
void TstData::transactionTakesWriteLockAtOnce()
{
    TestDir dir(false);
    Database a, b;
    a.open(dir.file("x.db"));
    a.execScript("create table t (id integer primary key, v)");
    b.open(dir.file("x.db"));
    // No statement has run in the transaction yet and it must already hold the write lock.
    // SQLite's plain BEGIN takes no lock until the first access, so the second one would begin as
    // well.
    a.startTransaction();
    try {
        b.startTransaction();
        QFAIL("the second transaction began");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains("locked"), qPrintable(e.message()));
    }
    // A begin that failed must not leave the object believing that it is in a transaction.
    QVERIFY(!b.inTransaction());
    a.exec("insert into t (v) values (1)");
    a.commit();
    b.startTransaction();
    b.rollback();
}

void TstData::tableWithoutRowKeyReportedAtStart_data()
{
    QTest::addColumn<QString>("columns");
    QTest::addColumn<bool>("usable");
    QTest::newRow("integer primary key") << "id INTEGER PRIMARY KEY, v TEXT" << true;
    QTest::newRow("autoincrement, any case") << "ID integer primary key autoincrement, v TEXT" << true;
    QTest::newRow("no key") << "id INTEGER, v TEXT" << false;
    // In SQLite a column stands for the row id when its type is exactly INTEGER and it is the
    // whole primary key. INT makes an ordinary column with a unique index.
    QTest::newRow("INT key, not the row id") << "id INT PRIMARY KEY, v TEXT" << false;
    QTest::newRow("text key") << "id TEXT PRIMARY KEY, v TEXT" << false;
    QTest::newRow("key of two columns") << "id INTEGER, v TEXT, PRIMARY KEY (id, v)" << false;
    // The table does have a column standing for the row id, but it is v. Rows are written by id,
    // and here two of them could share one.
    QTest::newRow("key on another column") << "v INTEGER PRIMARY KEY, id INTEGER" << false;
}

void TstData::tableWithoutRowKeyReportedAtStart()
{
    QFETCH(QString, columns);
    QFETCH(bool, usable);
    TestDir dir;
    {
        Database seed;
        seed.open(dir.file("dados.db"));
        // Created before the start, so the check must cover the tables found in the file and not
        // just those the schema script creates.
        seed.execScript(QStringLiteral("create table tbVelha (%1)").arg(columns));
    }
    RecordingPresenter presenter;
    TDM dm;
    QCOMPARE(dm.DBCON.hasRowKey("tbVelha"), usable);
    if (usable) {
        QVERIFY2(presenter.shown.isEmpty(), qPrintable(presenter.texts().join('\n')));
    } else {
        QCOMPARE(presenter.shown.size(), 1);
        QVERIFY2(presenter.shown[0].text.contains("tbVelha"), qPrintable(presenter.shown[0].text));
    }
}

// The class with Q_OBJECT is declared in a .cpp file, so moc's output has to be included after it,
// or its meta-object code is not built.
QTEST_MAIN(TstData)
#include "tst_data.moc"
