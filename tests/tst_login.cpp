// The login asked at start: who must log in, how a stored password is checked (and an old
// one upgraded), the wait after repeated wrong tries, and the dialog the program shows.
#include "app/LoginDialog.h"
#include "core/Estado.h"
#include "core/Senha.h"
#include "data/DtMod.h"
#include "data/LoginCheck.h"
#include "support/testenv.h"
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

// Drives the login rules at two levels: LoginCheck directly, with an injected clock, and the
// dialog through simulated typing. Each test function, and each data row, gets a new TestEnv from
// init(), fills tbUsuario through addUser() and reads the stored password back with storedPass().
// Time moves only when a test changes the now member, so waits are tested without sleeping. The
// start-up tests call pedeLogin() and check its return value together with the global sUsuario.
class TstLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    qint64 now = 0; // the injected clock, in ms

    // The lambda captures this and reads the member at each call, so a LoginCheck built earlier
    // sees later changes to now. It must not outlive the test object.
    LoginCheck::Clock clock()
    {
        return [this] { return now; };
    }
    // Leaving out ativo passes an invalid QVariant, the same value the NULL row of required_data()
    // uses. The password goes in exactly as given, so the caller hashes or encodes it first.
    void addUser(const QString &login, const QVariant &pass, const QVariant &ativo = {})
    {
        DM->DBCON.exec("insert into tbUsuario (descr, cd_usu, pass, ativo) values (?, ?, ?, ?)",
                       {QVariant("Usuário " + login), login, pass, ativo});
    }
    // Reads the column straight from the table, so the tests see what was really written and not
    // what LoginCheck reports.
    QString storedPass(const QString &login) const
    {
        return env->scalar(QString("select pass from tbUsuario where cd_usu = '%1'").arg(login)).toString();
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        sUsuario.clear(); // as the program starts
        // Set back for every data row; a clock advanced by one test would otherwise leak into the
        // next.
        now = 1000;
        // A key other than the built-in one: the old encoding must use the configured key.
        setPasswordKey("Zx9!Ab");
    }
    void cleanup()
    {
        // The environment is a member that outlives the single test, so it is dropped here. The
        // password key and sUsuario are global and have to be put back by hand.
        env.reset();
        setPasswordKey(defaultPasswordKey());
        sUsuario.clear();
    }

    void required_data()
    {
        QTest::addColumn<QVariantList>("ativos"); // one user per value
        QTest::addColumn<bool>("required");
        // With no user at all nobody could log in, so no login is asked.
        QTest::newRow("no user") << QVariantList{} << false;
        QTest::newRow("only inactive") << QVariantList{1, 1} << false;
        QTest::newRow("ativo NULL, as the form leaves it") << QVariantList{QVariant()} << true;
        // One user with ativo 1 and one with 0: a single active user is enough to require the
        // login.
        QTest::newRow("ativo 0") << QVariantList{1, 0} << true;
    }
    void required()
    {
        QFETCH(QVariantList, ativos);
        QFETCH(bool, required);
        int n = 0;
        // Users are numbered from the pre-incremented n, so the list {1, 0} gives U1 with ativo 1
        // and U2 with ativo 0.
        for (const QVariant &a : ativos)
            addUser(QString("U%1").arg(++n), hashSenha("segredo"), a);
        QCOMPARE(LoginCheck(DM->DBCON, clock()).required(), required);
    }

    void check_data()
    {
        QTest::addColumn<QString>("stored"); // argon2id | cripto | a literal stored value
        QTest::addColumn<QVariant>("ativo");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        // False means more than "not a hash": the column must then still hold exactly the value it
        // had before the try.
        QTest::addColumn<bool>("upgraded"); // pass now an Argon2id hash of the typed password
        QTest::newRow("argon2id, right") << "argon2id" << QVariant() << "MARIA"
                                         << "segredo" << true << true;
        QTest::newRow("argon2id, wrong") << "argon2id" << QVariant() << "MARIA"
                                         << "Segredo" << false << false;
        QTest::newRow("argon2id, ativo 0") << "argon2id" << QVariant(0) << "MARIA"
                                           << "segredo" << true << true;
        QTest::newRow("login typed in lower case") << "argon2id" << QVariant() << "maria"
                                                   << "segredo" << true << true;
        QTest::newRow("unknown login") << "argon2id" << QVariant() << "JOSE"
                                       << "segredo" << false << false;
        QTest::newRow("inactive user") << "argon2id" << QVariant(1) << "MARIA"
                                       << "segredo" << false << false;
        QTest::newRow("old encoding, right: upgraded") << "cripto" << QVariant() << "MARIA"
                                                       << "segredo" << true << true;
        QTest::newRow("old encoding, wrong: kept") << "cripto" << QVariant() << "MARIA"
                                                   << "segredx" << false << false;
        QTest::newRow("old encoding, inactive: kept") << "cripto" << QVariant(1) << "MARIA"
                                                      << "segredo" << false << false;
        QTest::newRow("neither: plain text") << "segredo" << QVariant() << "MARIA"
                                             << "segredo" << false << false;
        QTest::newRow("neither: empty") << "" << QVariant() << "MARIA"
                                        << "" << false << false;
        // The prefix differs from the accepted $argon2id$ by one letter, so a looser prefix test
        // would take this value for a current hash.
        QTest::newRow("neither: argon2i") << "$argon2i$v=19$m=4096,t=3,p=1$c2FsdA$aGFzaA" << QVariant() << "MARIA"
                                          << "segredo" << false << false;
    }
    void check()
    {
        QFETCH(QString, stored);
        QFETCH(QVariant, ativo);
        QFETCH(QString, login);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        QFETCH(bool, upgraded);
        // The words argon2id and cripto are turned into real values here and not in check_data(),
        // because Qt Test runs the data function before init() sets the key that Cripto() works
        // with.
        QString value = stored;
        if (stored == "argon2id")
            value = hashSenha("segredo");
        else if (stored == "cripto")
            value = Cripto("segredo", false);
        // A second user with another password, inserted first, so a lookup that ignored the login
        // would compare against the wrong row.
        addUser("OUTRO", hashSenha("outra"));
        addUser("MARIA", value, ativo);

        LoginCheck c(DM->DBCON, clock());
        QCOMPARE(c.check(login, typed) == LoginCheck::Result::Accepted, accepted);
        // The login reported is the stored spelling: typing "maria" still gives "MARIA".
        if (accepted)
            QCOMPARE(c.login(), QString("MARIA"));
        // This local hides the clock member of the same name until the end of the function.
        const QString now = storedPass("MARIA");
        if (upgraded) {
            QVERIFY(now.startsWith("$argon2id$"));
            QVERIFY(confereSenha(now, typed));
        } else {
            QCOMPARE(now, value);
        }
        // The upgraded hash is what the next start checks.
        if (stored == "cripto" && accepted)
            QCOMPARE(LoginCheck(DM->DBCON, clock()).check(login, typed), LoginCheck::Result::Accepted);
    }

    void waitAfterFiveTries()
    {
        addUser("MARIA", hashSenha("segredo"));
        LoginCheck c(DM->DBCON, clock());
        // Four wrong tries cost nothing; the fifth, after the loop, starts the wait.
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(c.check("MARIA", "errada"), LoginCheck::Result::Refused);
            QCOMPARE(c.remainingWait(), 0);
        }
        QCOMPARE(c.check("MARIA", "errada"), LoginCheck::Result::Refused);
        QCOMPARE(c.remainingWait(), LoginCheck::waitMs);
        // During the wait even the right password is not checked.
        now += LoginCheck::waitMs - 1;
        // One millisecond before the end the wait still holds, which fixes the boundary: it ends
        // when exactly waitMs have passed.
        QCOMPARE(c.remainingWait(), 1);
        QCOMPARE(c.check("MARIA", "segredo"), LoginCheck::Result::Waiting);
        now += 1;
        // Still wrong after the wait: one try per wait from now on.
        QCOMPARE(c.check("MARIA", "errada"), LoginCheck::Result::Refused);
        // The count was not cleared when the wait ran out, so the single wrong try above has
        // already started a new wait.
        QCOMPARE(c.check("MARIA", "segredo"), LoginCheck::Result::Waiting);
        now += LoginCheck::waitMs;
        QCOMPARE(c.check("MARIA", "segredo"), LoginCheck::Result::Accepted);
        // A success starts the count again.
        QCOMPARE(c.check("MARIA", "errada"), LoginCheck::Result::Refused);
        // Had the count survived the success, this one wrong try would have started another wait.
        QCOMPARE(c.remainingWait(), 0);
    }

    void dialogShowsTheWait()
    {
        addUser("MARIA", hashSenha("segredo"));
        LoginCheck c(DM->DBCON, clock());
        LoginDialog d(c);
        // Shown without exec(), so the test keeps control and can send keys and move the clock
        // between checks.
        d.show();
        auto *login = d.findChild<QLineEdit *>("edLogin");
        auto *senha = d.findChild<QLineEdit *>("edSenha");
        auto *entrar = d.findChild<QPushButton *>("btEntrar");
        auto *aviso = d.findChild<QLabel *>("lbAviso");
        QCOMPARE(senha->echoMode(), QLineEdit::Password);
        QTest::keyClicks(login, "maria");
        QCOMPARE(login->text(), QString("MARIA"));
        // The loop never empties the password field itself. The tries, and the right password
        // further down, depend on the dialog not keeping the refused text.
        for (int i = 0; i < 5; ++i) {
            QTest::keyClicks(senha, "errada");
            QTest::keyClick(senha, Qt::Key_Return);
        }
        QVERIFY(!entrar->isEnabled());
        QCOMPARE(aviso->text(), QString("Muitas tentativas incorretas. Aguarde 30 segundos para tentar novamente."));
        // Of 30000 ms, 17500 are left, and the label rounds up to 18 seconds. The QTRY macro lets
        // events run until the dialog has refreshed its text.
        now += 12500;
        QTRY_COMPARE(aviso->text(),
                     QString("Muitas tentativas incorretas. Aguarde 18 segundos para tentar novamente."));
        // 12500 + 17500 makes the full 30000 ms, so the button must come back without any user
        // action.
        now += 17500;
        QTRY_VERIFY(entrar->isEnabled());
        QTest::keyClicks(senha, "segredo");
        QTest::keyClick(senha, Qt::Key_Return);
        QCOMPARE(d.result(), int(QDialog::Accepted));
    }

    // The start-up call: a wrong password, then the right one; the login becomes the user
    // written to the audit columns.
    void startUpLogin()
    {
        addUser("MARIA", Cripto("segredo", false));
        QStringList avisos;
        // Queued before pedeLogin(), which blocks in the dialog's own event loop; the timer fires
        // inside that loop. Capturing by reference works because this function is still on the
        // stack then.
        QTimer::singleShot(0, [&] {
            auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(d);
            auto *senha = d->findChild<QLineEdit *>("edSenha");
            QTest::keyClicks(d->findChild<QLineEdit *>("edLogin"), "MARIA");
            QTest::keyClicks(senha, "1234");
            QTest::keyClick(senha, Qt::Key_Return);
            // Collected here and compared after pedeLogin() returns, so a lambda that stopped
            // early shows up as an empty list.
            avisos << d->findChild<QLabel *>("lbAviso")->text();
            QVERIFY(d->isVisible());
            QTest::keyClicks(senha, "segredo");
            QTest::keyClick(senha, Qt::Key_Return);
        });
        QVERIFY(pedeLogin());
        QCOMPARE(avisos, QStringList{"Usuário ou senha incorretos."});
        QCOMPARE(sUsuario, QString("MARIA"));
        // The user was stored in the old encoding, so the upgrade must also happen on the start-up
        // path.
        QVERIFY(storedPass("MARIA").startsWith("$argon2id$"));
    }

    void startUpCancelled()
    {
        addUser("MARIA", hashSenha("segredo"));
        QTimer::singleShot(0, [] {
            auto *d = QApplication::activeModalWidget();
            QVERIFY(d);
            // Escape rejects a QDialog, which pedeLogin() reports as false, leaving no user set.
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(!pedeLogin());
        QVERIFY(sUsuario.isEmpty());
    }

    void noActiveUserNoDialog()
    {
        // The only user is inactive, so pedeLogin() must return true at once. No timer is queued
        // to answer a dialog: one that opened would block the test.
        addUser("MARIA", hashSenha("segredo"), 1);
        QVERIFY(pedeLogin());
        QVERIFY(sUsuario.isEmpty());
    }
};

// Creates the QApplication the widgets need and runs the slots. The moc include after it is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TstLogin)
#include "tst_login.moc"
