#pragma once
// Reader/writer of the Windows ini format. Values are kept verbatim (backslashes are
// not escapes), other keys and sections survive a write, a BOM and CRLF line ends read
// the same as plain LF.
#include <QString>

namespace ini {
QString read(const QString &file, const QString &section, const QString &key, const QString &def = {});
// Creates the file and the section when missing; throws std::runtime_error when the
// file cannot be written.
void write(const QString &file, const QString &section, const QString &key, const QString &value);
} // namespace ini

// ".\config.ini" of the working directory at the moment of use.
QString configIniPath();
// Writes section "Config", key "BDados" (used by "Localizar BD").
void gravaBDados(const QString &path);
