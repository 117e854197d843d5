#include "XlsxWriter.h"
#include "ZipOut.h"
#include <QDate>
#include <QDateTime>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace exchange
{

namespace
{

// Deflate level of the sheets: on this XML, 1 takes about 2.5 times less time than zlib's
// default (6) for a file about a third larger; 2 and 3 save 8 and 13 % of the size for
// about the same time or more.
constexpr int kSheetDeflateLevel = 1;
// Most UTF-16 units a cell holds.
constexpr int kMaxCellText = 32767;
// Texts are known by their id within the column up to this id; past it, by their bytes.
constexpr quint32 kMaxCachedTextId = 1u << 24;

constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Characters a cell's text takes, for the column widths: what the grid would show.
int shownWidth(const CellRef &c)
{
    switch (c.type) {
    case CellType::Null:
        return 0;
    case CellType::Integer:
        return c.i == 0 ? 1 : int(std::log10(std::fabs(double(c.i)))) + 1 + (c.i < 0);
    case CellType::Real: {
        const double a = std::fabs(c.d);
        const int digits = a < 1 ? 1 : int(std::log10(a)) + 1;
        return digits + (digits - 1) / 3 + 3 + (c.d < 0); // grouping, comma and two decimals
    }
    case CellType::Date:
        return 10;
    case CellType::Text:
        return int(c.s->size());
    }
    return 0;
}

// "A", "B", … "Z", "AA", … for column 0, 1, …
std::string columnName(int column)
{
    std::string s;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        s.insert(s.begin(), char('A' + (n - 1) % 26));
    return s;
}

std::string number(qint64 n)
{
    char b[24];
    return std::string(b, std::to_chars(b, b + sizeof b, n).ptr);
}

// A text as the content of a <t> element: at most kMaxCellText units, without the control
// characters XML 1.0 does not allow, escaped; CR as a reference so that it survives parsing.
// Spaces at either end would be dropped by a reader without xml:space.
std::string cellText(const QString &text)
{
    QString s;
    s.reserve(std::min<qsizetype>(text.size(), kMaxCellText));
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        s += ch;
    }
    if (s.size() > kMaxCellText)
        s.truncate(s.at(kMaxCellText - 1).isHighSurrogate() ? kMaxCellText - 1 : kMaxCellText);
    const QByteArray u8 = s.toUtf8();
    std::string out;
    out.reserve(size_t(u8.size()) + 32);
    const bool preserve = !s.isEmpty() && (s.front().isSpace() || s.back().isSpace());
    out += preserve ? "<si><t xml:space=\"preserve\">" : "<si><t>";
    for (const char c : u8) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
    out += "</t></si>";
    return out;
}

// The workbook's texts, each distinct one once, in the order first used.
class SharedStrings
{
public:
    explicit SharedStrings(int columns) : byId_(size_t(columns)) {}

    // The index of a column's text (by its id within the column when it has a small one).
    quint32 index(int column, const CellRef &cell)
    {
        ++uses_;
        if (cell.textId >= kMaxCachedTextId)
            return add(*cell.s);
        auto &ids = byId_[size_t(column)];
        if (cell.textId >= ids.size())
            ids.resize(std::max<size_t>(cell.textId + 1, ids.size() * 2));
        quint32 &slot = ids[cell.textId];
        if (slot == 0)
            slot = add(*cell.s) + 1;
        return slot - 1;
    }
    quint32 index(const QString &text)
    {
        ++uses_;
        return add(text);
    }
    qint64 uses() const { return uses_; }
    quint32 count() const { return quint32(known_.size()); }
    const std::string &items() const { return items_; } // the <si> elements

private:
    quint32 add(const QString &text)
    {
        std::string si = cellText(text);
        const auto [at, added] = known_.try_emplace(std::move(si), quint32(known_.size()));
        if (added)
            items_ += at->first;
        return at->second;
    }

    std::vector<std::vector<quint32>> byId_; // per column, by text id: index + 1, 0 unknown
    std::unordered_map<std::string, quint32> known_;
    std::string items_;
    qint64 uses_ = 0;
};

// Appends a string literal or view to a raw buffer.
inline char *put(char *p, std::string_view s)
{
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// Bytes of sheet XML handed over at a time.
constexpr size_t kChunk = 256 * 1024;

// The sheets' XML, from the thread that reads the rows to the one that deflates and writes
// it: both cores work, and memory holds a few chunks.
class Pipe
{
public:
    // ---- the rows' side
    std::string spare()
    {
        std::lock_guard lock(m_);
        if (spare_.empty())
            return {};
        std::string s = std::move(spare_.back());
        spare_.pop_back();
        s.clear();
        return s;
    }
    // Waits while the writer is behind; false once it has stopped.
    bool push(std::string &&bytes, bool endsSheet)
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return queue_.size() < kDepth || stopped_; });
        if (stopped_)
            return false;
        queue_.push_back(Item{std::move(bytes), endsSheet});
        cv_.notify_all();
        return true;
    }
    // No more chunks: all were given, or the export stops (cancelled or failed).
    void close(bool cancelled)
    {
        std::lock_guard lock(m_);
        closed_ = true;
        cancelled_ = cancelled;
        cv_.notify_all();
    }

    // ---- the writer's side
    enum Got { Chunk, Closed, Cancelled };
    // The next chunk into `into` (its old buffer goes back for reuse).
    Got take(std::string &into, bool *endsSheet)
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (queue_.empty())
            return cancelled_ ? Cancelled : Closed;
        spare_.push_back(std::move(into));
        into = std::move(queue_.front().bytes);
        *endsSheet = queue_.front().endsSheet;
        queue_.pop_front();
        cv_.notify_all();
        return Chunk;
    }
    // The writer is done, or gave up.
    void stop()
    {
        std::lock_guard lock(m_);
        stopped_ = true;
        cv_.notify_all();
    }

