/*
 * Gathers what the forms share: the current record mode and user, message boxes, the link to the
 * main window and the password encodings. One replaceable presenter shows the boxes, and a
 * widget-based one serves until another is set. Aviso, AvisoCampo and Confirma reach it through
 * Mensagem, which first clears the wait cursors. guarded runs a handler and turns what it throws
 * into an error box. Cripto wraps Embaralha in hexadecimal and can be undone, while hashSenha is
 * one-way and is checked with confereSenha.
 */
#include "funcoes.h"
#include "wmmodo.h"
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <sodium.h>
#include <stdexcept>

int nModo = 0;
QString sUsuario;

QString aModo(int mode)
{
    switch (mode) {
    case 1:
        return QStringLiteral("Inclusão");
    case 2:
        return QStringLiteral("Alteração");
    case 3:
        return QStringLiteral("Exclusão");
    default:
        return {};
    }
}

// ---------------------------------------------------------------- dialogs

namespace
{

class WidgetPresenter : public DialogPresenter
{
public:
    int message(const QString &text, const QString &caption, int flags) override
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The second hexadecimal digit of flags picks the icon and the lowest one the buttons, so
        // the two are masked apart; an icon value not listed leaves the box without one.
        switch (flags & 0xF0) {
        case MB_ICONERROR:
            icon = QMessageBox::Critical;
            break;
        case MB_ICONQUESTION:
            icon = QMessageBox::Question;
            break;
        case MB_ICONEXCLAMATION:
            icon = QMessageBox::Warning;
            break;
        case MB_ICONINFORMATION:
            icon = QMessageBox::Information;
            break;
        }
        const bool yesNo = (flags & 0x0F) == MB_YESNO;
        QWidget *parent = dialogParent();
        QMessageBox box(icon, caption, text, yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, parent);
        box.setWindowModality(Qt::ApplicationModal);
        const int r = box.exec();
        // Hand the keyboard back (without a window manager nobody else does), so F1-F4 go on working.
        if (parent)
            parent->activateWindow();
        if (!yesNo)
            return IDOK;
        // Anything but Yes counts as No, so dismissing the box without a choice does not confirm.
        return r == QMessageBox::Yes ? IDYES : IDNO;
    }

    QString openFile(const QString &caption, const QString &filter) override
    {
        // The filter's own mask is not repeated in the list: it reads "Base de Dados *.db".
        return QFileDialog::getOpenFileName(dialogParent(), caption, QString(), filter, nullptr,
                                            QFileDialog::HideNameFilterDetails);
    }

private:
    // activeWindow() is null while no window of the application has the focus; the main window
    // then stands in, and until that is set the dialog has no parent.
    static QWidget *dialogParent()
    {
        if (QWidget *w = QApplication::activeWindow())
            return w;
        return mainWindow();
    }
};

WidgetPresenter defaultPresenter;
// Not owned: whoever sets a presenter keeps it alive until it is replaced or reset with null.
DialogPresenter *currentPresenter = nullptr;
// QPointer turns null when the window is destroyed, so mainWindow() then gives null and not a
// dangling pointer.
QPointer<QWidget> mainWin;

} // namespace

DialogPresenter &presenter()
{
    return currentPresenter ? *currentPresenter : defaultPresenter;
}

void setPresenter(DialogPresenter *p)
{
    currentPresenter = p;
}

int Mensagem(const QString &text, const QString &caption, int flags)
{
    // A box must never show the wait cursor, however many were pushed.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    return presenter().message(text, caption, flags);
}

int Aviso(const QString &text)
{
    return Mensagem(text, QStringLiteral("Atenção"), MB_ICONEXCLAMATION | MB_OK);
}

void AvisoCampo(const QString &label)
{
    Aviso(QStringLiteral("Você deve preencher o campo \"%1\" corretamente.").arg(label));
}

bool Confirma(const QString &text, const QString &caption)
{
    return Mensagem(text, caption, MB_ICONQUESTION | MB_YESNO) == IDYES;
}

