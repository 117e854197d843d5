#pragma once
// Checking and unpacking a downloaded update archive. Every failure throws
// std::runtime_error with a message in Portuguese for the user.
#include <QByteArray>
#include <QString>

namespace updatearchive
{

struct Limits {
    qint64 maxTotalBytes = 512LL * 1024 * 1024; // all entries decompressed
    qint64 maxEntries = 10000;
    qint64 maxRatio = 200;                // decompressed : compressed, per entry and overall
    qint64 ratioFloorBytes = 1024 * 1024; // small entries are not held to the ratio
};

// Ed25519 check of `message` against a base64 detached signature and a base64 public
// key. Throws with the reason when the key is missing or malformed, the signature is
// missing or does not match.
void verifySignature(const QByteArray &message, const QString &publicKeyBase64, const QString &signatureBase64);

// Unpacks the ZIP archive at `archivePath` (already verified) into the existing folder
// `folder`, all or nothing (UpdateInstall.h): every entry is checked and unpacked into a
// staging folder first, and only then moved into place, replacing files of the same
// name. An install interrupted earlier is finished or rolled back first. Returns false
// only when a test stopped it after `stopAfterStep` steps, as a killed process would.
bool install(const QString &archivePath, const QString &folder, const Limits &limits = {}, int stopAfterStep = -1);

// The entry name with "\" read as a separator and "." and empty segments dropped;
// empty when the name is absolute, carries a drive or a ".." segment.
QString safeEntryPath(const QString &name);

} // namespace updatearchive