private:
    static constexpr size_t kDepth = 4;
    struct Item {
        std::string bytes;
        bool endsSheet;
    };
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Item> queue_;
    std::vector<std::string> spare_;
    bool closed_ = false, cancelled_ = false, stopped_ = false;
};

struct Plan {
    int columns = 0;
    std::vector<int> width;   // characters, per column
    std::vector<qint64> rows; // data rows of each sheet
};

// A sheet's XML in pieces: the head, the rows a chunk at a time, the tail.
class SheetXml
{
public:
    SheetXml(TableSource &source, const Plan &plan, const QStringList &titles, SharedStrings &texts)
        : source_(source), plan_(plan), titles_(titles), texts_(texts)
    {
        for (int c = 0; c < plan.columns; ++c)
            names_.push_back(columnName(c));
        rowBytes_ = 64 + 96 * names_.size();
    }

    // The sheet's area: titles and rows.
    std::string area(size_t sheet) const { return "A1:" + names_.back() + number(1 + plan_.rows[sheet]); }

    void head(size_t sheet, std::string &b)
    {
        sheet_ = sheet;
        left_ = plan_.rows[sheet];
        line_ = 1;
        b += kXmlHead;
        b += "<worksheet xmlns=\"";
        b += kMainNs;
        b += "\" xmlns:r=\"";
        b += kRelNs;
        b += "\">";
        b += plan_.columns ? "<dimension ref=\"" + area(sheet_) + "\"/>" : "<dimension ref=\"A1\"/>";
        b += "<sheetViews><sheetView ";
        if (sheet_ == 0)
            b += "tabSelected=\"1\" ";
        b += "workbookViewId=\"0\"><pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" "
             "state=\"frozen\"/><selection pane=\"bottomLeft\" activeCell=\"A2\" sqref=\"A2\"/></sheetView>"
             "</sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
        if (plan_.columns) {
            b += "<cols>";
            for (int c = 0; c < plan_.columns; ++c) {
                // Stored as the spreadsheet program does: characters of 7 pixels and 5 of margin,
                // in 256ths.
                const int chars = std::min(plan_.width[size_t(c)], 80) + 1;
                const double w = std::floor(double(chars * 7 + 5) / 7 * 256) / 256;
                char num[32];
                const auto n = number(c + 1);
                b += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"";
                b.append(num, std::to_chars(num, num + sizeof num, w).ptr);
                b += "\" customWidth=\"1\"/>";
            }
            b += "</cols>";
        }
        b += "<sheetData><row r=\"1\">";
        for (int c = 0; c < plan_.columns; ++c) {
            if (titles_[c].isEmpty())
                continue;
            b += "<c r=\"" + names_[size_t(c)] + "1\" s=\"1\" t=\"s\"><v>";
            b += number(texts_.index(titles_[c]));
            b += "</v></c>";
        }
        b += "</row>";
    }

