// Copies of the database: consistency under a writer, rotation and settings, restore from
// the main window (good, damaged and foreign copies), the check at start, the automatic
// copies and the command line.
#include "app/BackupFlow.h"
#include "app/CommandLine.h"
#include "app/fMain.h"
#include "core/ErrorSink.h"
#include "data/Backup.h"
#include "data/Database.h"
#include "data/DtMod.h"
#include "support/testenv.h"
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>

namespace
{
// Overwrites every page but the first (the schema) with garbage: the file opens, its tables don't.
void damage(const QString &file)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    QVERIFY(size > 4096);
    f.seek(4096);
    f.write(QByteArray(int(size - 4096), '\xA5'));
}

// 300 rows of 200 characters: more than one page per table, so damage hits the rows.
const QString fill = QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 300) "
                                    "insert into tbCateg (descr) select substr(hex(zeroblob(100)), 1, 200) from n");

int categories(const QString &file)
{
    Database db;
    db.open(file);
    Statement st(db, QStringLiteral("select count(*) from tbCateg"));
    st.step();
    return st.column(0).toInt();
}

QString inBackup(const TestEnv &env)
{
    return env.dir.file(QStringLiteral("backup"));
}
} // namespace

class TstBackup : public QObject
{
    Q_OBJECT

    // The main window over env, its start check done.
    std::unique_ptr<TfMain> mainWindow()
    {
        auto w = std::make_unique<TfMain>();
        w->show();
        checkAtStart({w->pnCad, w->btCopia, w->btRestaura}, w->btRestaura);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!startCheckRunning(), 60000); }(); // a busy machine is slow
        // The check's answer reaches the window as an event of its own: the way to a restore
        // is open once it has come, whichever it is.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(w->btRestaura->isEnabled(), 60000); }();
        QCoreApplication::processEvents();
        return w;
    }

