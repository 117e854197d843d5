// Program entry: the data module first, then the main window; the event loop until the
// main window closes; then a hosted form, the main window and the data module, in that
// order. With arguments it runs one command instead and shows no window.
#include "CommandLine.h"
#include "Startup.h"
#include "UpdateFlow.h"
#include "data/DtMod.h"
#include "fMain.h"
#include "ui/funcoes.h"
#include <QApplication>

int main(int argc, char *argv[])
{
    const bool command = isCommandLine(argc, argv);
    // A command paints pages at most (reports, labels): it needs fonts, not a screen.
    if (command && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ordavel"));
    instalaTraducaoQt();
    QApplication::setFont(fontePrograma());
    if (command) {
        carregaChaveSenha();
        return runCommandLine(QApplication::arguments().mid(1));
    }

    DM = new TDM;
    carregaChaveSenha();
    recoverInterruptedUpdate(); // an install cut short last time is finished or undone first
    fMain = new TfMain;
    fMain->show();
    fMain->activateWindow(); // the keys go to the program from the start
    const int rc = QApplication::exec();

    // The hosted form goes first, without its close handler.
    fMain->destroyHostedForm();
    delete fMain;
    fMain = nullptr;
    delete DM;
    DM = nullptr;
    sUsuario.clear();
    return rc;
}