    // Rows still to write in this sheet.
    qint64 left() const { return left_; }

    // Rows appended until b holds a chunk, the sheet's rows end, or rowsDone reaches stopAt.
    void rows(std::string &b, qint64 &rowsDone, qint64 stopAt)
    {
        const size_t used = b.size();
        b.resize(std::max(used, kChunk) + rowBytes_);
        char *const start = b.data();
        char *p = start + used;
        const qint64 dayZero = QDate(1899, 12, 30).toJulianDay();
        while (left_ > 0 && size_t(p - start) < kChunk && rowsDone < stopAt) {
            if (!source_.next()) { // fewer rows than counted before: the sheet ends here
                left_ = 0;
                break;
            }
            ++line_;
            char line[24];
            const char *lineEnd = std::to_chars(line, line + sizeof line, line_).ptr;
            const std::string_view lineDigits(line, size_t(lineEnd - line));
            p = put(p, "<row r=\"");
            p = put(p, lineDigits);
            p = put(p, "\">");
            for (int c = 0; c < plan_.columns; ++c) {
                const CellRef cell = source_.cell(c);
                std::string_view style;
                switch (cell.type) {
                case CellType::Null:
                    continue;
                case CellType::Integer:
                    break;
                case CellType::Real:
                    if (!std::isfinite(cell.d))
                        continue;
                    style = "\" s=\"2";
                    break;
                case CellType::Date:
                    style = "\" s=\"3";
                    break;
                case CellType::Text:
                    if (cell.s->isEmpty())
                        continue;
                    style = "\" t=\"s";
                    break;
                }
                p = put(p, "<c r=\"");
                p = put(p, names_[size_t(c)]);
                p = put(p, lineDigits);
                p = put(p, style);
                p = put(p, "\"><v>");
                switch (cell.type) {
                case CellType::Integer:
                    p = std::to_chars(p, p + 24, cell.i).ptr;
                    break;
                case CellType::Real:
                    p = std::to_chars(p, p + 32, cell.d).ptr;
                    break;
                case CellType::Date:
                    p = std::to_chars(p, p + 24, cell.i - dayZero).ptr;
                    break;
                case CellType::Text:
                    p = std::to_chars(p, p + 24, texts_.index(c, cell)).ptr;
                    break;
                case CellType::Null:
                    break;
                }
                p = put(p, "</v></c>");
            }
            p = put(p, "</row>");
            --left_;
            ++rowsDone;
        }
        b.resize(size_t(p - start));
    }

    void tail(std::string &b)
    {
        b += "</sheetData>";
        if (plan_.columns)
            b += "<autoFilter ref=\"" + area(sheet_) + "\"/>";
        b += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
             "footer=\"0.3\"/></worksheet>";
    }

private:
    TableSource &source_;
    const Plan &plan_;
    const QStringList &titles_;
    SharedStrings &texts_;
    std::vector<std::string> names_; // of the columns
    size_t rowBytes_ = 0;            // most bytes a row takes
    size_t sheet_ = 0;
    qint64 left_ = 0; // rows still to write in this sheet
    qint64 line_ = 0; // the sheet's row number last written
};

