#pragma once
// What every test program shares: a private working folder with the shipped schema, a
// data module on a fresh database there, and a presenter that answers dialogs and
// records everything shown.
#include "ui/funcoes.h"
#include <QDir>
#include <QList>
#include <QObject>
#include <QRegion>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

class TDM;
class QWidget;

// The region a widget is asked to paint, added up from when this is made.
class PaintedRegion : public QObject
{
public:
    explicit PaintedRegion(QWidget *w);
    QRegion region;
    bool eventFilter(QObject *, QEvent *e) override;
};

struct ShownDialog {
    QString text;
    QString caption;
    int flags = 0;
};

class RecordingPresenter : public DialogPresenter
{
public:
    RecordingPresenter();
    ~RecordingPresenter() override;
    // Answers given in order to the questions (MB_YESNO boxes); when none is queued, Yes.
    QList<int> answers;
    // Answers to open-file dialogs in order; empty string = cancel. None queued: cancel.
    QStringList files;
    // Answers to save-file dialogs in order; empty string = cancel. None queued: cancel.
    QStringList saves;
    // Answers to list choices in order (-1 = cancel). None queued: cancel.
    QList<int> choices;
    // Answers to date questions in order (a null date = cancel). None queued: the initial date.
    QList<QDate> dates;
    QList<ShownDialog> shown;
    int message(const QString &text, const QString &caption, int flags) override;
    QString openFile(const QString &caption, const QString &filter) override;
    QString saveFile(const QString &caption, const QString &filter, const QString &suggested) override;
    int chooseItem(const QString &caption, const QString &label, const QStringList &items) override;
    QDate askDate(const QString &caption, const QString &label, const QDate &initial, const QDate &min,
                  const QDate &max) override;
    QStringList texts() const; // the texts shown, in order
    void clear() { shown.clear(); }
};

// A temporary folder made the current directory, holding schema.sql (and traducao.ini);
// the previous current directory comes back when it is destroyed.
class TestDir
{
public:
    explicit TestDir(bool withSchema = true);
    ~TestDir();
    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    void write(const QString &name, const QByteArray &content) const;

private:
    QTemporaryDir dir_;
    QString oldCwd_;
};

// The engine the data module of a TestEnv works on: ORDAVEL_TEST_ENGINE=pg gives a fresh
// database on a private PostgreSQL server (one server per test program), anything else a
// SQLite file.
bool testOnServer();
// A new empty database on the private server ("" and why in *error when none can start).
QString testServerDatabase(QString *error = nullptr);

// A TestDir plus a data module DM created on it (the global DM points to it) and a
// recording presenter installed; sUsuario is "ADMIN".
class TestEnv
{
public:
    explicit TestEnv(bool withSchema = true);
    ~TestEnv();
    TestDir dir;
    RecordingPresenter presenter;
    std::unique_ptr<TDM> dm;
    // Where the data are: the database file (dados.db in the folder), or the server's URI;
    // Database::open takes either.
    QString dbPath() const;
    // A separate connection on the database file: the first column of the first row
    // of a query, or all rows as lists of values.
    QVariant scalar(const QString &sql) const;
    QList<QVariantList> rows(const QString &sql) const;
    // Through a separate connection too. On the server, ids written by hand move the id
    // sequences past them, as a file's AUTOINCREMENT does.
    void execSql(const QString &sql) const;
    // A trigger "recusa" that fails writes to table with message: event is "insert",
    // "update", "update of COLUMN" or "delete"; condition (on new.*) may be empty. In the
    // engine's own trigger language; allow() drops it.
    void refuse(const QString &table, const QString &event, const QString &condition, const QString &message) const;
    void allow(const QString &table) const;
    // Lets a program started in folder work on these data: the file copied there as
    // dados.db, or config.ini naming the same server database.
    bool shareWith(const QString &folder) const;

private:
    QString uri_;
};
