// Program entry: the data module first, then the login when the database has users, then
// the main window; the event loop until the main window closes; then a hosted form, the
// main window and the data module, in that order. The database file is checked once the
// window shows, copied at the first start of a day and again at an end after writes.
// With arguments it runs one command instead and shows no window.
#include "BackupFlow.h"
#include "CommandLine.h"
#include "LoginDialog.h"
#include "Startup.h"
#include "UpdateFlow.h"
#include "core/Memory.h"
#include "data/DtMod.h"
#include "fMain.h"
#include "ui/funcoes.h"
#include <QApplication>
#include <QPushButton>

int main(int argc, char *argv[])
{
    mapLargeBlocks();
    const bool command = isCommandLine(argc, argv);
    // A command paints pages at most (reports, labels): it needs fonts, not a screen.
    if (command && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's dialogs take dates and sizes from the system's locale (a file dialog's "Dec"):
    // the program speaks Portuguese whatever the machine's language.
    qputenv("LC_TIME", "pt_BR.UTF-8");
    qputenv("LC_NUMERIC", "pt_BR.UTF-8");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ordavel"));
    instalaTraducaoQt();
    QApplication::setFont(fontePrograma());
    if (command) {
        carregaChaveSenha();
        return runCommandLine(QApplication::arguments().mid(1));
    }

    setServerPasswordPrompt(pedeSenhaServidor);
    DM = new TDM;
    carregaChaveSenha();
    // With active users the program is theirs only: no login, no window.
    if (!pedeLogin()) {
        delete DM;
        DM = nullptr;
        return 0;
    }
    recoverInterruptedUpdate(); // an install cut short last time is finished or undone first
    fMain = new TfMain;
    fMain->show();
    fMain->activateWindow(); // the keys go to the program from the start
    checkAtStart({fMain->pnCad, fMain->btCopia, fMain->btRestaura}, fMain->btRestaura);
    const int rc = QApplication::exec();

    // The hosted form goes first, without its close handler.
    fMain->destroyHostedForm();
    delete fMain;
    fMain = nullptr;
    waitForStartCheck();
    backupAtEnd();
    delete DM;
    DM = nullptr;
    sUsuario.clear();
    return rc;
}
