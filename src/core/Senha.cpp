/*
 * Encodes passwords in two ways: a reversible scramble written as hexadecimal, and a salted hash
 * that can only be checked. Cripto calls Embaralha in both directions, because a second XOR with
 * the same key restores the text. The key is shared state, so a text must be decoded under the key
 * that encoded it; the hashes do not use it.
 */
#include "Senha.h"
#include <sodium.h>
#include <stdexcept>

namespace
{

// Must stay above key, which is initialised from it: variables in one file are set up in order.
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

void setPasswordKey(const QString &k)
{
    // Every stored password depends on the key; one outside six 7-bit characters would
    // break the two-digits-per-character encoding, so it is not taken.
    bool ok = k.size() == 6;
    for (QChar c : k)
        ok = ok && c.unicode() < 0x80;
    key = ok ? k : builtInKey;
}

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

// Encoding prepends each pair, so the first character ends up last: codes 05, 2C become "2C05".
// Decoding prepends as well, which puts them back in order before the XOR is undone.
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
    // Runs sodium_init() once, at the first hash or check; a failure is remembered, so later calls
    // throw too.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("Não foi possível iniciar a biblioteca de senhas.");
}
} // namespace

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
    // STRBYTES counts the terminating zero, so a valid hash is shorter than that; longer text is
    // refused before the library sees it.
    if (h.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), pw.size()) == 0;
}
