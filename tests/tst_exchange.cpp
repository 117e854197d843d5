// Export of what a grid shows (CSV, XLSX), the export command, and the import of inventory
// items with its preview; files read back with readers of their own.
#include "app/CommandLine.h"
#include "data/Conversion.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "data/DtMod.h"
#include "exchange/CsvWriter.h"
#include "exchange/InventoryImport.h"
#include "exchange/SheetReader.h"
#include "exchange/TableExport.h"
#include "support/formharness.h"
#include "widgets/GridExport.h"
#include "widgets/GridHeader.h"
#include "widgets/GridModel.h"
#include "widgets/GridView.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <deque>
#include <map>
#include <zip.h>

namespace
{

// A plain CSV reader: a byte-order mark, ";" between fields, "" inside quotes.
QList<QStringList> plainCsv(const QByteArray &bytes, bool *bom)
{
    *bom = bytes.startsWith("\xEF\xBB\xBF");
    // The mark takes three bytes, skipped here; the caller learns through bom whether it was
    // there.
    const QString t = QString::fromUtf8(*bom ? bytes.mid(3) : bytes);
    QList<QStringList> rows;
    QStringList row;
    QString f;
    // True inside a quoted field, where ";" and line ends are plain text. That is how "linha
    // 1\nlinha 2" stays one cell instead of starting a new row.
    bool q = false;
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t[i];
        if (q) {
            // Two quotes in a row inside a quoted field stand for one, and ++i steps over the
            // second. A field written as "a ""b""" reads as a "b": the last of the three closing
            // quotes has no partner and ends the field.
            if (c == '"' && i + 1 < t.size() && t[i + 1] == '"')
                f += c, ++i;
            else if (c == '"')
                q = false;
            else
                f += c;
        } else if (c == '"') {
            q = true;
        } else if (c == ';') {
            // The comma operator runs left to right, so the field is stored before it is cleared.
            row << f, f.clear();
        } else if (c == '\r') {
        } else if (c == '\n') {
            // A line end closes both the field and the row. The "\r" before it is dropped by the
            // empty branch above, so "\r\n" ends one row, not two.
            row << f, f.clear();
            rows << row, row.clear();
        } else {
            f += c;
        }
    }
    // A row is stored when its "\n" is met, so a last line without one is not returned; the row
    // counts in the tests thus also need the export to end its last line.
    return rows;
}

// Rows picked for their edge cases: a separator and quotes within a text, a line break within a
// text, a NULL date, and texts starting with "=" and "@". The values 0, 1 and -1 in ativo show the
// money format with and without a sign.
const char *kGridSeed = R"(
INSERT INTO tbCateg (id, cod, descr, ativo, dt_inc, obs) VALUES
    (1, 'C1', 'Móveis; "novos"', 0, '2024-02-03', NULL),
    (2, 'C2', 'Informática', 1, '2023-12-31', 'linha 1
linha 2'),
    (3, 'C3', 'Veículos', 0, NULL, 'x'),
    (4, 'C4', '=SOMA(1;2)', -1, '2024-05-06', '@x');
)";

// One column of reals shown by a grid, with the money format.
struct GridFixture {
    // The order of the members matters, as they are built from top to bottom and destroyed in
    // reverse: ds reads DM once env has set up the data module, model points at ds, and grid goes
    // away before both.
    TestEnv env;
    Dataset ds{DM->DBCON, QStringLiteral("select * from tbCateg")};
    DatasetModel model{&ds};
    GridView grid;
    GridFixture()
    {
        // The rows go in before ds.open(), so that the query finds them.
        env.execSql(QString::fromUtf8(kGridSeed));
        ds.open();
        // The position in this list is the column number the tests use: 1 is the name, 2 is ativo,
        // 5 is the code. The format ",0.00" makes the integer 0 show as "0,00".
        model.setColumns({{"id", "Ident.", -1, false, {}},
                          {"descr", "Nome", -1, false, {}},
                          {"ativo", "Ativo", -1, false, ",0.00"},
                          {"dt_inc", "Incluído em", -1, false, {}},
                          {"obs", "Obs.", -1, false, {}},
                          {"cod", "Código", -1, true, {}}});
        grid.setSourceModel(&model);
        // The code column is hidden, so exports of this grid have five columns, not six.
        grid.tableView()->header()->hideSection(5);
    }
};

// Rows given cell by cell; a text keeps one id within its column, as a Dataset gives it.
struct RowsSource : exchange::TableSource {
    QStringList names;
    std::vector<std::vector<QVariant>> rows;
    // A std::map keeps its nodes in place as it grows, so the pointers to its keys handed out in
    // CellRef::s stay valid for later rows. It is mutable because cell() is const and still has to
    // add new texts.
    mutable std::vector<std::map<QString, CellRef>> texts; // per column
    // Stands before the first row; next() has to be called before cell(), which uses this as an
    // index unchecked.
    qint64 at = -1;
    QStringList titles() const override { return names; }
    qint64 rowCount() const override { return qint64(rows.size()); }
    bool next() override { return ++at < qint64(rows.size()); }
    void rewind() override { at = -1; }
    CellRef cell(int column) const override
    {
        const QVariant &v = rows[size_t(at)][size_t(column)];
        CellRef c;
        // A variant of another kind, such as an invalid QVariant, falls to the default and gives a
        // CellRef as constructed, which the tests use as an empty cell.
        switch (v.typeId()) {
        case QMetaType::LongLong:
            c.type = CellType::Integer, c.i = v.toLongLong();
            break;
        case QMetaType::Double:
            c.type = CellType::Real, c.d = v.toDouble();
            break;
        case QMetaType::QDate:
            // Dates travel as Julian day numbers in the integer field.
            c.type = CellType::Date, c.i = v.toDate().toJulianDay();
            break;
        case QMetaType::QString: {
            // Sized from the titles, so names has to be filled before the first text is read;
            // later calls change nothing.
            texts.resize(size_t(names.size()));
            auto &known = texts[size_t(column)];
            auto [it, added] = known.try_emplace(v.toString());
            if (added) {
                it->second.type = CellType::Text;
                it->second.s = &it->first;
                // The map already holds the new text, hence the -1: the first text of a column
                // gets id 0, the second id 1. Ids start again in the next column, so the same text
                // may have different ids in two columns.
                it->second.textId = quint32(known.size() - 1);
            }
            c = it->second;
            break;
        }
        default:
            break;
        }
        return c;
    }
};

