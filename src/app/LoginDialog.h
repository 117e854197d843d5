#pragma once
// The login asked at start when the database has active users.
#include <QDialog>
#include <optional>

class LoginCheck;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(LoginCheck &check, QWidget *parent = nullptr);
    // The login accepted, as stored.
    QString login() const;

private:
    void tryLogin();
    void showWait();

    LoginCheck &check_;
    QLineEdit *edLogin;
    QLineEdit *edSenha;
    QLabel *lbAviso;
    QPushButton *btEntrar;
    QTimer *waitTimer_;
};

// When the open database has an active user, asks login and password until they match or
// the user cancels; on success sUsuario is that login. Returns false when cancelled (the
// program then ends). Without an open database or an active user it returns true at once.
bool pedeLogin();

// The server's password, masked, when libpq found none: nothing when the user cancels.
std::optional<QString> pedeSenhaServidor(const QString &uri);
