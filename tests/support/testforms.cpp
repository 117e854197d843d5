/*
 * A small work form that writes its life and the mode messages it gets to one program-wide log,
 * where entries of several forms stand in order.
 */
#include "testforms.h"
#include "ui/funcoes.h"
#include <QLineEdit>
#include <QVBoxLayout>
#include <stdexcept>

QStringList &formLog()
{
    // Entries last until the program ends unless a caller clears them.
    static QStringList log;
    return log;
}

TestForm::TestForm(const QString &caption, bool handles) : handles_(handles)
{
    // Set before the first log call, since each entry starts with the caption.
    setCaption(caption);
    edit = new QLineEdit(this);
    edit->setObjectName("edDESCR");
    auto *l = new QVBoxLayout(this);
    l->addWidget(edit);
    l->addStretch(1);
    log("create");
}

TestForm::~TestForm()
{
    log("destroy");
}

void TestForm::FormCreate()
{
    log("FormCreate");
    if (throwOnCreate)
        throw std::runtime_error("falha ao abrir");
}

void TestForm::FormShow()
{
    log("FormShow");
}
void TestForm::FormClose()
{
    log("FormClose");
}

bool TestForm::handleModo(int wParam, int lParam)
{
    log(QString("modo %1,%2").arg(wParam).arg(lParam));
    if (!handles_)
        return false;
    if (wParam == 2 && requestOnConfirm) {
        log("request");
        // Whatever this call sets off before returning is logged between the two request entries.
        AvisaMain(1);
        log("request returned");
    }
    return true;
}

void TestForm::log(const QString &what) const
{
    formLog() << caption() + ": " + what;
}