// The workbook's entry as text.
QByteArray zipEntry(const QString &path, const char *name)
{
    // An archive that can't be opened and an entry that isn't there both give an empty array,
    // which then fails the caller's comparison.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    if (!z)
        return {};
    QByteArray out;
    if (zip_file_t *f = zip_fopen(z, name, 0)) {
        char buf[65536];
        // zip_fread returns 0 at the end and a negative number on error; both stop the loop.
        for (zip_int64_t n; (n = zip_fread(f, buf, sizeof buf)) > 0;)
            out.append(buf, qsizetype(n));
        zip_fclose(f);
    }
    // Closes the archive without writing anything back.
    zip_discard(z);
    return out;
}

} // namespace

class TestExchange : public QObject
{
    Q_OBJECT
private slots:
    // Set before the first test runs, as the expected texts are in Brazilian form, such as
    // "1.234,50" for numbers.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }
    void csvOfWhatTheGridShows();
    void csvNumbersAndDatesAsTheGridShowsThem_data();
    void csvNumbersAndDatesAsTheGridShowsThem();
    void xlsxTypedAndSplitAcrossSheets();
    void xlsxReadByAnotherProgram();
    void xlsxTextsReadBackAsWritten_data();
    void xlsxTextsReadBackAsWritten();
    void xlsxNumbersExact();
    void cancelledOrFailedExportLeavesNoFile_data();
    void cancelledOrFailedExportLeavesNoFile();
    void cancelFromTheProgressBar();
    void exportThenImportGivesTheSameItems_data();
    void exportThenImportGivesTheSameItems();
    void importWithBadRows();
    void hostileXlsxRefused();
    void commandLine_data();
    void commandLine();
    void commandLineExportsEveryRow();
};

void TestExchange::csvOfWhatTheGridShows()
{
    GridFixture f;
    // Sorted by name descending, the id column moved last, "Veículos" filtered out.
    f.grid.sortBy(1, Qt::DescendingOrder);
    // The id goes from the first visual place to the fifth, behind "Obs." and ahead of the hidden
    // code. The export has to follow the order on screen rather than the model's.
    f.grid.header()->moveSection(0, 4);
    f.grid.gridModel()->setFilter(1, GridFilter{true, true, {QStringLiteral("Veículos")}});
    const QString path = f.env.dir.file("grade.csv");
    // The queued path answers the export's question of where to save, so it has to be there before
    // exportView runs.
    f.env.presenter.saves << path;
    exportView(f.grid.tableView());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    bool bom = false;
    const auto rows = plainCsv(file.readAll(), &bom);
    file.close();
    QVERIFY(bom);
    // The titles and three of the four seeded rows, the filtered one being left out.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0], (QStringList{"Nome", "Ativo", "Incluído em", "Obs.", "Ident."}));
    QCOMPARE(rows[1], (QStringList{"Móveis; \"novos\"", "0,00", "03/02/2024", "", "1"}));
    QCOMPARE(rows[2], (QStringList{"Informática", "1,00", "31/12/2023", "linha 1\nlinha 2", "2"}));
    // Texts a spreadsheet program would run as formulas stay texts; numbers keep their sign.
    QCOMPARE(rows[3], (QStringList{"'=SOMA(1;2)", "-1,00", "06/05/2024", "'@x", "4"}));

    // Grouped by "Ativo": the group value leads as a column of its own.
    f.grid.gridModel()->clearFilters();
    f.grid.groupBy(2);
    f.env.presenter.saves << path;
    exportView(f.grid.tableView());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto grouped = plainCsv(file.readAll(), &bom);
    file.close();
    // The titles and all four rows: group headings add no rows of their own to the file.
    QCOMPARE(grouped.size(), 5);
    QCOMPARE(grouped[0].first(), QStringLiteral("Ativo"));
    QCOMPARE(grouped[0].size(), 5); // Ativo, Nome, Incluído em, Obs., Ident.
    // The groups run -1, 0, 1 and the descending sort by name still holds inside them. Row 1 is
    // the -1 item, rows 2 and 3 are "Veículos" and "Móveis" under 0, and row 4 is "Informática"
    // under 1.
    QCOMPARE(grouped[2].mid(0, 2), (QStringList{"0,00", "Veículos"}));
    QCOMPARE(grouped[4].mid(0, 2), (QStringList{"1,00", "Informática"}));
}

