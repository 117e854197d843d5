// The first sheet of an XLSX file, read with libzip and Qt's XML stream reader. The archive
// is checked before anything is parsed and every entry is unpacked against its limits while
// it is read, not trusting the sizes the archive states.
#include "SheetReader.h"
#include <QDate>
#include <QHash>
#include <QXmlStreamReader>
#include <zip.h>

namespace exchange
{

namespace
{

// Closes the archive on every way out of readXlsx, a thrown reason included. zip_discard drops it
// without writing anything back.
struct Archive {
    zip_t *zip = nullptr;
    ~Archive()
    {
        if (zip)
            zip_discard(zip);
    }
};

// Reads entries by name and keeps one running total over all of them, so a single object must
// serve the whole archive for maxUnpackedBytes to hold. It keeps a reference to the limits, which
// must outlive it.
class Unpacker
{
public:
    Unpacker(zip_t *zip, const SheetLimits &limits) : zip_(zip), limits_(limits) {}

    // The entry's bytes; empty and *found false when there is none. Throws the reason.
    QByteArray read(const QString &name, bool *found = nullptr)
    {
        const QByteArray n = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(zip_, n.constData(), 0, &st) != 0) {
            // A caller that passes no found pointer treats an absent part as empty, so a workbook
            // without shared strings or styles can still be read.
            if (found)
                *found = false;
            return {};
        }
        if (found)
            *found = true;
        zip_file_t *f = zip_fopen(zip_, n.constData(), 0);
        if (!f)
            throw QStringLiteral("O arquivo XLSX está danificado.");
        // With the default limits, 10,000 packed bytes may grow to 2,000,000, while 1,000 packed
        // bytes get the floor of 1,048,576 instead of 200,000. An unknown packed size counts as 0
        // and leaves just the floor.
        const qint64 packed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
        const qint64 entryLimit = std::max(limits_.ratioFloorBytes, packed * limits_.maxRatio);
        QByteArray out;
        char buf[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(f, buf, sizeof buf);
            if (got < 0) {
                zip_fclose(f);
                throw QStringLiteral("O arquivo XLSX está danificado.");
            }
            if (got == 0)
                break;
            // The check comes before the append, so the buffer never grows past the entry's limit.
            // The entry has no owner object and must be closed by hand before each throw.
            total_ += got;
            if (out.size() + got > entryLimit || total_ > limits_.maxUnpackedBytes) {
                zip_fclose(f);
                throw QStringLiteral("O arquivo XLSX foi recusado: descompactado, ele passa dos limites de "
                                     "tamanho de uma planilha.");
            }
            out.append(buf, qsizetype(got));
        }
        zip_fclose(f);
        return out;
    }

private:
    zip_t *zip_;
    const SheetLimits &limits_;
    qint64 total_ = 0;
};

// Compares the name without its prefix, so "id" finds r:id on a sheet element. A missing attribute
// gives a null view, which reads as 0 or as empty text. Callers convert or compare the view at
// once, before the reader moves on.
QStringView attr(const QXmlStreamReader &x, QLatin1StringView localName)
{
    for (const auto &a : x.attributes())
        if (a.name() == localName)
            return a.value();
    return {};
}

// Built-in number formats that are dates, and custom ones whose code has day, month or year
// (outside quoted text and [colour]/[locale] parts).
bool isDateFormat(int id, const QString &code)
{
    if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
        return true;
    // "dd/mm/yyyy" matches at its first letter; [Red]0.00 does not, since the "d" lies within
    // brackets. An id without a custom code comes with an empty string and is no date.
    bool quoted = false, bracket = false;
    for (const QChar c : code) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('['))
            bracket = true;
        else if (!quoted && c == QLatin1Char(']'))
            bracket = false;
        else if (!quoted && !bracket && QStringLiteral("dmyDMY").contains(c))
            return true;
    }
    return false;
}

// The column of a reference like "AB12": 0 for A.
int columnOf(QStringView ref)
{
    // Letters are digits from 1 to 26: "AB12" goes 1, then 1 * 26 + 2 = 28, and returns 27. No
    // leading capital letter gives -1, as does a column past 16384; testing that inside the loop
    // also keeps a long run of letters from overflowing.
    int col = 0;
    for (const QChar c : ref) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            col = col * 26 + (c.unicode() - 'A' + 1);
        else
            break;
        if (col > 16384)
            return -1;
    }
    return col - 1;
}

