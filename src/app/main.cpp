// Program entry: the data module first, then the main window; the event loop until the
// main window closes; then a hosted form, the main window and the data module, in that
// order. No command-line argument is read.
#include "Startup.h"
#include "common/funcoes.h"
#include "data/DtMod.h"
#include "fMain.h"
#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ordavel"));
    instalaTraducaoQt();
    QApplication::setFont(fontePrograma());

    DM = new TDM;
    carregaChaveSenha();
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