void TestExchange::csvNumbersAndDatesAsTheGridShowsThem_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("real");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<bool>("written"); // false: left to conv::formatCell
    // Fills the columns for a real number and leaves the integer at 0; the lambda after it does
    // the reverse. Rows expect a direct text unless they pass false.
    auto real = [](const char *name, double v, bool written = true) {
        QTest::newRow(name) << int(CellType::Real) << v << qint64(0) << written;
    };
    auto integer = [](const char *name, CellType t, qint64 v, bool written = true) {
        QTest::newRow(name) << int(t) << 0.0 << v << written;
    };
    real("zero", 0);
    // Rounds to zero at two decimals, and the minus sign must not survive the rounding.
    real("tiny negative shows no sign", -0.004);
    real("half a cent", 0.005);
    real("cents", 0.07);
    real("under a thousand", 999.995);
    real("thousands", 1234.5);
    real("negative millions", -1234567.891);
    // The double nearest to 2.675 lies a little below it, so rounding the stored value gives 2.67,
    // while rounding the decimal digits as typed would give 2.68.
    real("near a tie on the binary value", 2.675);
    // One eighth is held exactly in binary, so nothing but the rule for ties decides the last
    // digit. The same goes for -1234.375 in the next row.
    real("exact tie", 0.125);
    real("exact negative tie", -1234.375);
    // Together with the row for 1e12 this marks the upper limit: just below a trillion is still
    // written directly, a trillion no longer is.
    real("largest written here", 999999999999.99);
    // The subtraction is exact and leaves 23456789012.125, a true tie with many digits ahead of
    // it.
    real("exact tie among billions", 123456789012.125 - 1e11);
    real("a trillion", 1e12, false);
    real("huge", 1e300, false);
    real("not a number", std::nan(""), false);
    integer("integer", CellType::Integer, -9223372036854775807LL);
    integer("integer zero", CellType::Integer, 0);
    integer("date", CellType::Date, QDate(2024, 2, 29).toJulianDay());
    // A year with a single digit checks that both formatters give the year the same width.
    integer("date of the first century", CellType::Date, QDate(9, 3, 1).toJulianDay());
    // QDate applies the Gregorian rules to dates before the reform too, so the conversion from the
    // Julian day must do the same.
    integer("date before the Gregorian reform", CellType::Date, QDate(1500, 1, 31).toJulianDay());
    integer("last date", CellType::Date, QDate(9999, 12, 31).toJulianDay());
    // The day that stands for no date, and the years outside 1 to 9999 in the two rows after it,
    // are handed back instead of being written.
    integer("the zero day", CellType::Date, QDate(1899, 12, 30).toJulianDay(), false);
    integer("year 10000", CellType::Date, QDate(10000, 1, 1).toJulianDay(), false);
    integer("before year 1", CellType::Date, QDate(-5, 6, 1).toJulianDay(), false);
}

void TestExchange::csvNumbersAndDatesAsTheGridShowsThem()
{
    QFETCH(int, type);
    QFETCH(double, real);
    QFETCH(qint64, integer);
    QFETCH(bool, written);
    // Both number fields are filled, and the type tells the formatter which one to read.
    CellRef c;
    c.type = CellType(type);
    c.d = real;
    c.i = integer;
    char buf[64];
    // Returns the position after the last byte written, or null when the value is left to
    // conv::formatCell. The text's length is taken as end - buf, so no closing zero is relied
    // upon.
    const char *end = exchange::formatCellBytes(buf, c);
    QCOMPARE(end != nullptr, written);
    if (end)
        QCOMPARE(QString::fromUtf8(buf, end - buf), conv::formatCell(c));
}

// The fixture's grid exported to XLSX with two rows a sheet: its path.
QString exportOnTwoSheets(GridFixture &f)
{
    const QString path = f.env.dir.file("grade.xlsx");
    // Four data rows thus fill two sheets: rows 1 and 2 on the first, rows 3 and 4 on the second,
    // both under their titles.
    exchange::xlsxRowsPerSheet = 3; // titles and two rows per sheet
    f.env.presenter.saves << path;
    exportView(f.grid.tableView());
    // The limit is shared by the whole program, so it goes back to the format's full sheet size
    // before other tests export.
    exchange::xlsxRowsPerSheet = 1048576;
    return path;
}

void TestExchange::xlsxTypedAndSplitAcrossSheets()
{
    GridFixture f;
    const QString path = exportOnTwoSheets(f);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    exchange::Sheet sheet;
    QString error;
    QVERIFY2(exchange::readXlsx(bytes, &sheet, &error), qPrintable(error));
    // The reader returns the first sheet: the titles and two rows. The other two rows are looked
    // for in the archive itself further down.
    QCOMPARE(sheet.rows.size(), size_t(3));
    const QVariantList &r = sheet.rows[1].cells;
    QCOMPARE(r[0].typeId(), int(QMetaType::Double)); // the id, a number
    QCOMPARE(r[1].toString(), QStringLiteral("Móveis; \"novos\""));
    QCOMPARE(r[2].typeId(), int(QMetaType::Double)); // money
    QCOMPARE(r[3], QVariant(QDate(2024, 2, 3)));     // a date, by its format
    // The third row went on to a second sheet, under the titles.
    zip_error_t ze;
    zip_error_init(&ze);
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    QVERIFY(z);
    QVERIFY(zip_name_locate(z, "xl/worksheets/sheet2.xml", 0) >= 0);
    zip_file_t *sf = zip_fopen(z, "xl/worksheets/sheet1.xml", 0);
    // One read into 64 KB is enough for a sheet of three short rows; the array is then cut to the
    // number of bytes read.
    QByteArray xml(1 << 16, 0);
    xml.resize(zip_fread(sf, xml.data(), xml.size()));
    zip_fclose(sf);
    zip_discard(z);
    QVERIFY(xml.contains("<pane ySplit=\"1\""));        // the title row frozen
    QVERIFY(xml.contains("<autoFilter ref=\"A1:E3\"")); // the filter over the titles
    // The second column has a width of its own.
    QVERIFY(xml.contains("<col min=\"2\" max=\"2\" width=\""));
}

