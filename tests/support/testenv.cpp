#include "testenv.h"
#include "data/Database.h"
#include "data/DtMod.h"
#include <QFile>
#include <QTest>
#include <stdexcept>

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
    if ((flags & 0x0F) == MB_YESNO)
        return answers.isEmpty() ? IDYES : answers.takeFirst();
    return IDOK;
}

QString RecordingPresenter::openFile(const QString &caption, const QString &filter)
{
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
    QDir::setCurrent(oldCwd_);
}

void TestDir::write(const QString &name, const QByteArray &content) const
{
    QFile f(dir_.filePath(name));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write fixture");
    f.write(content);
}

TestEnv::TestEnv(bool withSchema) : dir(withSchema)
{
    sUsuario = "ADMIN";
    dm = std::make_unique<TDM>();
    DM = dm.get();
}

TestEnv::~TestEnv()
{
    dm.reset();
    DM = nullptr;
}

QString TestEnv::dbPath() const
{
    return dir.file("dados.db");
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
    return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
}

void TestEnv::execSql(const QString &sql) const
{
    Database db;
    db.open(dbPath());
    db.execScript(sql);
}
