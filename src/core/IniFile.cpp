/*
 * Reads and edits ini files as lists of lines, so that a write changes one entry and leaves the
 * other lines in place. Each call loads the file again and nothing is cached, so a change on disk
 * is seen at the next read. Reads go from read through value to section, and write searches the
 * lines itself. The functions at the end apply this to config.ini in the working directory, whose
 * path is worked out at each call.
 */
#include "IniFile.h"
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>
#include <stdexcept>

namespace
{

struct IniText {
    QStringList lines;
    bool exists = false;
    bool bom = false;
    QString eol = QStringLiteral("\n");
};

// A BOM (UTF-8, UTF-16, UTF-32) decides the encoding; without one, UTF-8, and a file that
// is not valid UTF-8 is read as Latin-1 (close to what Windows editors write).
IniText load(const QString &file)
{
    IniText t;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    t.exists = true;
    const QByteArray bytes = f.readAll();
    QString text;
    if (const auto enc = QStringConverter::encodingForData(bytes)) {
        t.bom = true;
        QStringDecoder dec(*enc);
        text = dec(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        // Stateless makes a sequence cut off at the end of the data an error; otherwise the
        // decoder would hold it back for more input, and a Latin-1 file ending in an accented
        // letter could pass as UTF-8. hasError() is meaningful only after the conversion above it
        // has run.
        QStringDecoder dec(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        text = dec(bytes);
        if (dec.hasError())
            text = QString::fromLatin1(bytes);
    }
    // One CRLF anywhere makes the whole file CRLF when it is written back.
    if (text.contains(QLatin1String("\r\n")))
        t.eol = QStringLiteral("\r\n");
    t.lines = text.split(QLatin1Char('\n'));
    for (QString &l : t.lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    if (!t.lines.isEmpty() && t.lines.last().isEmpty())
        t.lines.removeLast(); // the final line end
    return t;
}

// "[name]" -> name; otherwise a null string.
QString sectionOf(const QString &line)
{
    const QString s = line.trimmed();
    if (s.size() >= 2 && s.startsWith(QLatin1Char('[')) && s.endsWith(QLatin1Char(']')))
        return s.mid(1, s.size() - 2).trimmed();
    return {};
}

bool isComment(const QString &line)
{
    const QString s = line.trimmed();
    return s.startsWith(QLatin1Char(';')) || s.startsWith(QLatin1Char('#'));
}

// Names compare without letter case, as Windows does; values are kept as written apart
// from the blanks around them.
bool keyOf(const QString &line, const QString &key, QString *value)
{
    if (isComment(line))
        return false;
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
        return false;
    if (value)
        *value = line.mid(eq + 1).trimmed();
    return true;
}

} // namespace

namespace ini
{

// Sections that repeat a name are merged in file order and repeated keys are all returned; the
// caller decides which one counts.
QList<QPair<QString, QString>> section(const QString &file, const QString &section)
{
    QList<QPair<QString, QString>> out;
    const IniText t = load(file);
    bool inSection = false;
    for (const QString &line : t.lines) {
        const QString sec = sectionOf(line);
        if (!sec.isNull()) {
            inSection = sec.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (inSection && eq > 0 && !isComment(line))
            out.append({line.left(eq).trimmed(), line.mid(eq + 1).trimmed()});
    }
    return out;
}

std::optional<QString> value(const QString &file, const QString &section, const QString &key)
{
    // The parameter section hides the function of that name, hence the ini:: prefix. The first
    // match wins when a key is repeated.
    for (const auto &[k, v] : ini::section(file, section))
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    return std::nullopt;
}

bool readable(const QString &file)
{
    QFile f(file);
    return !file.isEmpty() && f.open(QIODevice::ReadOnly);
}

QString read(const QString &file, const QString &section, const QString &key, const QString &def)
{
    return value(file, section, key).value_or(def);
}

// Changes the first matching key of the first matching section, or adds the key to that section,
// so value() finds the new text before any later duplicate. A missing file loads as no lines and
// gets both section and key.
void write(const QString &file, const QString &section, const QString &key, const QString &value)
{
    IniText t = load(file);
    const QString entry = key + QLatin1Char('=') + value;
    int sectionStart = -1, sectionEnd = -1, keyLine = -1;
    for (int i = 0; i < t.lines.size(); ++i) {
        const QString sec = sectionOf(t.lines.at(i));
        if (!sec.isNull()) {
            // Tested before the start is set, so a section's own header does not also end it.
            if (sectionStart >= 0 && sectionEnd < 0)
                sectionEnd = i;
            if (sectionStart < 0 && sec.compare(section, Qt::CaseInsensitive) == 0)
                sectionStart = i;
            continue;
        }
        if (sectionStart >= 0 && sectionEnd < 0 && keyLine < 0 && keyOf(t.lines.at(i), key, nullptr))
            keyLine = i;
    }
    if (keyLine >= 0) {
        // Keep the key as it was spelled in the file.
        const QString &old = t.lines.at(keyLine);
        t.lines[keyLine] = old.left(old.indexOf(QLatin1Char('='))).trimmed() + QLatin1Char('=') + value;
    } else if (sectionStart >= 0) {
        // For "[A]", "x=1", "", "[B]" the section ends at index 3; the blank line moves the
        // insertion point to 2, right after "x=1". It stops just below the header when the section
        // holds only blanks.
        int at = sectionEnd < 0 ? int(t.lines.size()) : sectionEnd;
        while (at - 1 > sectionStart && t.lines.at(at - 1).trimmed().isEmpty())
            --at; // before the blank lines that separate sections
        t.lines.insert(at, entry);
    } else {
        if (!t.lines.isEmpty() && !t.lines.last().trimmed().isEmpty())
            t.lines << QString();
        t.lines << QLatin1Char('[') + section + QLatin1Char(']') << entry;
    }

    // QSaveFile writes to a temporary file and replaces the real one only in commit(), so a failed
    // write leaves the old contents whole.
    QSaveFile f(file);
    // The output is UTF-8 whatever encoding was read, so a file that had a UTF-16 mark gets the
    // UTF-8 one.
    QByteArray out = t.bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    out += (t.lines.join(t.eol) + t.eol).toUtf8();
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw std::runtime_error(
            QStringLiteral("Não foi possível gravar o arquivo \"%1\": %2").arg(file, f.errorString()).toStdString());
}

} // namespace ini

QString localPath(const QString &value)
{
    QString p = value;
    if (p.startsWith(QLatin1String(".\\")))
        p = QStringLiteral("./") + p.mid(2);
    return QDir::current().absoluteFilePath(p);
}

QString configIniPath()
{
    return QDir::current().filePath(QStringLiteral("config.ini"));
}

void gravaBDados(const QString &path)
{
    ini::write(configIniPath(), QStringLiteral("Config"), QStringLiteral("BDados"), path);
}

std::optional<QString> leBDados()
{
    return ini::value(configIniPath(), QStringLiteral("Config"), QStringLiteral("BDados"));
}