// The workbook read by a reader that is not ours (openpyxl, Debian's python3-openpyxl): both
// sheets, the frozen and filtered titles, typed and formatted cells, texts as written.
void TestExchange::xlsxReadByAnotherProgram()
{
    GridFixture f;
    const QString path = exportOnTwoSheets(f);
    // Prints a line for the sheet's name, frozen cell and filter range, then a line per row with
    // the type, value and number format of its cells.
    const char *script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    print(ws.title, ws.freeze_panes, ws.auto_filter.ref)
    for row in ws.iter_rows():
        print(' | '.join('%s:%s:%s' % (type(c.value).__name__, c.value, c.number_format) for c in row))
)";
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    // The test fails, rather than being skipped, when Python can't start or takes over 30 seconds;
    // a missing openpyxl shows up as a non-zero exit code below.
    QVERIFY2(py.waitForFinished(30000), "python3 with openpyxl (Debian python3-openpyxl) is needed by this test");
    const QString err = QString::fromUtf8(py.readAllStandardError());
    QVERIFY2(py.exitCode() == 0, qPrintable(err));
    const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // The last line stops at "linha 1" because that cell holds a line break, which the printed
    // output keeps: the rest of the cell lands on the next line and is not compared. The NULL text
    // reads as NoneType, and the money values read as int, since 0 and 1 have no decimals.
    const QStringList want{
        "Planilha1 A2 A1:E3",
        "str:Ident.:General | str:Nome:General | str:Ativo:General | str:Incluído em:General | str:Obs.:General",
        "int:1:General | str:Móveis; \"novos\":General | int:0:#,##0.00 | datetime:2024-02-03 00:00:00:dd/mm/yyyy | "
        "NoneType:None:General",
        "int:2:General | str:Informática:General | int:1:#,##0.00 | datetime:2023-12-31 00:00:00:dd/mm/yyyy | "
        "str:linha 1",
    };
    // value() gives an empty string past the end, so output that is too short fails as a mismatch
    // instead of reading out of range.
    for (int i = 0; i < want.size(); ++i)
        QCOMPARE(lines.value(i), want[i]);
    QVERIFY2(lines.contains("Planilha2 A2 A1:E3"), qPrintable(lines.join('\n')));
}

void TestExchange::xlsxTextsReadBackAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("markup") << "<b>Tom & \"Jerry\"</b> 'x' ]]>"
                            << "<b>Tom & \"Jerry\"</b> 'x' ]]>";
    // XML 1.0 has no place for U+0001, U+001F, U+000B or U+FFFF, so they are dropped, while U+007F
    // is allowed and stays. The literals are split because "\x01b" would be read as one longer hex
    // escape.
    QTest::newRow("control characters dropped") << QString::fromUtf8("a\x01"
                                                                     "b\x1F\x0B"
                                                                     "c\x7F\xEF\xBF\xBF")
                                                << QString::fromUtf8("abc\x7F");
    // An XML parser turns a raw "\r" or "\r\n" into "\n", so these come back unchanged only if the
    // writer encodes the carriage return.
    QTest::newRow("line breaks and tabs kept") << "l1\r\nl2\rl3\n\tfim"
                                               << "l1\r\nl2\rl3\n\tfim";
    QTest::newRow("spaces at the ends kept") << "  meio \n"
                                             << "  meio \n";
    QTest::newRow("accents and beyond the BMP") << QString::fromUtf8("Ação 😀 € ß") << QString::fromUtf8("Ação 😀 € ß");
    // One short of the 32767 characters a cell can hold. With "yz" added the "y" still fits and
    // the "z" is cut. The emoji takes two UTF-16 units with room for one, so it is dropped whole
    // rather than leaving half a pair.
    const QString longText = QString(32766, QLatin1Char('x'));
    QTest::newRow("cut at a cell's limit") << longText + "yz" << longText + "y";
    QTest::newRow("a pair of surrogates not split at the cut") << longText + QString::fromUtf8("😀") << longText;
}

void TestExchange::xlsxTextsReadBackAsWritten()
{
    QFETCH(QString, text);
    QFETCH(QString, readBack);
    // The text three times down a column and once in another, between other texts.
    RowsSource source;
    // The "&" checks that titles are escaped like any other text.
    source.names = {"Um & dois", "Três"};
    // In the first column the text has id 0, but in the second "outro" comes first and the text
    // gets id 1. The writer therefore can't match texts across columns by id alone.
    source.rows = {{text, QString("outro")}, {text, text}, {QString("outro"), QString()}, {text, QVariant()}};
    QTemporaryDir dir;
    const QString path = dir.filePath("t.xlsx");
    QCOMPARE(exchange::exportTable(source, path, exchange::FileFormat::Xlsx).status, exchange::ExportResult::Done);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    exchange::Sheet sheet;
    QString error;
    QVERIFY2(exchange::readXlsx(file.readAll(), &sheet, &error), qPrintable(error));
    QCOMPARE(sheet.rows.size(), size_t(5));
    QCOMPARE(sheet.rows[0].cells, (QVariantList{"Um & dois", "Três"}));
    QCOMPARE(sheet.rows[1].cells, (QVariantList{readBack, "outro"}));
    QCOMPARE(sheet.rows[2].cells, (QVariantList{readBack, readBack}));
    // The empty text at the end of this row, like the invalid value at the end of the next, adds
    // nothing to the list of cells read back.
    QCOMPARE(sheet.rows[3].cells, (QVariantList{"outro"}));
    QCOMPARE(sheet.rows[4].cells, (QVariantList{readBack}));
    // Each distinct text once; every use counted.
    const QByteArray sst = zipEntry(path, "xl/sharedStrings.xml");
    // The eight uses are two titles, the text four times and "outro" twice; the four distinct ones
    // are the two titles, the text and "outro". The empty string is not counted.
    QVERIFY2(sst.contains("count=\"8\" uniqueCount=\"4\""), sst.left(300).constData());
}