// On the writer's thread: the sheets as the pipe brings them, then the texts they used, then
// the archive's directory.
bool writeRest(ZipOut &zip, Pipe &pipe, size_t sheets, const SharedStrings &texts)
{
    std::string chunk;
    for (size_t s = 0; s < sheets; ++s) {
        if (!zip.begin("xl/worksheets/sheet" + number(qint64(s + 1)) + ".xml", kSheetDeflateLevel))
            return false;
        for (bool ends = false; !ends;)
            if (pipe.take(chunk, &ends) != Pipe::Chunk || !zip.write(chunk))
                return false;
        if (!zip.end())
            return false;
    }
    const std::string head = std::string(kXmlHead) + "<sst xmlns=\"" + std::string(kMainNs) + "\" count=\"" +
                             number(texts.uses()) + "\" uniqueCount=\"" + number(texts.count()) + "\">";
    return zip.begin("xl/sharedStrings.xml", kSheetDeflateLevel) && zip.write(head) && zip.write(texts.items()) &&
           zip.write("</sst>") && zip.end() && zip.finish();
}

// The parts that do not depend on the rows.
std::string contentTypes(size_t sheets)
{
    std::string s(kXmlHead);
    s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    for (size_t i = 1; i <= sheets; ++i)
        s += "<Override PartName=\"/xl/worksheets/sheet" + number(qint64(i)) +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    s += "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "<Override PartName=\"/xl/sharedStrings.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
         "<Override PartName=\"/docProps/core.xml\" "
         "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
         "<Override PartName=\"/docProps/app.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
         "</Types>";
    return s;
}

std::string packageRels()
{
    std::string s(kXmlHead);
    s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/>"
         "<Relationship Id=\"rId2\" "
         "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
         "Target=\"docProps/core.xml\"/>"
         "<Relationship Id=\"rId3\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
         "Target=\"docProps/app.xml\"/>"
         "</Relationships>";
    return s;
}

std::string coreProps()
{
    const std::string now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    std::string s(kXmlHead);
    s += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator>Ordavel</dc:creator>"
         "<dcterms:created xsi:type=\"dcterms:W3CDTF\">" +
         now + "</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">" + now +
         "</dcterms:modified></cp:coreProperties>";
    return s;
}

std::string appProps()
{
    std::string s(kXmlHead);
    s += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
         "<Application>Ordavel</Application></Properties>";
    return s;
}

std::string workbook(const SheetXml &sheets, const Plan &plan)
{
    std::string s(kXmlHead);
    s += "<workbook xmlns=\"";
    s += kMainNs;
    s += "\" xmlns:r=\"";
    s += kRelNs;
    s += "\"><bookViews><workbookView/></bookViews><sheets>";
    for (size_t i = 0; i < plan.rows.size(); ++i) {
        const std::string n = number(qint64(i + 1));
        s += "<sheet name=\"Planilha" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    }
    s += "</sheets>";
    if (plan.columns) {
        // The filter's range, as spreadsheet programs keep it: a hidden name per sheet.
        s += "<definedNames>";
        for (size_t i = 0; i < plan.rows.size(); ++i) {
            const std::string area = sheets.area(i);
            const size_t colon = area.find(':');
            const std::string last = area.substr(colon + 1);
            const size_t digit = last.find_first_of("0123456789");
            s += "<definedName name=\"_xlnm._FilterDatabase\" localSheetId=\"" + number(qint64(i)) +
                 "\" hidden=\"1\">Planilha" + number(qint64(i + 1)) + "!$A$1:$" + last.substr(0, digit) + "$" +
                 last.substr(digit) + "</definedName>";
        }
        s += "</definedNames>";
    }
    s += "</workbook>";
    return s;
}

std::string workbookRels(size_t sheets)
{
    std::string s(kXmlHead);
    s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t i = 1; i <= sheets; ++i)
        s += "<Relationship Id=\"rId" + number(qint64(i)) +
             "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
             "Target=\"worksheets/sheet" +
             number(qint64(i)) + ".xml\"/>";
    s += "<Relationship Id=\"rId" + number(qint64(sheets + 1)) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/>"
         "<Relationship Id=\"rId" +
         number(qint64(sheets + 2)) +
         "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
         "Target=\"sharedStrings.xml\"/></Relationships>";
    return s;
}

