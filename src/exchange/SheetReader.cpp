/*
 * Turns a spreadsheet file's bytes into rows of cells, each row with its line number. The file
 * path entry checks the size, loads the whole file and picks the parser by extension; the CSV
 * parser decodes the bytes, guesses the separator from the first line, then walks the text once, a
 * character at a time. Failure is a false result with the reason in *error.
 */
#include "SheetReader.h"
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace exchange
{

QString decodeText(const QByteArray &data)
{
    QByteArrayView bytes(data);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Stateless makes a sequence cut off at the end of the data count as an error instead of
    // waiting for more bytes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result becomes a QString, so this must come before
    // hasError() is asked.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Windows-1252: Latin-1 but for 0x80..0x9F (the five undefined ones stay as they are).
    static const char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    text.resize(bytes.size());
    QChar *out = text.data();
    // One byte is one character here: 0x80 takes high[0], the euro sign, while 0xE7 passes
    // unchanged as "ç".
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        out[i] = b >= 0x80 && b < 0xA0 ? QChar(high[b - 0x80]) : QChar(b);
    }
    return text;
}

bool readCsv(const QByteArray &data, Sheet *out, QString *error, const SheetLimits &limits)
{
    out->rows.clear();
    const QString text = decodeText(data);
    // The separator is the one the title line uses more: ";" from a Brazilian spreadsheet,
    // "," from most others.
    int semis = 0, commas = 0;
    // A doubled quote flips this twice and so changes nothing; separators and line breaks inside a
    // quoted title are not counted.
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && (c == QLatin1Char('\n') || c == QLatin1Char('\r')))
            break;
        else if (!quoted && c == QLatin1Char(';'))
            ++semis;
        else if (!quoted && c == QLatin1Char(','))
            ++commas;
    }
    // A tie, such as a single column with neither sign, goes to the semicolon.
    const QChar sep = semis >= commas ? QLatin1Char(';') : QLatin1Char(',');

    SheetRow row;
    QString field;
    bool inQuotes = false, wasQuoted = false;
    int line = 1;
    row.line = 1;
    qint64 cells = 0;
    // Cells past either limit are counted but not stored; the total is judged at the row's end.
    auto endField = [&] {
        if (++cells <= limits.maxCells && row.cells.size() < limits.maxColumns) {
            QString value = wasQuoted ? field : field.trimmed();
            // The apostrophe an export puts before a text that would read as a formula.
            if (value.size() > 1 && value[0] == QLatin1Char('\'') && QStringView(u"=+-@").contains(value[1]))
                value.remove(0, 1);
            row.cells << QVariant(value);
        }
        field.clear();
        wasQuoted = false;
    };
    // Resetting the row also sets its line to 0, so the loop below numbers the next row right
    // after this call.
    auto endRow = [&] {
        endField();
        bool blank = true;
        for (const QVariant &v : row.cells)
            blank = blank && v.toString().isEmpty();
        if (!blank)
            out->rows.push_back(std::move(row));
        row = SheetRow();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a pair stands for one quote: "a""b" gives a"b.
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // The row keeps the number of the line it began on; counting here keeps later
                // rows' numbers true to the file.
                if (c == QLatin1Char('\n'))
                    ++line;
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.trimmed().isEmpty()) {
            // Only blanks can precede an opening quote, and they are dropped; a quote after other
            // characters, as in 5", stays as text.
            field.clear();
            inQuotes = wasQuoted = true;
        } else if (c == sep) {
            endField();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endRow();
            row.line = ++line;
            if (qint64(out->rows.size()) > limits.maxRows || cells > limits.maxCells) {
                *error = QStringLiteral("O arquivo tem linhas ou colunas demais para uma planilha.");
                return false;
            }
        } else {
            field += c;
        }
    }
    if (inQuotes) {
        *error = QStringLiteral("O arquivo termina dentro de um texto entre aspas (linha %1).").arg(row.line);
        return false;
    }
    // A last line without a line break still counts; after a final break both are empty and
    // nothing is added.
    if (!field.isEmpty() || !row.cells.isEmpty())
        endRow();
    return true;
}

bool readSheet(const QString &path, Sheet *out, QString *error, const SheetLimits &limits)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Não foi possível abrir o arquivo \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    if (f.size() > limits.maxFileBytes) {
        *error = QStringLiteral("O arquivo é grande demais (mais de %1 MB).").arg(limits.maxFileBytes >> 20);
        return false;
    }
    const QByteArray data = f.readAll();
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("xlsx"))
        return readXlsx(data, out, error, limits);
    if (ext == QLatin1String("csv") || ext == QLatin1String("txt"))
        return readCsv(data, out, error, limits);
    *error = QStringLiteral("Escolha um arquivo .csv ou .xlsx.");
    return false;
}

} // namespace exchange