void TestExchange::xlsxNumbersExact()
{
    RowsSource source;
    source.names = {"n"};
    // Values at the edge of what a double can carry: 0.1 + 0.2 needs 17 digits, 5e-324 is the
    // smallest above zero, and 9007199254740993 is 2^53 + 1, which would lose its last digit if
    // the integer passed through a double.
    for (const QVariant &v :
         {QVariant(0.1 + 0.2), QVariant(-1234.5), QVariant(1e300), QVariant(5e-324), QVariant(std::nan("")),
          QVariant(qlonglong(9007199254740993LL)), QVariant(QDate(2024, 2, 29))})
        source.rows.push_back({v});
    QTemporaryDir dir;
    const QString path = dir.filePath("n.xlsx");
    QCOMPARE(exchange::exportTable(source, path, exchange::FileFormat::Xlsx).status, exchange::ExportResult::Done);
    // Written in the shortest text that reads back the same double, whatever the locale.
    const QByteArray xml = zipEntry(path, "xl/worksheets/sheet1.xml");
    // The title takes row 1, so the first value is in A2. NaN has no form in a sheet and leaves
    // row 6 without a cell. 29/02/2024 becomes 45351, its distance in days from 30/12/1899.
    for (const char *cell :
         {"<c r=\"A2\" s=\"2\"><v>0.30000000000000004</v>", "<c r=\"A3\" s=\"2\"><v>-1234.5</v>",
          "<c r=\"A4\" s=\"2\"><v>1e+300</v>", "<c r=\"A5\" s=\"2\"><v>5e-324</v>", "<row r=\"6\"></row>",
          "<c r=\"A7\"><v>9007199254740993</v>", "<c r=\"A8\" s=\"3\"><v>45351</v>"})
        QVERIFY2(xml.contains(cell), cell);
}

void TestExchange::cancelledOrFailedExportLeavesNoFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<qint64>("cancelAt"); // rows written when the progress says stop
    QTest::newRow("csv cancelled") << "a.csv" << true << 0LL;
    // With 0 the test "rows < cancelAt" is false from the first call, so the export stops the
    // first time it asks.
    QTest::newRow("xlsx cancelled") << "a.xlsx" << true << 0LL;
    // Earlier calls let the export go on, so it is stopped with part of its 100000 rows behind it
    // and has more to tidy up.
    QTest::newRow("xlsx cancelled with part of the sheet written") << "a.xlsx" << true << 65536LL;
    QTest::newRow("csv into a missing folder") << "nada/a.csv" << false << 0LL;
    QTest::newRow("xlsx into a missing folder") << "nada/a.xlsx" << false << 0LL;
}

void TestExchange::cancelledOrFailedExportLeavesNoFile()
{
    QFETCH(QString, name);
    QFETCH(bool, cancel);
    QFETCH(qint64, cancelAt);
    // Rows enough to reach the progress callback.
    struct Many : exchange::TableSource {
        // Counts rows from 1 and is also the value of the cell; 0 means before the first row,
        // which is where rewind() returns.
        qint64 n = 0;
        QStringList titles() const override { return {"n"}; }
        qint64 rowCount() const override { return 100000; }
        bool next() override { return ++n <= 100000; }
        void rewind() override { n = 0; }
        CellRef cell(int) const override
        {
            CellRef c;
            c.type = CellType::Integer;
            c.i = n;
            return c;
        }
    } source;
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // In the cancel cases this is the very path exported to, so the export finds a file already
    // there.
    QFile old(dir.filePath("a." + QFileInfo(name).suffix()));
    if (cancel) { // a file of that name stays as it was
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
    }
    // The format comes from the extension. The result is dereferenced unchecked, so the names in
    // the table have to end in a known one.
    const auto r = exchange::exportTable(source, path, *exchange::formatOfFile(path),
                                         [cancelAt](qint64 rows) { return rows < cancelAt; });
    QCOMPARE(r.status, cancel ? exchange::ExportResult::Cancelled : exchange::ExportResult::Failed);
    // Hidden files are listed too, so that a temporary file left behind under a dotted name would
    // fail the test as well.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             cancel ? QStringList{old.fileName().section('/', -1)} : QStringList{});
    if (cancel) {
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("old"));
    }
}

void TestExchange::cancelFromTheProgressBar()
{
    TestEnv env;
    // Enough rows for the export to reach its progress dialog and handle the click before it is
    // done.
    QString sql = "INSERT INTO tbCateg (cod, descr) VALUES ";
    for (int i = 0; i < 20000; ++i)
        sql += QStringLiteral("%1('C%2', 'Categoria %2')").arg(i ? "," : "").arg(i);
    env.execSql(sql);
    Dataset ds(DM->DBCON, "select * from tbCateg");
    ds.open();
    DatasetModel model(&ds);
    GridView grid;
    grid.setSourceModel(&model);
    grid.show();
    // Lets the dialog appear at once. It is a global, so it is set back to 500 after the export,
    // before any check can leave the test.
    exportProgressDelay = 0;
    bool clicked = false;
    // Queued before the export because exportView does not return until it ends; the timer fires
    // when the export lets events through. If the dialog isn't up by then, clicked stays false and
    // the test fails.
    QTimer::singleShot(0, [&] {
        auto *p = grid.window()->findChild<QProgressDialog *>("exportProgress");
        if (p && p->isVisible()) {
            for (QPushButton *b : p->findChildren<QPushButton *>())
                if (b->text() == QStringLiteral("Cancelar"))
                    b->click(), clicked = true;
        }
    });
    const QString path = env.dir.file("cancelada.xlsx");
    env.presenter.saves << path;
    exportView(grid.tableView());
    exportProgressDelay = 500;
    // Without this check, a missing file could not be told from an export that never showed its
    // dialog.
    QVERIFY(clicked);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(QDir(env.dir.path()).entryList({"*cancelada*"}, QDir::Files | QDir::Hidden), QStringList());
}