// Cell styles: 0 plain, 1 bold (titles), 2 money, 3 date. The money format is stored in the
// file's own notation (built-in 4, #,##0.00); a Brazilian spreadsheet shows it as #.##0,00.
std::string styles()
{
    std::string s(kXmlHead);
    s += "<styleSheet xmlns=\"";
    s += kMainNs;
    s += "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"dd/mm/yyyy\"/></numFmts>"
         "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
         "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
         "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
         "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
         "<xf numFmtId=\"4\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
         "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
         "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
         "<dxfs count=\"0\"/><tableStyles count=\"0\"/></styleSheet>";
    return s;
}

} // namespace

ExportResult writeXlsx(TableSource &source, const QString &path, const Progress &progress)
{
    ExportResult r;
    const QStringList titles = source.titles();
    Plan plan;
    plan.columns = int(titles.size());
    if (plan.columns > 16384) {
        r.error = QStringLiteral("Uma planilha tem no máximo 16.384 colunas.");
        return r;
    }
    for (const QString &t : titles)
        plan.width.push_back(int(t.size()) + 3); // room for the filter button

    // First pass: the widths and the rows, which the sheets state before their rows.
    qint64 total = 0;
    while (source.next()) {
        for (int c = 0; c < plan.columns; ++c)
            if (plan.width[size_t(c)] < 80)
                plan.width[size_t(c)] = std::max(plan.width[size_t(c)], shownWidth(source.cell(c)));
        ++total;
        if ((total & 4095) == 0 && progress && !progress(0)) {
            r.status = ExportResult::Cancelled;
            return r;
        }
    }
    source.rewind();
    const qint64 perSheet = std::max<qint64>(2, xlsxRowsPerSheet) - 1;
    do {
        plan.rows.push_back(std::min(total, perSheet));
        total -= plan.rows.back();
    } while (total > 0);

    ZipOut zip(path);
    SharedStrings texts(plan.columns);
    SheetXml xml(source, plan, titles, texts);
    zip.entry("[Content_Types].xml", contentTypes(plan.rows.size()));
    zip.entry("_rels/.rels", packageRels());
    zip.entry("docProps/app.xml", appProps());
    zip.entry("docProps/core.xml", coreProps());
    zip.entry("xl/workbook.xml", workbook(xml, plan));
    zip.entry("xl/_rels/workbook.xml.rels", workbookRels(plan.rows.size()));
    zip.entry("xl/styles.xml", styles());
    if (!zip.ok())
        return r; // the caller names the file it could not write

    // The sheets are deflated and written on a thread of their own as this one makes them;
    // the source and the progress stay on the caller's thread.
    Pipe pipe;
    bool written = false;
    std::thread writer([&] {
        written = writeRest(zip, pipe, plan.rows.size(), texts);
        pipe.stop();
    });
    bool cancelled = false;
    struct Join { // on every way out, exceptions included
        Pipe &pipe;
        std::thread &writer;
        const bool &cancelled;
        void operator()()
        {
            if (!writer.joinable())
                return;
            pipe.close(cancelled);
            writer.join();
        }
        ~Join() { (*this)(); }
    } join{pipe, writer, cancelled};

    bool going = true;
    for (size_t sheet = 0; sheet < plan.rows.size() && going && !cancelled; ++sheet) {
        std::string b = pipe.spare();
        xml.head(sheet, b);
        while (going && xml.left() > 0) {
            xml.rows(b, r.rows, (r.rows | 4095) + 1);
            if ((r.rows & 4095) == 0 && r.rows > 0 && progress && !progress(r.rows)) {
                cancelled = true;
                break;
            }
            if (b.size() >= kChunk) {
                going = pipe.push(std::move(b), false);
                b = pipe.spare();
            }
        }
        if (going && !cancelled) {
            xml.tail(b);
            going = pipe.push(std::move(b), true);
        }
    }
    join();
    if (cancelled) {
        r.status = ExportResult::Cancelled;
        return r;
    }
    if (!written) {
        if (zip.tooLarge())
            r.error = QStringLiteral("A planilha passaria de 4 GB, o limite deste formato de arquivo.");
        return r;
    }
    r.status = ExportResult::Done;
    return r;
}

} // namespace exchange
