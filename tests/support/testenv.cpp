/*
 * Builds and tears down what a test runs in: a temporary current folder, a presenter that answers
 * dialogs from queues, and a data module on SQLite or PostgreSQL. TestEnv ties them together: the
 * folder and, for a server, the config.ini naming its database are ready before the data module is
 * created. Its queries and scripts open their own connection at dbPath(), so they see what is
 * stored and not what the module holds in memory. The server is shared by the whole program, while
 * each TestEnv gets its own database.
 */
#include "testenv.h"
#include "data/Database.h"
#include "data/DtMod.h"
#include "pgserver.h"
#include <QCoreApplication>
#include <QFile>
#include <QPaintEvent>
#include <QTest>
#include <QWidget>
#include <stdexcept>

PaintedRegion::PaintedRegion(QWidget *w)
{
    w->installEventFilter(this);
}

bool PaintedRegion::eventFilter(QObject *, QEvent *e)
{
    if (e->type() == QEvent::Paint)
        region += static_cast<QPaintEvent *>(e)->region();
    // False lets the event go on to the widget, which still paints; the filter only watches.
    return false;
}

bool testOnServer()
{
    return qEnvironmentVariable("ORDAVEL_TEST_ENGINE") == QLatin1String("pg");
}

namespace
{
PgServer *testServer = nullptr;
}

QString testServerDatabase(QString *error)
{
    // One server for the whole program. It is stopped while the application object still
    // lives: stopping it takes a process, and static destructors run too late for that.
    if (!testServer) {
        // A server that failed to start is kept as well: later calls don't try again, and error()
        // still gives the first reason.
        testServer = new PgServer;
        qAddPostRoutine([] {
            delete testServer;
            testServer = nullptr;
        });
    }
    const QString uri = testServer->createDatabase();
    if (uri.isEmpty() && error)
        *error = testServer->error();
    return uri;
}

RecordingPresenter::RecordingPresenter()
{
    setPresenter(this);
}
RecordingPresenter::~RecordingPresenter()
{
    setPresenter(nullptr);
}

int RecordingPresenter::message(const QString &text, const QString &caption, int flags)
{
    shown.append({text, caption, flags});
    // The low four bits hold the set of buttons, so an icon flag such as MB_ICONQUESTION does not
    // hide MB_YESNO. Other boxes get IDOK and use up no queued answer.
    if ((flags & 0x0F) == MB_YESNO)
        return answers.isEmpty() ? IDYES : answers.takeFirst();
    return IDOK;
}

QString RecordingPresenter::openFile(const QString &caption, const QString &filter)
{
    // File dialogs have no message, so the caption is stored as the text and the filter as the
    // caption. The negative flag tells the kind of dialog: -1 open, -2 save, -3 list choice, -4
    // date.
    shown.append({caption, filter, -1});
    return files.isEmpty() ? QString() : files.takeFirst();
}

QString RecordingPresenter::saveFile(const QString &caption, const QString &filter, const QString &)
{
    shown.append({caption, filter, -2});
    return saves.isEmpty() ? QString() : saves.takeFirst();
}

int RecordingPresenter::chooseItem(const QString &caption, const QString &label, const QStringList &)
{
    shown.append({label, caption, -3});
    return choices.isEmpty() ? -1 : choices.takeFirst();
}

QDate RecordingPresenter::askDate(const QString &caption, const QString &label, const QDate &initial, const QDate &,
                                  const QDate &)
{
    shown.append({label, caption, -4});
    return dates.isEmpty() ? initial : dates.takeFirst();
}

QStringList RecordingPresenter::texts() const
{
    QStringList out;
    for (const auto &s : shown)
        out << s.text;
    return out;
}

TestDir::TestDir(bool withSchema)
{
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder");
    oldCwd_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    if (withSchema)
        QFile::copy(QStringLiteral(ORDAVEL_SCHEMA), dir_.filePath("schema.sql"));
    QFile::copy(QStringLiteral(ORDAVEL_TRADUCAO), dir_.filePath("traducao.ini"));
}

TestDir::~TestDir()
{
    // Runs before dir_ is destroyed, so the folder is no longer the current one when it is
    // removed.
    QDir::setCurrent(oldCwd_);
}