namespace
{

// The place ids jump from 2 to 5, so an import that took a row's position for its id would be
// caught when the items are compared.
const char *kPlaces = R"(
INSERT INTO tbCateg (id, cod, descr) VALUES (1, 'C1', 'Móveis'), (2, 'C2', 'Informática'), (3, 'C3', 'Veículos');
INSERT INTO tbLocal (id, cod, descr) VALUES (1, 'L1', 'Almoxarifado'), (2, 'L2', 'Diretoria'), (5, 'L5', 'Sala 5');
)";

// The fields that must survive the trip through the file. A NULL obs comes back as an empty text,
// so coalesce makes the two equal. The record id and the fields telling who included the item and
// when are left out, as the import sets its own.
const char *kItemColumns = "cod, descr, id_cat, id_local, dt_comp, vl_comp, vid_util, situa, ativo, dt_man, dt_incor, "
                           "tp_incor, coalesce(obs, '')";

// Clicks a button of the import preview once it is up.
void answerPreview(const QString &button, bool *enabled = nullptr)
{
    // Has to be called before the click that opens the preview: the dialog runs its own event loop
    // inside that click, and the timer fires there.
    QTimer::singleShot(0, [button, enabled] {
        QWidget *dlg = QApplication::activeModalWidget();
        // QVERIFY returns from the lambda, not from the test that called answerPreview.
        QVERIFY(dlg && dlg->objectName() == "fImportarItens");
        auto *b = dlg->findChild<QPushButton *>(button);
        QVERIFY(b);
        if (enabled)
            *enabled = b->isEnabled();
        // A disabled button ignores clicks, so the dialog is cancelled instead; left open, it
        // would keep the test waiting.
        if (b->isEnabled())
            b->click();
        else
            dlg->findChild<QPushButton *>("btCancelar")->click();
    });
}

} // namespace

void TestExchange::exportThenImportGivesTheSameItems_data()
{
    QTest::addColumn<QString>("ext");
    QTest::newRow("csv") << "csv";
    QTest::newRow("xlsx") << "xlsx";
}

void TestExchange::exportThenImportGivesTheSameItems()
{
    QFETCH(QString, ext);
    QString seed = QString::fromUtf8(kPlaces);
    seed += "INSERT INTO tbInvent (cod, descr, id_cat, id_local, dt_comp, vl_comp, vid_util, obs, situa, dt_man, "
            "ativo, dt_incor, tp_incor) VALUES ";
    // The remainders vary the fields independently: every seventh description has a separator and
    // quotes, every fifth purchase date is NULL, and some notes hold a line break.
    for (int i = 0; i < 1000; ++i) {
        const QDate d = QDate(2020, 1, 1).addDays(i);
        // Each arg() fills the lowest number left, so the calls follow the numbers, and %15,
        // though it stands early in the text, is filled last. For i = 7 this gives code IT0007,
        // description 'Item 0007; "aspas"', category 2, place 2, purchase date 2019-12-09 and
        // value 87.75. The doubled apostrophe in the last list is one apostrophe in SQL, so some
        // descriptions truly start with one and must keep it beside the mark the CSV puts before
        // formulas.
        seed += QStringLiteral("%1('IT%2', '%15Item %2%3', %4, %5, %6, %7, %8, %9, %10, %11, %12, '%13', %14)")
                    .arg(i ? "," : "")
                    .arg(i, 4, 10, QChar('0'))
                    .arg(i % 7 == 0 ? "; \"aspas\"" : "")
                    .arg(i % 3 + 1)
                    .arg(QStringList{"1", "2", "5"}[i % 3])
                    .arg(i % 5 == 0 ? "NULL" : "'" + d.addDays(-30).toString(Qt::ISODate) + "'")
                    .arg(i * 12.5 + 0.25, 0, 'f', 2)
                    .arg(i % 10)
                    .arg(i % 4 == 0   ? "NULL"
                         : i % 4 == 1 ? "'obs;\nduas linhas'"
                                      : "'Informática'")
                    .arg(i % 3)
                    .arg(i % 6 == 0 ? "'" + d.toString(Qt::ISODate) + "'" : "NULL")
                    .arg(i % 5)
                    .arg(d.toString(Qt::ISODate))
                    .arg(i % 4)
                    .arg(QStringList{"=", "+", "-", "@", "''", "", "", "", ""}[i % 9]); // formula-like starts
    }
    seed += ";";
    // The file lives in a folder of its own, so it is still there when the first harness and its
    // database are gone.
    QTemporaryDir out;
    const QString path = out.filePath("itens." + ext);
    QList<QVariantList> before;
    {
        // The block ends the first harness before the second one opens its own database.
        FormHarness h(1, seed);
        before = h.env.rows(QStringLiteral("select %1 from tbInvent order by cod").arg(kItemColumns));
        h.env.presenter.saves << path;
        exportView(h.w<QTableView>("gdRec"));
        QVERIFY(QFile::exists(path));
    }
    // Starts with the same categories and places but no items, so whatever is found later came
    // from the file.
    FormHarness h(1, QString::fromUtf8(kPlaces));
    h.env.presenter.files << path;
    // Starts as false, so a preview that never opened fails the check below.
    bool enabled = false;
    answerPreview("btImportar", &enabled);
    h.w<QPushButton>("btImportarItens")->click();
    QVERIFY(enabled);
    QCOMPARE(h.env.presenter.texts().last(), QStringLiteral("1000 itens importados."));
    QCOMPARE(h.env.rows(QStringLiteral("select %1 from tbInvent order by cod").arg(kItemColumns)), before);
    // Each with its acquisition row, as the form's include writes it.
    QCOMPARE(h.env
                 .scalar("select count(*) from plMovimento m join tbInvent i on i.id = m.id_inv "
                         "where m.id_loc = i.id_local and m.tp_reg = '1' and m.nt_reg = 'C' and m.st_ini = 'N' "
                         "and m.st_fim = 'N' and m.data = i.dt_incor and m.us_inc = 'ADMIN' and m.dt_inc = '" +
                         QDate::currentDate().toString(Qt::ISODate) +
                         "' and m.cd_mov is null and m.valor is null and m.obs is null")
                 .toInt(),
             1000);
    // The count above matched movements to their items; this one shows there are no others besides
    // those.
    QCOMPARE(h.env.scalar("select count(*) from plMovimento").toInt(), 1000);
    QCOMPARE(h.env
                 .scalar("select count(*) from tbInvent where us_inc = 'ADMIN' and dt_inc = '" +
                         QDate::currentDate().toString(Qt::ISODate) + "'")
                 .toInt(),
             1000);
}

