#pragma once
// The text the publisher signs for an update: the product, the version and the SHA-256
// of the archive, so a signature can be reused neither for other bytes nor for another
// version. Header only, on Qt Core and libsodium alone: the publisher tool builds the
// same text from it without linking the application.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <sodium.h>

namespace updatemanifest
{

// The program's own product name, as the version page's "mxProduct" must give it.
inline const QString productName = QStringLiteral("Ordavel");

// A product or version fit for the manifest and the version page: not empty, at most
// 254 characters, no control character and no double quote.
inline bool isValidField(const QString &text)
{
    if (text.isEmpty() || text.size() > 254)
        return false;
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char('"'))
            return false;
    }
    return true;
}

// "ordavel-update-1\nproduct=P\nversion=V\nsha256=H\n" in UTF-8, H the archive's SHA-256
// as 64 lower-case hex digits. `sha256` is the raw 32-byte digest.
inline QByteArray text(const QString &product, const QString &version, const QByteArray &sha256)
{
    return "ordavel-update-1\nproduct=" + product.toUtf8() + "\nversion=" + version.toUtf8() +
           "\nsha256=" + sha256.toHex() + "\n";
}

// SHA-256 of a file, read in blocks; empty when it cannot be read.
inline QByteArray sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    QByteArray block(64 * 1024, '\0');
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char *>(block.constData()),
                                  static_cast<unsigned long long>(n));
    }
    QByteArray digest(crypto_hash_sha256_BYTES, '\0');
    crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

} // namespace updatemanifest