void TestDir::write(const QString &name, const QByteArray &content) const
{
    QFile f(dir_.filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write fixture");
    f.write(content);
}

// The current directory, the presenter and DM are program-wide, so two TestEnv objects must not be
// alive at once.
TestEnv::TestEnv(bool withSchema) : dir(withSchema)
{
    sUsuario = "ADMIN";
    // On SQLite uri_ stays empty, and that is how the other methods tell the engines apart.
    if (testOnServer()) {
        QString why;
        uri_ = testServerDatabase(&why);
        if (uri_.isEmpty())
            throw std::runtime_error(("no PostgreSQL server for the tests: " + why).toStdString());
        dir.write(QStringLiteral("config.ini"), "[Config]\r\nBDados=" + uri_.toUtf8() + "\r\n");
        if (withSchema)
            QFile::copy(QStringLiteral(ORDAVEL_SCHEMA_PG), dir.file(QStringLiteral("schema-pg.sql")));
    }
    dm = std::make_unique<TDM>();
    DM = dm.get();
}

TestEnv::~TestEnv()
{
    // DM is cleared after the module has gone, so code running during its destruction still finds
    // DM set.
    dm.reset();
    DM = nullptr;
}

QString TestEnv::dbPath() const
{
    return uri_.isEmpty() ? dir.file("dados.db") : uri_;
}

QList<QVariantList> TestEnv::rows(const QString &sql) const
{
    Database db;
    db.open(dbPath());
    Statement st(db, sql);
    QList<QVariantList> out;
    while (st.step()) {
        QVariantList row;
        const int n = st.columnCount();
        for (int i = 0; i < n; ++i)
            row << st.column(i);
        out << row;
    }
    return out;
}

QVariant TestEnv::scalar(const QString &sql) const
{
    const auto r = rows(sql);
    // No row gives a null QVariant, whose toInt() is 0.
    return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
}

void TestEnv::execSql(const QString &sql) const
{
    Database db;
    db.open(dbPath());
    db.execScript(sql);
    // PostgreSQL does not advance a sequence for an id given by hand, so the next generated one
    // could collide. After ids 2, 5 and 7 the sequence is set to 7 and the next id is 8; an empty
    // table is left alone.
    if (db.isServer())
        db.execScript(QStringLiteral(R"(DO $$
DECLARE
    r record;
    top bigint;
BEGIN
    FOR r IN SELECT c.table_name::text AS t FROM information_schema.columns c
             WHERE c.table_schema = current_schema() AND c.column_name = 'id'
               AND pg_get_serial_sequence(c.table_name::text, 'id') IS NOT NULL LOOP
        EXECUTE format('SELECT max(id) FROM %I', r.t) INTO top;
        IF top IS NOT NULL THEN
            PERFORM setval(pg_get_serial_sequence(r.t, 'id'), top);
        END IF;
    END LOOP;
END
$$)"));
}

void TestEnv::refuse(const QString &table, const QString &event, const QString &condition, const QString &message) const
{
    if (!uri_.isEmpty()) {
        // A PostgreSQL trigger needs a function. Returning null from it would silently skip the
        // row, so writes that don't meet the condition return the row itself: old for a delete,
        // which has no new. The message goes between single quotes as it stands, so a quote in it
        // must come doubled.
        execSql(QStringLiteral("create function recusa_%1() returns trigger language plpgsql as $$ begin "
                               "if %2 then raise exception '%3'; end if; "
                               "if tg_op = 'DELETE' then return old; end if; return new; end $$;"
                               "create trigger recusa before %4 on %1 for each row execute function recusa_%1();")
                    .arg(table.toLower(), condition.isEmpty() ? QStringLiteral("true") : condition, message, event));
        return;
    }
    execSql(QStringLiteral("create trigger recusa before %1 on %2 %3 begin select raise(abort, '%4'); end;")
                .arg(event, table, condition.isEmpty() ? QString() : QStringLiteral("when ") + condition, message));
}

void TestEnv::allow(const QString &table) const
{
    // SQLite trigger names are unique in the whole database, so only one refusal can stand at a
    // time there; PostgreSQL's are unique per table, hence the table's name.
    execSql(uri_.isEmpty() ? QStringLiteral("drop trigger recusa")
                           : QStringLiteral("drop trigger recusa on %1").arg(table));
}

bool TestEnv::shareWith(const QString &folder) const
{
    const QDir to(folder);
    if (!uri_.isEmpty())
        return QFile::copy(dir.file(QStringLiteral("config.ini")), to.filePath(QStringLiteral("config.ini")));
    // This is a snapshot: later changes on one side don't reach the other. The copy fails if the
    // folder already has a dados.db.
    return QFile::copy(dbPath(), to.filePath(QStringLiteral("dados.db")));
}
