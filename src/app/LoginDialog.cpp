/*
 * Asks for the user's login and carries the accepted name into sUsuario. The dialog handles only
 * the widgets: LoginCheck judges each try and tells how long the next one must wait, and tryLogin
 * and showWait turn that into a message, a disabled button or an accepted dialog. pedeLogin first
 * asks the check whether a login is required at all. pedeSenhaServidor stands apart: it prompts
 * for the database server's password and returns it to the caller.
 */
#include "LoginDialog.h"
#include "core/Estado.h"
#include "data/DtMod.h"
#include "data/LoginCheck.h"
#include "ui/funcoes.h"
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

LoginDialog::LoginDialog(LoginCheck &check, QWidget *parent) : QDialog(parent), check_(check)
{
    setObjectName(QStringLiteral("fLogin"));
    setWindowTitle(QStringLiteral("Ordavel - Acesso"));

    edLogin = new QLineEdit(this);
    edLogin->setObjectName(QStringLiteral("edLogin"));
    edLogin->setMaxLength(8);
    edLogin->setPlaceholderText(QStringLiteral("(Login)"));
    // Logins are kept in upper case, as the users form writes them.
    connect(edLogin, &QLineEdit::textEdited, this, [this](const QString &t) {
        // setText moves the cursor to the end, so a letter typed in the middle would throw the
        // user out of place without this. It does not emit textEdited, so the handler does not
        // call itself.
        const int pos = edLogin->cursorPosition();
        edLogin->setText(t.toUpper());
        edLogin->setCursorPosition(pos);
    });
    edSenha = new QLineEdit(this);
    edSenha->setObjectName(QStringLiteral("edSenha"));
    edSenha->setEchoMode(QLineEdit::Password);

    lbAviso = new QLabel(this);
    lbAviso->setObjectName(QStringLiteral("lbAviso"));
    lbAviso->setWordWrap(true);

    auto *buttons = new QDialogButtonBox(this);
    btEntrar = buttons->addButton(QStringLiteral("Entrar"), QDialogButtonBox::AcceptRole);
    btEntrar->setObjectName(QStringLiteral("btEntrar"));
    btEntrar->setDefault(true);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btCancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &LoginDialog::tryLogin);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Usuário:"), edLogin);
    form->addRow(QStringLiteral("Senha:"), edSenha);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(lbAviso);
    layout->addWidget(buttons);
    setMinimumWidth(300);

    waitTimer_ = new QTimer(this);
    // Four ticks a second keep the countdown close to the real time. The timer is started by
    // showWait, when there is a wait to show.
    waitTimer_->setInterval(250);
    connect(waitTimer_, &QTimer::timeout, this, &LoginDialog::showWait);
    edLogin->setFocus();
}

QString LoginDialog::login() const
{
    return check_.login();
}

void LoginDialog::tryLogin()
{
    LoginCheck::Result r = LoginCheck::Result::Refused;
    try {
        r = check_.check(edLogin->text(), edSenha->text());
    } catch (const std::exception &e) {
        // A check that failed is not a refused password: the dialog stays open with both fields as
        // typed.
        MostraErro(QString::fromUtf8(e.what()));
        return;
    }
    switch (r) {
    case LoginCheck::Result::Accepted:
        accept();
        return;
    case LoginCheck::Result::Refused:
        lbAviso->setText(QStringLiteral("Usuário ou senha incorretos."));
        edSenha->clear();
        edSenha->setFocus();
        break;
    case LoginCheck::Result::Waiting:
        break;
    }
    // A refusal passes through here too, since it may have begun a wait, whose message then
    // replaces the one above. With no wait the button is still enabled and the refusal stays on
    // screen.
    showWait();
}

void LoginDialog::showWait()
{
    const qint64 ms = check_.remainingWait();
    if (ms <= 0) {
        waitTimer_->stop();
        // A disabled button means that a wait has just ended; otherwise the label is left alone.
        if (!btEntrar->isEnabled()) {
            btEntrar->setEnabled(true);
            lbAviso->setText(QStringLiteral("Tente novamente."));
            edSenha->setFocus();
        }
        return;
    }
    // Five wrong tries in a row: the next one waits, and the user sees for how long.
    btEntrar->setEnabled(false);
    // Rounded up to whole seconds: 1 ms shows as 1 and 29001 ms as 30, so 0 is not shown while the
    // button is still disabled.
    lbAviso->setText(QStringLiteral("Muitas tentativas incorretas. Aguarde %1 segundos para tentar novamente.")
                         .arg((ms + 999) / 1000));
    if (!waitTimer_->isActive())
        waitTimer_->start();
}

bool pedeLogin()
{
    if (!DM || !DM->DBCON.isOpen())
        return true;
    LoginCheck check(DM->DBCON);
    try {
        if (!check.required())
            return true;
    } catch (const std::exception &e) {
        // When it cannot be found out whether a login is required, the answer is no entry.
        MostraErro(QString::fromUtf8(e.what()));
        return false;
    }
    LoginDialog dialog(check);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Set only after an accepted login, with the name the check holds. comandoRelatorio reads the
    // same variable.
    sUsuario = dialog.login();
    return true;
}

std::optional<QString> pedeSenhaServidor(const QString &uri)
{
    bool ok = false;
    const QString senha = QInputDialog::getText(nullptr, QStringLiteral("Ordavel"),
                                                QStringLiteral("Senha do banco de dados no servidor\n%1:").arg(uri),
                                                QLineEdit::Password, QString(), &ok);
    // Cancelling gives nullopt, while an empty password confirmed with OK is returned as an empty
    // text; the caller can tell them apart.
    if (!ok)
        return std::nullopt;
    return senha;
}
