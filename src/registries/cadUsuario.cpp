/*
 * Builds the form that edits users and saves them through RecordForm. The constructor makes the
 * edits, the grid and the column rules, in that order, because the rules hold pointers to the
 * edits. The password goes one way: its text is hashed when the columns are written, and loading a
 * row only empties the edit. Valida() adds a length test ahead of the base class's own checks.
 */
#include "cadUsuario.h"
#include "ui/funcoes.h"
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QValidator>

namespace
{
// Turns every letter to upper case as it is typed or pasted.
class UpperValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        // The text is rewritten in place and accepted, so "ana" becomes "ANA" and no input is
        // refused.
        input = input.toUpper();
        return Acceptable;
    }
};
} // namespace

TfcadUsuario::TfcadUsuario(QWidget *parent) : RecordForm("Cadastro de Usuários", "select * from tbUsuario", parent)
{
    edDESCR = makeEdit("edDESCR", "(Nome do Usuário)", 50);
    makeIdEdit();
    edCDUSU = makeEdit("edCDUSU", "(Login)", 8);
    edCDUSU->setValidator(new UpperValidator(edCDUSU));
    edPASS = makeEdit("edPASS", {}, 8);
    edPASS->setEchoMode(QLineEdit::Password);
    Label1 = makeLabel("Label1", "Nome Completo:", edDESCR);
    Label5 = makeLabel("Label5", "Ident.:", edID);
    Label2 = makeLabel("Label2", "Usuário:", edCDUSU);
    Label3 = makeLabel("Label3", "Senha:", edPASS);
    // Both short edits take the width of ten capital W in the edit's own font, so they follow the
    // font in use.
    const int shortWidth = edCDUSU->fontMetrics().horizontalAdvance(QString(10, QChar('W')));
    edCDUSU->setFixedWidth(shortWidth);
    edPASS->setFixedWidth(shortWidth);

    QGridLayout *g = editArea();
    g->addWidget(Label1, 0, 0);
    g->addWidget(edDESCR, 0, 1);
    g->addWidget(Label5, 0, 2);
    g->addWidget(edID, 0, 3);
    g->addWidget(Label2, 1, 0);
    g->addWidget(edCDUSU, 1, 1, Qt::AlignLeft);
    g->addWidget(Label3, 2, 0);
    g->addWidget(edPASS, 2, 1, Qt::AlignLeft);
    g->setColumnStretch(1, 1);

    // The password hash is never shown, nor exported with the grid.
    makeGrid(QList<ColumnSpec>{gridColumn("id", "Ident."), gridColumn("descr", "Nome Completo", 300),
                               gridColumn("cd_usu", "Usuário"), hiddenColumn("pass")} +
             auditColumns());

    configure({
        .recordName = "Usuário",
        .codeColumn = "cd_usu",
        .codeEdit = edCDUSU,
        .required = {{.widget = edDESCR, .label = "Nome"}},
        .write = {{.column = "descr", .widget = edDESCR},
                  {.column = "cd_usu", .widget = edCDUSU},
                  {.column = "pass", .widget = edPASS, .read = [this] { return QVariant(hashSenha(edPASS->text())); }}},
        // The stored password is never shown: loading a user empties the password edit.
        .load = {{.column = "descr", .widget = edDESCR},
                 {.column = "cd_usu", .widget = edCDUSU},
                 {.column = "pass", .widget = edPASS, .load = [this](const QVariant &) { edPASS->clear(); }}},
        .clear = {edDESCR, edCDUSU, edPASS, edID},
        .focus = edDESCR,
    });
    bindEnter(edPASS);
    setTabOrder(edDESCR, edCDUSU);
    setTabOrder(edCDUSU, edPASS);
    setTabOrder(edPASS, gdRec);
}

void TfcadUsuario::FormShow()
{
    edDESCR->setFocus();
    Limpa();
}

// Because loading a user empties the password edit, an alteration fails here until a password is
// typed again. Three characters are refused and four pass; only then do the base checks run.
bool TfcadUsuario::Valida()
{
    // The password is tested first, and not when deleting.
    if (nModo != 3 && edPASS->text().size() < 4) {
        Aviso("Senha precisa ter 4 dígitos ou mais.");
        edPASS->setFocus();
        return false;
    }
    return RecordForm::Valida();
}
