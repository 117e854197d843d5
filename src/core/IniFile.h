#pragma once
// Reader/writer of the Windows ini format. Values are kept verbatim (backslashes are
// not escapes), other keys and sections survive a write, a BOM and CRLF line ends read
// the same as plain LF.
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace ini
{
QString read(const QString &file, const QString &section, const QString &key, const QString &def = {});
// The value, or nothing when the file, the section or the key is missing (an empty value
// is a value).
std::optional<QString> value(const QString &file, const QString &section, const QString &key);
// Every key of a section in file order (names as written, values trimmed); empty when the
// file or the section is missing.
QList<QPair<QString, QString>> section(const QString &file, const QString &section);
// Whether the file exists and can be read.
bool readable(const QString &file);
// Creates the file and the section when missing; throws std::runtime_error when the
// file cannot be written.
void write(const QString &file, const QString &section, const QString &key, const QString &value);
} // namespace ini

// A path as the configuration writes it, usable here: a leading ".\" (the working
// directory) becomes "./"; everything else is kept as written. A relative path is made
// absolute against the working directory of this moment.
QString localPath(const QString &value);
// ".\config.ini" of the working directory at the moment of use.
QString configIniPath();
// Writes section "Config", key "BDados" (used by "Localizar BD").
void gravaBDados(const QString &path);
// Section "Config", key "BDados": the database path; nothing when the file or key is missing.
std::optional<QString> leBDados();