void MensagemSimples(const QString &text)
{
    presenter().message(text, QStringLiteral("Ordavel"), MB_OK);
}

void MostraErro(const QString &text)
{
    presenter().message(text, QStringLiteral("Ordavel"), MB_ICONERROR);
}

// The messages built with toStdString() are UTF-8, so they must be read back as UTF-8 to keep
// their accents.
QString errorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

// Qt does not support exceptions that leave an event handler, so they have to stop here: a
// std::exception shows its own text, anything else a fixed one.
void guarded(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        MostraErro(errorText(e));
    } catch (...) {
        MostraErro(QStringLiteral("Erro desconhecido."));
    }
}

// ---------------------------------------------------------------- main window

void AvisaMain(int mode)
{
    sendModo(mainWin.data(), 1, mode);
}

void setMainWindow(QWidget *w)
{
    mainWin = w;
}

QWidget *mainWindow()
{
    return mainWin.data();
}

// ---------------------------------------------------------------- password encoding

namespace
{

const QString builtInKey = QStringLiteral("Kq7#Vd");
QString key = builtInKey;

int hexDigit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

} // namespace

QString passwordKey()
{
    return key;
}

QString defaultPasswordKey()
{
    return builtInKey;
}

// Six is also the cycle length with which Embaralha indexes the key, so a shorter one would be
// read past its end. A refused key brings back the built-in one, not the previous one.
void setPasswordKey(const QString &k)
{
    // Every stored password depends on the key; one outside six 7-bit characters would
    // break the two-digits-per-character encoding, so it is not taken.
    bool ok = k.size() == 6;
    for (QChar c : k)
        ok = ok && c.unicode() < 0x80;
    key = ok ? k : builtInKey;
}

// XOR is its own inverse, so the same call scrambles and restores: 'A' (0x41) with a key character
// 0x78 gives 0x39, and 0x39 with 0x78 gives 0x41 again. The key repeats every six characters.
QString Embaralha(const QString &text)
{
    // The length is kept in 8 bits: texts longer than 255 characters wrap around.
    const int n = text.size() & 0xFF;
    QString out;
    out.reserve(n);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        out.append(QChar(ushort(text.at(i).unicode() ^ key.at(k).unicode())));
        k = (k + 1) % 6;
    }
    return out;
}

// Both directions reverse the order by prepending: the scrambled codes 0A, 1F are written "1F0A",
// and decoding reads 1F first, then puts 0A before it. An odd length returns a marker,
// "***LGT3***" for three digits, while a bad digit throws.
QString Cripto(const QString &text, bool decode)
{
    if (text.isEmpty())
        return {};
    if (!decode) {
        const QString s = Embaralha(text);
        QString h;
        for (QChar c : s)
            h.prepend(QString::number(c.unicode(), 16).toUpper().rightJustified(2, QLatin1Char('0')));
        return h;
    }
    const qsizetype len = text.size();
    if (len % 2 != 0)
        return QStringLiteral("***LGT%1***").arg(len);
    QString t;
    t.reserve(len / 2);
    for (qsizetype j = 0; j < len; j += 2) {
        const int hi = hexDigit(text.at(j));
        const int lo = hexDigit(text.at(j + 1));
        if (hi < 0 || lo < 0)
            throw std::runtime_error(
                QStringLiteral("'%1' não é um valor hexadecimal válido.").arg(text.mid(j, 2)).toStdString());
        t.prepend(QChar(ushort(hi * 16 + lo)));
    }
    return Embaralha(t);
}

namespace
{
void iniciaSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("Não foi possível iniciar a biblioteca de senhas.");
}
} // namespace

// libsodium draws a new salt at each call, so one password gives different strings; compare
// through confereSenha, not with ==.
QString hashSenha(const QString &password)
{
    iniciaSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.constData(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("Memória insuficiente para calcular a senha.");
    return QString::fromLatin1(out);
}

bool confereSenha(const QString &hash, const QString &password)
{
    iniciaSodium();
    const QByteArray h = hash.toLatin1();
    if (h.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), pw.size()) == 0;
}