private slots:
    void cleanup()
    {
        // The command line routes errors to standard error; the boxes come back.
        setErrorSink([](const QString &t) { MostraErro(t); });
    }

    void settings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("folder"); // relative to the test folder
        QTest::addColumn<int>("keep");
        QTest::newRow("defaults") << QByteArray() << "backup" << 30;
        QTest::newRow("set") << QByteArray("[Backup]\r\nPasta=.\\copias\r\nCopias=5\r\n") << "copias" << 5;
        QTest::newRow("unusable count") << QByteArray("[Backup]\nCopias=zero\n") << "backup" << 30;
        QTest::newRow("negative count") << QByteArray("[Backup]\nCopias=-2\n") << "backup" << 30;
    }
    void settings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, folder);
        QFETCH(int, keep);
        TestDir dir;
        if (!ini.isEmpty())
            dir.write(QStringLiteral("config.ini"), ini);
        const BackupSettings s = backup::settings(dir.file(QStringLiteral("dados.db")));
        QCOMPARE(QDir::cleanPath(s.folder), QDir(dir.path()).absoluteFilePath(folder));
        QCOMPARE(s.keep, keep);
    }

    // Each of the writer's transactions adds two rows: a copy from the middle of one has an odd count.
    void copyWhileAnotherConnectionWrites()
    {
        TestEnv env;
        std::atomic<bool> stop = false;
        std::atomic<int> committed = 0;
        std::thread writer([&] {
            Database db;
            db.open(env.dbPath());
            while (!stop) {
                try {
                    db.startTransaction();
                    db.exec(QStringLiteral("insert into tbCateg (descr) values ('a')"));
                    db.exec(QStringLiteral("insert into tbCateg (descr) values ('b')"));
                    db.commit();
                    ++committed;
                    // Another program's clerk, not a flood that never lets a reader in.
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                } catch (const DbError &) {
                    db.rollback(); // the copy held the file: try again
                }
            }
        });
        // Stopped on every way out of the test, a failed check included.
        struct Join {
            std::atomic<bool> &stop;
            std::thread &t;
            ~Join()
            {
                stop = true;
                t.join();
            }
        } join{stop, writer};
        const BackupSettings s{inBackup(env), 100};
        QStringList taken;
        for (int i = 0; i < 8; ++i) {
            QTRY_VERIFY(committed > 0);
            taken << backup::takeCopy(DM->DBCON, s);
        }
        QVERIFY(committed > 0);
        int distinct = -1, grew = 0;
        for (const QString &c : taken) {
            backup::checkCopy(c);
            const int n = categories(c);
            QCOMPARE(n % 2, 0);
            grew += n != distinct;
            distinct = n;
        }
        QVERIFY(grew > 1); // the copies saw the writer at work
    }

    void rotationKeepsTheNewest()
    {
        TestEnv env;
        const BackupSettings s{inBackup(env), 3};
        QStringList taken;
        for (int i = 0; i < 5; ++i)
            taken << backup::takeCopy(DM->DBCON, s);
        QStringList kept;
        for (const BackupCopy &c : backup::copies(s.folder, env.dbPath()))
            kept << c.path;
        QCOMPARE(kept, (QStringList{taken[4], taken[3], taken[2]}));
        // Only copies of this database are counted and removed.
        QFile::copy(taken[4], s.folder + QStringLiteral("/outro-20200101-000000.db"));
        backup::rotate(s.folder, env.dbPath(), 1);
        QCOMPARE(backup::copies(s.folder, env.dbPath()).size(), 1);
        QVERIFY(QFile::exists(s.folder + QStringLiteral("/outro-20200101-000000.db")));
    }

    void restoreGoodCopy()
    {
        TestEnv env;
        env.execSql(QStringLiteral("insert into tbCateg (descr) values ('antes')"));
        auto w = mainWindow(); // takes the day's first copy
        env.presenter.clear();
        QTest::mouseClick(w->btCopia, Qt::LeftButton);
        QCOMPARE(backup::copies(inBackup(env), env.dbPath()).size(), 2);
        QVERIFY(env.presenter.texts().first().startsWith(QStringLiteral("Cópia de segurança gravada em")));
        const BackupCopy copy = backup::copies(inBackup(env), env.dbPath()).first();
        env.execSql(QStringLiteral("delete from tbCateg; insert into tbCateg (descr) values ('depois')"));

        env.presenter.clear();
        env.presenter.choices = {0};
        QTest::mouseClick(w->btRestaura, Qt::LeftButton);
        const QString question = QStringLiteral("Substituir os dados atuais pela cópia de %1?")
                                     .arg(copy.taken.toString(QStringLiteral("dd/MM/yyyy HH:mm")));
        QVERIFY2(env.presenter.texts().contains(question), qPrintable(env.presenter.texts().join('|')));
        QCOMPARE(env.scalar(QStringLiteral("select group_concat(descr) from tbCateg")).toString(),
                 QStringLiteral("antes"));
        // The replaced data were copied first, and the data module works on the restored file.
        const auto all = backup::copies(inBackup(env), env.dbPath());
        QCOMPARE(all.size(), 3);
        QStringList descr;
        for (const BackupCopy &c : all) {
            Database db;
            db.open(c.path);
            Statement st(db, QStringLiteral("select group_concat(descr) from tbCateg"));
            st.step();
            descr << st.column(0).toString();
        }
        QVERIFY(descr.contains(QStringLiteral("depois")));
        QVERIFY(DM->DBCON.isOpen());
        DM->qyCat->open();
        QCOMPARE(DM->qyCat->rowCount(), 1);
        DM->qyCat->close();
    }

    void restoreRefused_data()
    {
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged") << false << "está danificada";
        QTest::newRow("other database") << true << "faltam as tabelas";
    }
    void restoreRefused()
    {
        QFETCH(bool, foreign);
        QFETCH(QString, reason);
        TestEnv env;
        env.execSql(fill);
        const BackupSettings s = backup::settings(env.dbPath());
        const QString copy = backup::takeCopy(DM->DBCON, s);
        if (foreign) {
            QFile::remove(copy);
            Database other;
            other.open(copy);
            other.execScript(QStringLiteral("create table tbCateg (id integer)"));
        } else {
            damage(copy);
        }
        env.execSql(QStringLiteral("insert into tbCateg (descr) values ('atual')"));
        const QByteArray before = [&] {
            QFile f(env.dbPath());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        auto w = mainWindow();
        env.presenter.clear();
        env.presenter.choices = {0};
        QTest::mouseClick(w->btRestaura, Qt::LeftButton);
        QCOMPARE(env.presenter.shown.size(), 2); // the list, then the refusal: no question
        QVERIFY2(env.presenter.shown.last().text.contains(reason), qPrintable(env.presenter.shown.last().text));
        QFile f(env.dbPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() == before);
        QCOMPARE(backup::copies(s.folder, env.dbPath()).size(), 1);
        QVERIFY(DM->DBCON.isOpen());
    }

    // A damaged file at start: the message with the way out, no form opens onto it, and
    // "Restaurar cópia" puts a good copy back.
    void damagedAtStart()
    {
        TestEnv env;
        env.execSql(fill);
        const BackupSettings s = backup::settings(env.dbPath());
        backup::takeCopy(DM->DBCON, s);
        env.dm.reset();
        DM = nullptr;
        damage(env.dbPath());
        env.dm = std::make_unique<TDM>();
        DM = env.dm.get();
        env.presenter.clear();

        auto w = mainWindow();
        QCOMPARE(env.presenter.shown.size(), 1);
        const QString text = env.presenter.shown.first().text;
        QVERIFY2(text.contains(QStringLiteral("está danificado")) &&
                     text.contains(QStringLiteral("\"Restaurar cópia\"")),
                 qPrintable(text));
        QVERIFY(!DM->DBCON.isOpen());
        QVERIFY(!w->pnCad->isEnabled());
        QVERIFY(!w->btCopia->isEnabled());
        QVERIFY(w->btRestaura->isEnabled());
        // No automatic copy of the damaged file pushed a good one out.
        QCOMPARE(backup::copies(s.folder, env.dbPath()).size(), 1);

        env.presenter.clear();
        env.presenter.choices = {0};
        QTest::mouseClick(w->btRestaura, Qt::LeftButton);
        QVERIFY(DM->DBCON.isOpen());
        QCOMPARE(categories(env.dbPath()), 300);
        QVERIFY(backup::quickCheck(DM->DBCON).isEmpty());
        QVERIFY(w->pnCad->isEnabled());
        QVERIFY(w->btCopia->isEnabled());
        QCOMPARE(backup::copies(s.folder, env.dbPath()).size(), 2); // the damaged file, kept
    }

    // A file another program holds locked is not reported as damaged.
    void lockedIsNotDamaged()
    {
        TestEnv env;
        Database other;
        other.open(env.dbPath());
        other.execScript(QStringLiteral("BEGIN EXCLUSIVE; insert into tbCateg (descr) values ('x');"));
        QVERIFY_THROWS_EXCEPTION(DbError, backup::quickCheck(DM->DBCON));
        other.execScript(QStringLiteral("ROLLBACK"));
        QCOMPARE(backup::quickCheck(DM->DBCON), QString());
    }

    // The day's first start copies, a later one does not; an end copies only after writes;
    // a failing copy is told once and the program goes on.
    void automaticCopies()
    {
        TestEnv env;
        auto w = mainWindow();
        QCOMPARE(backup::copies(inBackup(env), env.dbPath()).size(), 1);
        QVERIFY(w->pnCad->isEnabled());
        backupAtStart();
        backupAtEnd();
        QCOMPARE(backup::copies(inBackup(env), env.dbPath()).size(), 1);
        DM->DBCON.exec(QStringLiteral("insert into tbCateg (descr) values ('x')"));
        backupAtEnd();
        QCOMPARE(backup::copies(inBackup(env), env.dbPath()).size(), 2);

        env.dir.write(QStringLiteral("bloqueio"), "a file where the folder would be");
        env.dir.write(QStringLiteral("config.ini"), "[Backup]\nPasta=bloqueio/copias\n");
        env.presenter.clear();
        backupAtStart();
        DM->DBCON.exec(QStringLiteral("insert into tbCateg (descr) values ('y')"));
        backupAtEnd();
        QCOMPARE(env.presenter.shown.size(), 1);
        QVERIFY(env.presenter.shown.first().text.contains(QStringLiteral("cópia de segurança")));
        QVERIFY(DM->DBCON.isOpen());
    }

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<int>("rc");
        QTest::addColumn<QString>("folder"); // where the copy goes; empty: none
        QTest::newRow("configured folder") << QStringList{"backup"} << false << 0 << "backup";
        QTest::newRow("given folder") << QStringList{"backup", "agendadas"} << false << 0 << "agendadas";
        QTest::newRow("two folders") << QStringList{"backup", "a", "b"} << false << 1 << "";
        QTest::newRow("folder cannot be made") << QStringList{"backup", "bloqueio/x"} << false << 1 << "";
        QTest::newRow("damaged database") << QStringList{"backup"} << true << 1 << "";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, damaged);
        QFETCH(int, rc);
        QFETCH(QString, folder);
        TestDir dir;
        {
            Database db;
            db.open(dir.file(QStringLiteral("dados.db")));
            QFile schema(dir.file(QStringLiteral("schema.sql")));
            QVERIFY(schema.open(QIODevice::ReadOnly));
            db.execScript(QString::fromUtf8(schema.readAll()));
            db.execScript(fill);
        }
        if (damaged)
            damage(dir.file(QStringLiteral("dados.db")));
        dir.write(QStringLiteral("bloqueio"), "a file");
        QCOMPARE(runCommandLine(args), rc);
        QVERIFY(!DM);
        for (const QString &f : {QStringLiteral("backup"), QStringLiteral("agendadas")})
            QCOMPARE(backup::copies(dir.file(f), dir.file(QStringLiteral("dados.db"))).size(), f == folder ? 1 : 0);
    }
};

QTEST_MAIN(TstBackup)
#include "tst_backup.moc"
