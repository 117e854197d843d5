#include "BackupFlow.h"
#include "CommandLine.h"
#include "core/ErrorSink.h"
#include "core/IniFile.h"
#include "data/Backup.h"
#include "data/Conversion.h"
#include "data/Database.h"
#include "data/DtMod.h"
#include "ui/funcoes.h"
#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QTextStream>
#include <QThread>
#include <QWidget>
#include <memory>

namespace
{
// The connection's change count when the counting began (start, or the last restore).
qint64 writesMark = 0;
QPointer<QThread> startCheck;
// What waited for the check: back in use once a restore brought a sound file.
QList<QPointer<QWidget>> waitingWidgets;
// An automatic copy that fails is told once per run; the program goes on either way.
bool autoFailureTold = false;
const QString serverCopyMessage =
    QStringLiteral("Os dados estão num servidor PostgreSQL: as cópias de segurança são feitas com as ferramentas do "
                   "servidor (pg_dump).");

void automaticCopy()
{
    try {
        backup::takeCopy(DM->DBCON, backup::settings(DM->databaseFile()));
    } catch (const std::exception &e) {
        if (!autoFailureTold) {
            autoFailureTold = true;
            reportError(
                QStringLiteral("A cópia de segurança automática não foi feita. %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

QString when(const QDateTime &t)
{
    return conv::formatDate(t.date()) + QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm"));
}

QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024)
        return conv::formatReal(double(bytes) / (1024.0 * 1024.0), 1) + QStringLiteral(" MB");
    return conv::formatInteger((bytes + 1023) / 1024) + QStringLiteral(" KB");
}

// The checks read the whole file: the cursor says so.
struct WaitCursor {
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

void checkAtStart(const QList<QWidget *> &waiting, QWidget *wayOut)
{
    // A server is checked and copied by its own tools.
    if (!DM || !DM->DBCON.isOpen() || DM->DBCON.isServer() || startCheck)
        return;
    waitingWidgets.clear();
    for (QWidget *w : waiting) {
        w->setEnabled(false);
        waitingWidgets << w;
    }
    const QString file = DM->databaseFile();
    auto report = std::make_shared<QString>();
    // A connection of its own: the program's one belongs to the GUI thread.
    QThread *t = QThread::create([file, report] {
        try {
            Database db;
            db.open(file);
            *report = backup::quickCheck(db);
        } catch (const std::exception &) {
            // No verdict (the file busy): work goes on as before there was a check.
        }
    });
    startCheck = t;
    QObject::connect(t, &QThread::finished, t, &QObject::deleteLater);
    QObject::connect(t, &QThread::finished, wayOut, [wayOut, file, report] {
        if (report->isEmpty()) {
            for (const auto &w : std::as_const(waitingWidgets))
                if (w)
                    w->setEnabled(true);
            backupAtStart();
            return;
        }
        // Not worked on, nor copied over the good copies: the way out is the restore.
        DM->DBCON.close();
        wayOut->setEnabled(true);
        reportError(backup::damagedMessage(file, *report));
    });
    t->start();
}

bool startCheckRunning()
{
    return startCheck && !startCheck->isFinished();
}

void waitForStartCheck()
{
    if (startCheck)
        startCheck->wait();
}

void backupAtStart()
{
    if (!DM || !DM->DBCON.isOpen() || DM->DBCON.isServer())
        return;
    try {
        const QString file = DM->databaseFile();
        const BackupSettings s = backup::settings(file);
        if (!backup::hasCopyOf(QDate::currentDate(), s.folder, file))
            automaticCopy();
    } catch (const std::exception &e) {
        reportError(QString::fromUtf8(e.what()));
    }
    writesMark = DM->DBCON.totalChanges();
}

void backupAtEnd()
{
    if (DM && DM->DBCON.isOpen() && !DM->DBCON.isServer() && DM->DBCON.totalChanges() > writesMark)
        automaticCopy();
}

void backupByHand()
{
    if (DM->usesServer())
        throw DbError(serverCopyMessage);
    if (!DM->DBCON.isOpen())
        throw DbError(QStringLiteral("O banco de dados não está aberto: não há o que copiar."));
    QString path;
    {
        WaitCursor wait;
        path = backup::takeCopy(DM->DBCON, backup::settings(DM->databaseFile()));
    }
    MensagemSimples(QStringLiteral("Cópia de segurança gravada em \"%1\".").arg(native(path)));
}

void restoreBackup(bool formOpen)
{
    if (formOpen) {
        Aviso(QStringLiteral("Feche o formulário aberto antes de restaurar uma cópia."));
        return;
    }
    if (DM->usesServer())
        throw DbError(serverCopyMessage);
    const QString file = DM->databaseFile();
    if (file.isEmpty())
        throw DbError(QStringLiteral("O caminho do banco de dados em config.ini está vazio; nada foi restaurado."));
    const BackupSettings s = backup::settings(file);
    const QList<BackupCopy> list = backup::copies(s.folder, file);
    if (list.isEmpty()) {
        Aviso(QStringLiteral("Não há cópias de segurança em \"%1\".").arg(native(s.folder)));
        return;
    }
    QStringList items;
    for (const BackupCopy &c : list)
        items << QStringLiteral("%1    %2").arg(when(c.taken), sizeText(c.size));
    const int i =
        presenter().chooseItem(QStringLiteral("Restaurar cópia"), QStringLiteral("Cópia a restaurar:"), items);
    if (i < 0 || i >= list.size())
        return;
    const BackupCopy chosen = list.at(i);
    {
        WaitCursor wait;
        backup::checkCopy(chosen.path);
    }
    if (!Confirma(QStringLiteral("Substituir os dados atuais pela cópia de %1?").arg(when(chosen.taken)),
                  QStringLiteral("Restaurar cópia")))
        return;
    QString saved;
    {
        WaitCursor wait;
        saved = backup::restore(DM->DBCON, file, chosen.path, s, backup::Checked);
        // The data module starts over on the restored file (its check and schema included).
        DM->DataModuleDestroy();
        DM->DataModuleCreate();
        writesMark = DM->DBCON.totalChanges();
        if (DM->DBCON.isOpen())
            for (const auto &w : std::as_const(waitingWidgets))
                if (w)
                    w->setEnabled(true);
    }
    MensagemSimples(saved.isEmpty()
                        ? QStringLiteral("Cópia de %1 restaurada.").arg(when(chosen.taken))
                        : QStringLiteral("Cópia de %1 restaurada. Os dados substituídos foram guardados em \"%2\".")
                              .arg(when(chosen.taken), native(saved)));
}

int backupCommand(const QStringList &args)
{
    if (args.size() > 1)
        return commandFailed(QStringLiteral("Uso: ordavel backup [PASTA]"));
    if (!openDataModule())
        return 1;
    if (DM->usesServer())
        return commandFailed(serverCopyMessage);
    // A damaged file is not copied: the copies would push the good ones out.
    const QString damage = backup::quickCheck(DM->DBCON);
    if (!damage.isEmpty())
        return commandFailed(backup::damagedMessage(DM->databaseFile(), damage));
    BackupSettings s = backup::settings(DM->databaseFile());
    if (!args.isEmpty())
        s.folder = localPath(args.first());
    const QString path = backup::takeCopy(DM->DBCON, s);
    QTextStream(stdout) << native(path) << Qt::endl;
    return 0;
}