void TestExchange::importWithBadRows()
{
    // One item is already in the table, for the row in the file that repeats its code.
    FormHarness h(1, QString::fromUtf8(kPlaces) + "INSERT INTO tbInvent (cod, descr) VALUES ('JA01', 'Existente');");
    // Windows-1252 with commas, titles as the form writes them.
    const QByteArray csv = QString("Código,Descrição,Categoria,Unidade,Dt. da Compra,Valor de Compra,Vida Útil,"
                                   "Conservação,Situação,Incorporado em,Motivo,Obs.\n"
                                   "A1,Mesa,C1,Almoxarifado,01/02/2024,\"1.234,50\",5,Regular,Ativo,02/02/2024,"
                                   "AQUISIÇÃO,ok\n"
                                   "A2,Cadeira,Informatica,L2,,,,,,03/02/2024,,\n"
                                   "A3,Sem categoria,Nada,L1,,,,,,03/02/2024,,\n"
                                   "JA01,Repetido do banco,C1,L1,,,,,,03/02/2024,,\n"
                                   "A5,Data ruim,C1,L1,31/02/2024,abc,1.5,Péssimo,,,,\n"
                                   "A6,Duplicado,C1,L1,,,,,,03/02/2024,,\n"
                                   "A6,Duplicado,C1,L1,,,,,,03/02/2024,,\n"
                                   "CODIGOLONGO,Longo,C1,L1,,,,,,03/02/2024,,\n")
                               .toLatin1();
    // Written in the single-byte encoding and with commas, so the import has to work out both by
    // itself, unlike the UTF-8 and ";" of the export.
    h.env.dir.write("itens.csv", csv);
    const QString path = h.env.dir.file("itens.csv");

    h.env.presenter.files << path;
    // Starts as true, so that only a preview that reports the button as disabled passes the check
    // below.
    bool enabled = true;
    answerPreview("btImportar", &enabled); // not offered: some rows have problems
    h.w<QPushButton>("btImportarItens")->click();
    QVERIFY(!enabled);
    // The preview was cancelled: JA01 is still the one item there is.
    QCOMPARE(h.env.scalar("select count(*) from tbInvent").toInt(), 1);
    QCOMPARE(h.env.scalar("select count(*) from plMovimento").toInt(), 0);

    h.env.presenter.files << path;
    answerPreview("btSomenteValidas", &enabled);
    h.w<QPushButton>("btImportarItens")->click();
    QVERIFY(enabled);
    // Of eight rows two are good. A1 finds its category by code and its place by name; A2 finds
    // "Informática" though typed without the accent, and its place by code. Fields left blank
    // become NULL for the purchase date and 0 for the numbers and choices. Both A6 rows stay out,
    // not just the second.
    QCOMPARE(h.env.rows("select cod, descr, id_cat, id_local, dt_comp, vl_comp, vid_util, situa, ativo, dt_incor, "
                        "tp_incor, obs from tbInvent where cod <> 'JA01' order by cod"),
             (QList<QVariantList>{
                 {"A1", "Mesa", 1, 1, "2024-02-01", 1234.5, 5, 1, 0, "2024-02-02", 1, "ok"},
                 {"A2", "Cadeira", 2, 2, QVariant(), 0.0, 0, 0, 0, "2024-02-03", 0, ""},
             }));
    // The movement is dated by the incorporation date, not by the purchase or the day of the
    // import.
    QCOMPARE(h.env.rows("select i.cod, m.id_loc, m.data from plMovimento m join tbInvent i on i.id = m.id_inv "
                        "order by i.cod"),
             (QList<QVariantList>{{"A1", 1, "2024-02-02"}, {"A2", 2, "2024-02-03"}}));

    // Every problem named in the preview, without writing anything.
    exchange::Sheet sheet;
    QString error;
    QVERIFY(exchange::readSheet(path, &sheet, &error));
    // The plan compares the sheet with the items, categories and places, so these datasets are
    // opened before it is made. JA01, A1 and A2 are in the table by now.
    Dataset items(DM->DBCON, "select * from tbInvent");
    items.open();
    DM->qyCat->open();
    DM->qyLoc->open();
    const auto plan = exchange::planInventoryImport(sheet, items, *DM->qyCat, *DM->qyLoc);
    QStringList problems;
    for (const auto &it : plan.items)
        problems << QString::number(it.line) + ": " + it.problems.join(" | ");
    QCOMPARE(problems[2], "4: Categoria \"Nada\" não encontrada");
    QVERIFY(problems[3].contains("Código \"JA01\" já cadastrado"));
    QVERIFY(problems[4].contains("Dt. da Compra: \"31/02/2024\" não é uma data válida"));
    // All the problems of a row are gathered, not just the first: this one line yields five.
    QVERIFY(problems[4].contains("Valor de Compra: \"abc\""));
    QVERIFY(problems[4].contains("Vida Útil: \"1.5\""));
    QVERIFY(problems[4].contains("Conservação: \"Péssimo\""));
    QVERIFY(problems[4].contains("Incorporado em vazio"));
    // Both rows sharing the code are marked, so neither is preferred over the other.
    QVERIFY(problems[5].contains("repetido no arquivo") && problems[6].contains("repetido no arquivo"));
    // "CODIGOLONGO" has 11 characters.
    QVERIFY(problems[7].contains("Código com mais de 8 caracteres"));
}