// Text of an <si> or <is>: its <t> parts, phonetic runs left out.
QString richText(QXmlStreamReader &x)
{
    // Starts on the opening element and leaves the reader on its matching end. Formatting runs in
    // between need no handling: their <t> parts are simply joined in order.
    const QString end = x.name().toString();
    QString s;
    int phonetic = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            if (x.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (x.name() == QLatin1String("t") && !phonetic)
                s += x.readElementText();
        } else if (x.isEndElement()) {
            if (x.name() == QLatin1String("rPh"))
                --phonetic;
            else if (x.name() == end)
                break;
        }
    }
    return s;
}

// atEnd() is true after an XML error as well, so without this check a sheet cut short would pass
// for a complete one.
void checkXml(const QXmlStreamReader &x)
{
    if (x.hasError())
        throw QStringLiteral("O arquivo XLSX está danificado (%1).").arg(x.errorString());
}

} // namespace

bool readXlsx(const QByteArray &data, Sheet *out, QString *error, const SheetLimits &limits)
{
    out->rows.clear();
    // Repeated here because this function can also be called with bytes that did not come through
    // readSheet.
    if (data.size() > limits.maxFileBytes) {
        *error = QStringLiteral("O arquivo é grande demais (mais de %1 MB).").arg(limits.maxFileBytes >> 20);
        return false;
    }
    zip_error_t ze;
    zip_error_init(&ze);
    // The 0 tells libzip not to free the buffer; it reads from data directly, so data must stay
    // alive until the archive is closed.
    zip_source_t *src = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &ze);
    Archive a;
    if (src) {
        // A successful open takes over the source; only after a failed one is it still ours to
        // free.
        a.zip = zip_open_from_source(src, ZIP_RDONLY, &ze);
        if (!a.zip)
            zip_source_free(src);
    }
    zip_error_fini(&ze);
    if (!a.zip) {
        *error = QStringLiteral("O arquivo não é uma planilha XLSX válida.");
        return false;
    }
    // From here on a failure is a thrown QString, which the catch below turns into the false
    // result.
    try {
        if (zip_get_num_entries(a.zip, 0) > limits.maxEntries)
            throw QStringLiteral("O arquivo XLSX foi recusado: tem entradas demais.");
        Unpacker unpack(a.zip, limits);

        // The first sheet: its relationship id in the workbook, its part in the relationships.
        QString sheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
        {
            QString rid;
            QXmlStreamReader x(unpack.read(QStringLiteral("xl/workbook.xml")));
            while (!x.atEnd() && rid.isEmpty())
                if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("sheet"))
                    rid = attr(x, QLatin1StringView("id")).toString();
            QXmlStreamReader r(unpack.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
            while (!rid.isEmpty() && !r.atEnd())
                if (r.readNext() == QXmlStreamReader::StartElement && attr(r, QLatin1StringView("Id")) == rid) {
                    // Targets are relative to xl/ unless they begin with a slash:
                    // "worksheets/sheet1.xml" and "/xl/worksheets/sheet1.xml" give the same part.
                    QString target = attr(r, QLatin1StringView("Target")).toString();
                    sheetPart = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
                    break;
                }
        }

        // Cells refer to these texts by position, so an empty one must be added too.
        QStringList shared;
        {
            QXmlStreamReader x(unpack.read(QStringLiteral("xl/sharedStrings.xml")));
            while (!x.atEnd())
                if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("si"))
                    shared << richText(x);
        }

        std::vector<char> dateStyle; // per cell style: whether its number format is a date
        {
            QHash<int, QString> codes;
            QXmlStreamReader x(unpack.read(QStringLiteral("xl/styles.xml")));
            // Other style lists hold xf elements as well, but a cell's style number counts only
            // those in cellXfs. In a file from XlsxWriter their formats are 0, 0, 4 and 164, so
            // only style 3 is a date.
            bool inXfs = false;
            while (!x.atEnd()) {
                x.readNext();
                if (x.isStartElement() && x.name() == QLatin1String("numFmt"))
                    codes.insert(attr(x, QLatin1StringView("numFmtId")).toInt(),
                                 attr(x, QLatin1StringView("formatCode")).toString());
                else if (x.isStartElement() && x.name() == QLatin1String("cellXfs"))
                    inXfs = true;
                else if (x.isEndElement() && x.name() == QLatin1String("cellXfs"))
                    inXfs = false;
                else if (inXfs && x.isStartElement() && x.name() == QLatin1String("xf")) {
                    const int id = attr(x, QLatin1StringView("numFmtId")).toInt();
                    dateStyle.push_back(isDateFormat(id, codes.value(id)));
                }
            }
        }

        bool found = false;
        QXmlStreamReader x(unpack.read(sheetPart, &found));
        if (!found)
            throw QStringLiteral("O arquivo XLSX não tem planilha.");
        // Serial numbers count days from here: 45292 is 2024-01-01. XlsxWriter subtracts the same
        // day, so exported dates come back unchanged.
        const qint64 dayZero = QDate(1899, 12, 30).toJulianDay();
        SheetRow row;
        int nextLine = 1;
        qint64 cells = 0;
        while (!x.atEnd()) {
            x.readNext();
            if (x.isStartElement() && x.name() == QLatin1String("row")) {
                row = SheetRow();
                const int r = attr(x, QLatin1StringView("r")).toInt();
                // A row without a number follows the one before it: after row 5 it is 6.
                row.line = r > 0 ? r : nextLine;
                nextLine = row.line + 1;
            } else if (x.isEndElement() && x.name() == QLatin1String("row")) {
                bool blank = true;
                for (const QVariant &v : row.cells)
                    blank = blank && (!v.isValid() || v.toString().isEmpty());
                // Skipped rows leave a gap in the line numbers, which still match the spreadsheet.
                if (!blank)
                    out->rows.push_back(std::move(row));
                if (qint64(out->rows.size()) > limits.maxRows)
                    throw QStringLiteral("O arquivo tem linhas ou colunas demais para uma planilha.");
                row = SheetRow();
            } else if (x.isStartElement() && x.name() == QLatin1String("c")) {
                // A cell without a usable reference goes right after the last one held.
                int col = columnOf(attr(x, QLatin1StringView("r")));
                if (col < 0)
                    col = int(row.cells.size());
                const QString type = attr(x, QLatin1StringView("t")).toString();
                const int style = attr(x, QLatin1StringView("s")).toInt();
                QVariant value;
                QString v;
                bool hasV = false;
                // Runs to the cell's end even if the cell is dropped later, so the outer loop
                // resumes at the next element. A formula's own text is passed over and its stored
                // result is taken from <v>.
                while (!x.atEnd()) {
                    x.readNext();
                    if (x.isStartElement() && x.name() == QLatin1String("v")) {
                        v = x.readElementText();
                        hasV = true;
                    } else if (x.isStartElement() && x.name() == QLatin1String("is")) {
                        value = richText(x);
                    } else if (x.isEndElement() && x.name() == QLatin1String("c")) {
                        break;
                    }
                }
                if (type == QLatin1String("s")) {
                    // An index outside the list gives an empty text.
                    const int i = v.toInt();
                    value = i >= 0 && i < shared.size() ? shared[i] : QString();
                } else if (hasV && (type.isEmpty() || type == QLatin1String("n"))) {
                    bool ok = false;
                    // In a date style, 45292.75 becomes 2024-01-01 and loses its time. Values
                    // below 1 are times without a day and stay numbers, as do those past
                    // 9999-12-31 (2958465).
                    const double d = v.toDouble(&ok);
                    if (!ok)
                        value = v;
                    else if (style >= 0 && size_t(style) < dateStyle.size() && dateStyle[size_t(style)] && d >= 1 &&
                             d < 2958466)
                        value = QDate::fromJulianDay(dayZero + qint64(d));
                    else
                        value = d;
                } else if (hasV) {
                    value = v; // str, b, e: their text
                }
                if (col >= limits.maxColumns)
                    continue;
                if (col >= row.cells.size()) {
                    // The gap counts too: A1 followed by D1 grows the row from 1 to 4 and adds 3.
                    // The total is tested before the resize, so a refused file never gets that
                    // memory.
                    cells += col + 1 - row.cells.size();
                    if (cells > limits.maxCells)
                        throw QStringLiteral("O arquivo tem linhas ou colunas demais para uma planilha.");
                    row.cells.resize(col + 1);
                }
                row.cells[col] = value;
            }
        }
        checkXml(x);
    } catch (const QString &reason) {
        // Rows read before the failure are dropped, so the caller gets no partial sheet.
        out->rows.clear();
        *error = reason;
        return false;
    }
    return true;
}

} // namespace exchange