void TestExchange::hostileXlsxRefused()
{
    // A sheet of 50 MB of zeros packs into a few dozen kilobytes: refused by its ratio.
    QTemporaryDir dir;
    const QString path = dir.filePath("bomba.xlsx");
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    // A single repeated byte, a space, packs extremely well, which gives the ratio this test is
    // after.
    QByteArray big(50 * 1024 * 1024, ' ');
    const QByteArray wb = "<workbook><sheets><sheet name=\"a\" r:id=\"rId1\"/></sheets></workbook>";
    // The last argument 0 leaves the buffer with the caller. libzip reads it when the archive is
    // closed, so wb and big have to outlive zip_close.
    zip_file_add(z, "xl/workbook.xml", zip_source_buffer(z, wb.constData(), wb.size(), 0), 0);
    zip_file_add(z, "xl/worksheets/sheet1.xml", zip_source_buffer(z, big.constData(), big.size(), 0), 0);
    // The entries are packed and the file is written here, not when they are added.
    QCOMPARE(zip_close(z), 0);
    exchange::Sheet sheet;
    QString error;
    QVERIFY(!exchange::readSheet(path, &sheet, &error));
    // The message is checked too, so that a failure for another reason, such as a sheet that can't
    // be parsed, doesn't pass.
    QVERIFY2(error.contains("passa dos limites"), qPrintable(error));
    QVERIFY(!exchange::readXlsx("not a zip", &sheet, &error));
}

void TestExchange::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("file");
    QTest::newRow("csv") << QStringList{"exportar", "tbCateg", "c.csv"} << 0 << "c.csv";
    QTest::newRow("xlsx, name in any case") << QStringList{"exportar", "PLMOVIMENTO", "m.xlsx"} << 0 << "m.xlsx";
    QTest::newRow("unknown table") << QStringList{"exportar", "tbNada", "c.csv"} << 1 << "";
    QTest::newRow("unknown extension") << QStringList{"exportar", "tbCateg", "c.txt"} << 1 << "";
    QTest::newRow("missing argument") << QStringList{"exportar", "tbCateg"} << 1 << "";
    QTest::newRow("unwritable folder") << QStringList{"exportar", "tbCateg", "nada/c.csv"} << 1 << "";
}

void TestExchange::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, file);
    TestDir dir; // the command opens the data module itself
    QCOMPARE(runCommandLine(args), code);
    // The pattern ".*.*" with hidden files included would also show a temporary file left by a
    // failed command.
    QCOMPARE(QDir(dir.path()).entryList({"*.csv", "*.xlsx", ".*.*"}, QDir::Files | QDir::Hidden),
             file.isEmpty() ? QStringList() : QStringList{file});
    if (file == "c.csv") {
        QFile f(dir.file(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The table is empty, so the file is the byte-order mark and one line of titles. This
        // fixes the separator, the line end and the order of the columns to the byte.
        QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBFIdent.;Código;Categoria;Em atividade;Observações;Incluído em;"
                                         "Incluído por;Alterado em;Alterado por;Registro de alteração\r\n"));
    }
}

// The spreadsheet reads its rows on a worker thread; the command runs no event loop and
// must still write every row.
void TestExchange::commandLineExportsEveryRow()
{
    TestEnv env;
    // Three movements of one item, so that a command that stopped early would give fewer lines.
    env.execSql("insert into tbInvent (id, cod, descr) values (1, 'I1', 'Mesa');"
                "insert into plMovimento (id_inv, id_loc, tp_reg) values (1, 1, '1'), (1, 2, '1'), (1, 1, '2');");
    // The module is let go before the command opens its own, and DM is cleared with it so that
    // nothing reaches the one just released.
    env.dm.reset(); // the command opens the data module itself, on the same folder
    DM = nullptr;
    QCOMPARE(runCommandLine({"exportar", "plMovimento", "m.csv"}), 0);
    QFile f(env.dir.file("m.csv"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    QCOMPARE(lines.size(), 5); // titles, three rows, and the empty piece after the last line end
    // The movement stores the item's id, 1, while the file shows its description, so the lookup
    // has to work in the command as well.
    QVERIFY2(lines[1].contains("Mesa"), lines[1].constData());
}

QTEST_MAIN(TestExchange)
#include "tst_exchange.moc"
