// The printed reports: the depreciation rule by a table of cases; the PDFs' text (read with
// pdftotext) on a small fixture whose totals are known; page breaks and "Página N de M";
// the command line's exit codes; the report form from the navigation column, its PDF and
// its preview.
#include "app/CommandLine.h"
#include "app/Startup.h"
#include "app/fMain.h"
#include "core/Depreciacao.h"
#include "core/IniFile.h"
#include "data/Dataset.h"
#include "data/DatasetModel.h"
#include "data/DtMod.h"
#include "reports/Relatorio.h"
#include "reports/Visualizacao.h"
#include "reports/fRelatorio.h"
#include "support/formharness.h"
#include "widgets/DateEdit.h"
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>

namespace
{

// Two units, two categories; at 31/12/2026 (months of 30.4375 days since the purchase):
//   I1 1.200,00 10 years from 01/01/2024: 35 months, 350,00 depreciated, 850,00 net
//   I2 3.600,00  5 years from 01/01/2025: 23 months, 1.380,00, 2.220,00 ("Em Manutenção")
//   I3   600,00  1 year  from 01/01/2026: 11 months, 550,00, 50,00 (unit U2)
//   I4 incorporated in 2027: after the reference date, in no report of 2026.
const char *kFixture = R"(
insert into tbLocal (id, cod, descr, local) values (1, 'U1', 'Almoxarifado', 'Sede'), (2, 'U2', 'Secretaria de Obras', 'Anexo II');
insert into tbCateg (id, cod, descr) values (1, 'C1', 'Mobiliário'), (2, 'C2', 'Informática');
insert into tbPessoal (id, cod, descr, id_loc) values (1, 'P1', 'Maria da Silva', 2), (2, 'P2', 'João Souza', 1);
insert into tbInvent (id, cod, descr, id_cat, id_local, dt_comp, vl_comp, vid_util, situa, ativo, dt_incor) values
  (1, 'I1', 'Mesa de escritório', 1, 1, '2024-01-01', 1200, 10, 0, 0, '2024-01-01'),
  (2, 'I2', 'Computador', 2, 1, '2025-01-01', 3600, 5, 1, 1, '2025-01-01'),
  (3, 'I3', 'Cadeira giratória', 1, 2, '2026-01-01', 600, 1, 2, 0, '2026-01-01'),
  (4, 'I4', 'Projetor', 2, 2, '2027-03-01', 5000, 5, 0, 0, '2027-03-01');
insert into plMovimento (id, id_inv, id_loc, data, tp_reg, nt_reg, us_inc) values
  (1, 3, 1, '2026-01-01', '1', 'C', 'ADMIN'),
  (2, 3, 1, '2026-02-01', '2', 'D', 'ADMIN'),
  (3, 3, 2, '2026-02-01', '3', 'C', 'ADMIN'),
  (4, 1, 1, '2025-05-05', '2', 'D', 'ADMIN'),
  (5, 1, 2, '2025-05-05', '3', 'C', 'ADMIN');
)";

// The expected totals in this program are worked out for this day. Moving it changes the whole
// months elapsed for I1, I2 and I3, and a date from 01/03/2027 on would also let I4 into the
// reports.
const QDate kRef(2026, 12, 31);

// Page 0 means the whole document. The "-" argument sends the text to standard output, so no file
// is left behind, and "-layout" keeps the cells of a table row on one line, which lineWith()
// needs.
QString pdfText(const QString &file, int page = 0)
{
    const QString tool = QStandardPaths::findExecutable("pdftotext");
    if (tool.isEmpty())
        qFatal("pdftotext (poppler-utils) is needed by this test");
    QStringList args{"-layout"};
    // The same number as first and last page limits the text to that one page.
    if (page > 0)
        args << "-f" << QString::number(page) << "-l" << QString::number(page);
    QProcess p;
    p.start(tool, args << file << "-");
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The line holding text, with its runs of spaces made single.
QString lineWith(const QString &text, const QString &needle)
{
    // The first match wins, so a needle must be narrow enough: "I2 " with its space finds the
    // item's row. With no match the result is an empty string, which makes a QCOMPARE fail and
    // show it.
    for (const QString &l : text.split('\n'))
        if (l.contains(needle))
            return l.simplified();
    return QString();
}

// Gives back only what the tool writes to standard output, so a tool that fails shows up as
// missing text in the caller's check. The wait is two minutes because rendering and scanning pages
// at 300 dpi can be slow.
QString run(const QString &program, const QStringList &args)
{
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty())
        qFatal("%s is needed by this test", qPrintable(program));
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(120000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Every barcode on a PDF's pages, as zbarimg reads them off 300 dpi renderings ("QR-Code:I1").
QStringList barcodes(const QString &pdf, const QString &dir)
{
    // The images are named from the prefix "pg", and the listing below takes every pg*.png in the
    // folder. Each PDF therefore needs an existing folder of its own, or the pages of two
    // documents would be mixed.
    run("pdftoppm", {"-r", "300", "-gray", "-png", pdf, dir + "/pg"});
    QStringList pages;
    for (const QString &f : QDir(dir).entryList({"pg*.png"}, QDir::Files, QDir::Name))
        pages << dir + "/" + f;
    // One call scans all the pages and prints a line per symbol. Sorting makes the result
    // independent of the order in which symbols are found, so expected lists must be written
    // sorted, with CODE-128 before QR-Code.
    QStringList found = run("zbarimg", QStringList{"--quiet"} << pages).split('\n', Qt::SkipEmptyParts);
    found.sort();
    return found;
}

// The common starting point of the report tests: the period is the whole of 2026 and ends on the
// reference date. Tests set filters on their own copy.
OpcoesRelatorio opts(TipoRelatorio t)
{
    OpcoesRelatorio o;
    o.tipo = t;
    o.data = kRef;
    o.de = QDate(2026, 1, 1);
    o.ate = kRef;
    o.orgao = "Prefeitura Municipal de Exemplo";
    o.usuario = "ADMIN";
    return o;
}

} // namespace

// Each test builds its own database and temporary folder, so the tests share no data and can run
// alone or in any order. Most follow one path: load the fixture, write a PDF through write(), read
// it back with pdfText() and compare lines.
class TstReports : public QObject
{
    Q_OBJECT

    QString write(TestEnv &env, const OpcoesRelatorio &o, const QString &name = "r.pdf")
    {
        // With the default name, a second call in the same test replaces the first PDF. Read the
        // text of one report before writing the next, or pass another name.
        const QString f = env.dir.file(name);
        if (!gravaPdf(env.dm->DBCON, o, f))
            qFatal("report cancelled");
        return f;
    }

private slots:
    // Runs once before the tests, so the forms and dialogs opened later already find Qt's own
    // texts translated.
    void initTestCase() { instalaTraducaoQt(); }

    // The cases sit on both sides of each step of the rule, for 1.200,00 over one year, or 100,00
    // a month. Only whole months of 30.4375 days count: 30 days give 0.99 and so none, 31 give
    // 1.02 and so one; 365 days give 11.99 and so 11, 366 give 12.02 and so 12.
    void depreciation_data()
    {
        QTest::addColumn<QDate>("bought");
        QTest::addColumn<QDate>("at");
        QTest::addColumn<int>("life");
        QTest::addColumn<bool>("computed");
        QTest::addColumn<double>("accumulated");
        QTest::addColumn<double>("net");
        const QDate b(2024, 1, 1);
        QTest::newRow("before purchase") << b << b.addDays(-400) << 1 << true << 0.0 << 1200.0;
        QTest::newRow("purchase day") << b << b << 1 << true << 0.0 << 1200.0;
        QTest::newRow("30 days: no whole month") << b << b.addDays(30) << 1 << true << 0.0 << 1200.0;
        QTest::newRow("first month") << b << b.addDays(31) << 1 << true << 100.0 << 1100.0;
        QTest::newRow("mid-life") << b << b.addDays(183) << 1 << true << 600.0 << 600.0;
        QTest::newRow("last month") << b << b.addDays(365) << 1 << true << 1100.0 << 100.0;
        QTest::newRow("end of life") << b << b.addDays(366) << 1 << true << 1200.0 << 0.0;
        // 548 days are 18 whole months, but a life of one year stops the sum at 12, so the net
        // value does not go below zero.
        QTest::newRow("past it: held at zero") << b << b.addDays(548) << 1 << true << 1200.0 << 0.0;
        // 1095 days are 35.98 months, taken as 35; 1.200,00 over 120 months is 10,00 a month,
        // hence 350,00.
        QTest::newRow("ten years, 35 months") << b << kRef << 10 << true << 350.0 << 850.0;
        // Without a positive life or a purchase date there is nothing to divide by or count from.
        // The result is then marked as not computed, and the net value stays at the full purchase
        // value.
        QTest::newRow("useful life 0") << b << b.addDays(548) << 0 << false << 0.0 << 1200.0;
        QTest::newRow("negative life") << b << b.addDays(548) << -2 << false << 0.0 << 1200.0;
        QTest::newRow("no purchase date") << QDate() << b << 1 << false << 0.0 << 1200.0;
    }
    void depreciation()
    {
        QFETCH(QDate, bought);
        QFETCH(QDate, at);
        QFETCH(int, life);
        const Depreciacao d = calculaDepreciacao(1200.0, life, bought, at);
        QTEST(d.calculada, "computed");
        QTEST(d.acumulada, "accumulated");
        QTEST(d.liquido, "net");
        // Holds for every row of the table, computed or not: the net value stays between zero and
        // the purchase value.
        QVERIFY(d.liquido >= 0 && d.liquido <= 1200.0);
    }

    void inventoryTotals()
    {
        TestEnv env;
        env.execSql(kFixture);
        const QString t = pdfText(write(env, opts(TipoRelatorio::Inventario)));
        QVERIFY(t.contains("Prefeitura Municipal de Exemplo"));
        QVERIFY(t.contains("Inventário por unidade"));
        QVERIFY(t.contains("Data de referência: 31/12/2026"));
        QVERIFY(t.contains("Emitido em") && t.contains("por ADMIN"));
        QCOMPARE(lineWith(t, "Unidade: U1"), QString("Unidade: U1 — Almoxarifado"));
        // 3.600,00 over 60 months is 60,00 a month; 729 days since the purchase are 23 whole
        // months, so 1.380,00 is depreciated and 2.220,00 left.
        QCOMPARE(lineWith(t, "I2 "), QString("I2 Computador Informática 01/01/2025 3.600,00 1.380,00 2.220,00"));
        // I1 and I2 together: 350,00 + 1.380,00 = 1.730,00 depreciated and 850,00 + 2.220,00 =
        // 3.070,00 net. The general total below adds I3's 600,00, 550,00 and 50,00.
        QCOMPARE(lineWith(t, "Subtotal da unidade (2 bens)"),
                 QString("Subtotal da unidade (2 bens) 4.800,00 1.730,00 3.070,00"));
        QCOMPARE(lineWith(t, "Total geral"), QString("Total geral (3 bens) 5.400,00 2.280,00 3.120,00"));
        QVERIFY(!t.contains("Projetor")); // incorporated after the reference date
        QVERIFY(t.contains("Página 1 de 1"));

        // Filters: one situation, one category, one unit.
        OpcoesRelatorio o = opts(TipoRelatorio::Inventario);
        // I2 is the only fixture item that passes this filter, so the total must equal its row,
        // with "bem" in the singular.
        o.situacao = 1;
        QCOMPARE(lineWith(pdfText(write(env, o)), "Total geral"),
                 QString("Total geral (1 bem) 3.600,00 1.380,00 2.220,00"));
        // Starting again from opts() drops the situation filter, which would otherwise leave
        // nothing to list.
        o = opts(TipoRelatorio::Inventario);
        // Both filters must hold at once: category 1 has I1 and I3, unit 2 has I3 and the later
        // I4, so only I3 is left.
        o.categoria = 1;
        o.unidade = 2;
        const QString f = pdfText(write(env, o));
        QCOMPARE(lineWith(f, "Total geral"), QString("Total geral (1 bem) 600,00 550,00 50,00"));
        QVERIFY(f.contains("Categoria: Mobiliário"));
    }

    void termOnePagePerUnit()
    {
        TestEnv env;
        env.execSql(kFixture);
        const QString file = write(env, opts(TipoRelatorio::Termo));
        const QString p1 = pdfText(file, 1), p2 = pdfText(file, 2);
        QVERIFY(p1.contains("Unidade: U1 — Almoxarifado"));
        // The condition follows the situa column: 0 prints "Bom", 1 "Regular" and 2 "Ruim". I1 and
        // I3 have the same ativo and still print different words. What comes after the value on
        // the line is not compared.
        QVERIFY(lineWith(p1, "I1 ").startsWith("I1 Mesa de escritório Bom 1.200,00"));
        QVERIFY(lineWith(p1, "I2 ").startsWith("I2 Computador Regular 3.600,00"));
        QCOMPARE(lineWith(p1, "Total ("), QString("Total (2 bens) 4.800,00"));
        QVERIFY(!p1.contains("Cadeira"));
        QVERIFY(p1.contains("Página 1 de 2"));
        QVERIFY(p2.contains("Unidade: U2 — Secretaria de Obras"));
        QVERIFY(lineWith(p2, "I3 ").startsWith("I3 Cadeira giratória Ruim 600,00"));
        // The closing line joins the unit's own place, from tbLocal.local, with the reference date
        // written out in words.
        QVERIFY(p2.contains("Anexo II, 31 de dezembro de 2026."));
        // No person was given in the options, so a blank rule is printed for the name to be filled
        // in by hand.
        QVERIFY(p2.contains("Responsável: ____"));
        QVERIFY(p2.contains("Página 2 de 2"));

        // One unit, with its person in charge.
        OpcoesRelatorio o = opts(TipoRelatorio::Termo);
        o.unidade = 2;
        o.responsavel = "Maria da Silva";
        const QString one = pdfText(write(env, o));
        QVERIFY(one.contains("Responsável: Maria da Silva"));
        QVERIFY(one.contains("Página 1 de 1"));
        QVERIFY(!one.contains("Almoxarifado"));
    }

    void depreciationOfPeriod()
    {
        TestEnv env;
        env.execSql(kFixture);
        const QString t = pdfText(write(env, opts(TipoRelatorio::Depreciacao)));
        QVERIFY(t.contains("Período: 01/01/2026 a 31/12/2026"));
        // I1: 240,00 at the start (24 months), 350,00 at the end: 110,00 in the period.
        QCOMPARE(lineWith(t, "I1 "), QString("I1 Mesa de escritório 1.200,00 960,00 110,00 350,00 850,00"));
        // The columns are purchase value, net at the start, depreciation of the period,
        // accumulated, and net at the end. For I1 and I3: 960 + 600 = 1.560, 110 + 550 = 660, 350
        // + 550 = 900, and 850 + 50 = 900.
        QCOMPARE(lineWith(t, "Subtotal da categoria (2 bens)"),
                 QString("Subtotal da categoria (2 bens) 1.800,00 1.560,00 660,00 900,00 900,00"));
        // I2 adds 2.940,00 at the start (11 months, 660,00 gone) and 720,00 in the period, which
        // takes 1.560,00 to 4.500,00 and 660,00 to 1.380,00.
        QCOMPARE(lineWith(t, "Total geral"),
                 QString("Total geral (3 bens) 5.400,00 4.500,00 1.380,00 2.280,00 3.120,00"));
    }

    void transfers()
    {
        TestEnv env;
        env.execSql(kFixture);
        const QString byItem = pdfText(write(env, opts(TipoRelatorio::Movimentacoes)));
        QVERIFY(byItem.contains("Bem: I3 — Cadeira giratória"));
        // The fixture stores a transfer as two rows of the same item and day, a "D" in the unit it
        // leaves and a "C" in the one it enters. The report joins them into one line. I3's first
        // row, of type 1, is not a transfer and is not counted.
        QCOMPARE(lineWith(byItem, "01/02/2026"), QString("01/02/2026 Almoxarifado Secretaria de Obras ADMIN"));
        QVERIFY(!byItem.contains("05/05/2025")); // outside the period
        QVERIFY(byItem.contains("Total: 1 transferência"));
        OpcoesRelatorio o = opts(TipoRelatorio::Movimentacoes);
        o.porUnidade = true;
        const QString byUnit = pdfText(write(env, o));
        QVERIFY(byUnit.contains("Unidade: Almoxarifado") && byUnit.contains("Unidade: Secretaria de Obras"));
        QVERIFY(byUnit.contains("Total: 2 transferências")); // left one unit, entered the other
    }

    // Many rows: pages break with the column titles repeated and the right page count.
    // The labels hold each code in text and as barcodes that read back to it, on an A4 sheet
    // by unit and on single 50 x 25 mm labels of items picked one by one.
    void labels()
    {
        TestEnv env;
        env.execSql(kFixture);
        // A file keeps a description longer than its column; the server keeps 50 characters.
        QString descr = "Armário de aço com duas portas e prateleiras reguláveis, cinza";
        // Cut here so that the insert below also fits the server's column; the later checks look
        // only for the first words of the text.
        if (testOnServer())
            descr.truncate(50);
        // The code mixes letters, a hyphen, a slash and leading zeros, and both kinds of barcode
        // must give it back unchanged. The item has no purchase or incorporation date, and still
        // gets its label.
        env.execSql("insert into tbInvent (id, cod, descr, id_cat, id_local) values (5, 'PAT-2026/000123', '" + descr +
                    "', 1, 2)");
        OpcoesRelatorio o = opts(TipoRelatorio::Etiquetas);
        o.etiquetas = OpcoesEtiquetas::padrao3x10();
        o.unidade = 2;
        const QString sheet = write(env, o, "sheet.pdf");
        const QString t = pdfText(sheet);
        // I4 is expected here although the 2026 reports leave it out: labels do not depend on the
        // reference date.
        for (const char *c : {"I3", "I4", "PAT-2026/000123", "U2 — Secretaria de Obras", "Cadeira giratória"})
            QVERIFY2(t.contains(QString::fromUtf8(c)), c);
        QVERIFY(!t.contains("I1") && !t.contains("Mesa"));
        QVERIFY(t.contains("Armário de aço")); // the long description is cut, not left out
        QDir(env.dir.path()).mkdir("a4");
        QCOMPARE(barcodes(sheet, env.dir.file("a4")),
                 QStringList({"CODE-128:I3", "CODE-128:I4", "CODE-128:PAT-2026/000123", "QR-Code:I3", "QR-Code:I4",
                              "QR-Code:PAT-2026/000123"}));

        o.etiquetas.formato = OpcoesEtiquetas::Formato::Avulsa;
        // The unit filter is still 2, yet item 1 of unit U1 is printed: items picked one by one
        // take the place of the filter. Id 99 does not exist and yields no page, hence two pages
        // for three ids.
        o.etiquetas.itens = {5, 1, 99};
        const QString single = write(env, o, "single.pdf");
        const QString info = run("pdfinfo", {single});
        QVERIFY(info.contains(QRegularExpression("Pages:\\s+2\\b")));
        // 50 x 25 mm is about 141.7 x 70.9 points; the pattern accepts either side of the
        // rounding.
        QVERIFY2(info.contains(QRegularExpression("Page size:\\s+14[12]\\S* x 7[01]\\S* pts")), qPrintable(info));
        QVERIFY(pdfText(single, 2).contains("Mesa de escritório"));
        QDir(env.dir.path()).mkdir("avulsa");
        QCOMPARE(barcodes(single, env.dir.file("avulsa")),
                 QStringList({"CODE-128:I1", "CODE-128:PAT-2026/000123", "QR-Code:I1", "QR-Code:PAT-2026/000123"}));

        // A sheet whose labels would not fit is refused before anything is written.
        o.etiquetas = OpcoesEtiquetas::padrao3x10();
        o.etiquetas.linhas = 30;
        QVERIFY(!o.etiquetas.problema().isEmpty());
    }

    // The inventory grid's context menu prints the labels of the rows picked there.
    void labelsFromInventoryGrid()
    {
        FormHarness h(1, kFixture);
        auto *grid = h.form->findChild<QTableView *>("gdRec");
        QVERIFY(grid);
        // All four items are expected, I4 too, since the grid is not tied to a reference date.
        auto *model = qobject_cast<DatasetModel *>(grid->model());
        QVERIFY(model && model->rowCount() == 4);
        // The first call clears any earlier selection and the second adds to it, leaving rows 1
        // and 3 picked with a gap between them.
        grid->selectionModel()->select(model->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        grid->selectionModel()->select(model->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // The codes are read from the picked rows and not written out, so the test does not depend
        // on the order in which the grid sorts the items.
        const QString a = model->dataset()->value(1, QStringLiteral("cod")).toString();
        const QString b = model->dataset()->value(3, QStringLiteral("cod")).toString();
        const QString out = h.env.dir.file("etiquetas.pdf");
        // Queued beforehand as the answer to the question of where to save.
        h.env.presenter.saves << out;
        QString itens;
        // Must be set before trigger(), which does not return while the dialog is open. The timer
        // fires inside the dialog's own event loop, works the form and closes it, and only then
        // does the test go on.
        QTimer::singleShot(300, [&] {
            auto *f = QApplication::activeModalWidget()->findChild<TfRelatorio *>();
            if (!f)
                return;
            // Copied into a variable of the test because the comparison is made after the dialog
            // has closed.
            itens = f->findChild<QLabel *>("lbItens")->text();
            f->cbFormato->setCurrentIndex(1);
            QTest::mouseClick(f->btSalvarPDF, Qt::LeftButton);
            QApplication::activeModalWidget()->close();
        });
        auto *ac = grid->findChild<QAction *>("acEtiquetas");
        QVERIFY(ac && grid->actions().contains(ac));
        ac->trigger();
        QCOMPARE(itens, QString("2 bens escolhidos no inventário."));
        const QString t = pdfText(out);
        QVERIFY2(t.contains(a) && t.contains(b), qPrintable(t));
        QCOMPARE(run("pdfinfo", {out}).contains(QRegularExpression("Pages:\\s+2\\b")), true);
    }

    void pagesBreakAndCount()
    {
        TestEnv env;
        env.execSql(kFixture);
        // Adds 300 items of 10,00 bought on 01/01/2026 with a one-year life. Starting the codes at
        // X1001 gives them all the same length, so they sort alike as text and as numbers.
        env.execSql("with recursive n(k) as (select 1 union all select k + 1 from n where k < 300)"
                    " insert into tbInvent (cod, descr, id_cat, id_local, dt_comp, vl_comp, vid_util, dt_incor)"
                    " select 'X' || (1000 + k), 'Item ' || k, 1, 1, '2026-01-01', 10, 1, '2026-01-01' from n;");
        const QString file = write(env, opts(TipoRelatorio::Inventario));
        const QString all = pdfText(file);
        // pdftotext ends each page with a form feed, so counting them gives the number of pages.
        const int pages = all.count(QChar('\f'));
        QVERIFY2(pages >= 5, qPrintable(QString::number(pages)));
        const QString last = pdfText(file, pages);
        QVERIFY(last.contains(QString("Página %1 de %1").arg(pages)));
        QVERIFY(last.contains("Descrição") && last.contains("Valor líquido")); // titles repeated
        QVERIFY(last.contains("Inventário por unidade"));                      // header repeated
        // Each new item is 11/12 of 10,00 depreciated, or 9,1666..., so 300 of them make 2.750,00,
        // and with 2.280,00 that is 5.030,00. The sum is of unrounded values: 9,17 each would give
        // 5.031,00.
        QCOMPARE(lineWith(all, "Total geral"), QString("Total geral (303 bens) 8.400,00 5.030,00 3.370,00"));
        for (int p = 1; p <= pages; ++p)
            QVERIFY(pdfText(file, p).contains(QString("Página %1 de %2").arg(p).arg(pages)));

        // The preview paints the same pages, with ink on them, and stops when it is closed.
        const auto tinta = [](const QImage &img) {
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    if (qGray(img.pixel(x, y)) < 100)
                        return true;
            return false;
        };
        TfVisualizacao preview(env.dm->DBCON, opts(TipoRelatorio::Inventario));
        QVERIFY(preview.gera());
        QCOMPARE(preview.paginas(), pages);
        QVERIFY(tinta(preview.pagina(0)) && tinta(preview.pagina(pages - 1)));
        QCOMPARE(preview.lbPagina->text(), QString("Página 1 de %1").arg(pages));
        TfVisualizacao fechada(env.dm->DBCON, opts(TipoRelatorio::Inventario));
        // Closes the preview from its own signal, as soon as the first page is ready and while
        // gera() is still running. gera() must then return false with fewer pages than the full
        // report has.
        connect(&fechada, &TfVisualizacao::paginaPronta, &fechada, [&](int n) {
            if (n == 0)
                fechada.reject();
        });
        QVERIFY(!fechada.gera());
        QVERIFY2(fechada.paginas() < pages, qPrintable(QString::number(fechada.paginas())));
    }

    void cancelledLeavesFileAlone()
    {
        TestEnv env;
        env.execSql(kFixture);
        const QString f = env.dir.file("old.pdf");
        env.dir.write("old.pdf", "previous");
        // Enough items for the painting to report progress several times; with a short report the
        // fourth call might never come.
        env.execSql("with recursive n(k) as (select 1 union all select k + 1 from n where k < 600)"
                    " insert into tbInvent (cod, descr, id_cat, id_local, dt_incor) select 'X' || k, 'Item', 1, 1,"
                    " '2026-01-01' from n;");
        int calls = 0; // cancelled while the pages are being painted
        // The callback allows three calls and refuses the fourth. A count of exactly 4 afterwards
        // shows that the painting stopped there and did not ask again.
        QVERIFY(
            !gravaPdf(env.dm->DBCON, opts(TipoRelatorio::Inventario), f, [&](qint64, qint64) { return ++calls < 4; }));
        QCOMPARE(calls, 4);
        QFile in(f);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // The file that was already there keeps its content, so a cancelled report neither empties
        // nor replaces it.
        QCOMPARE(in.readAll(), QByteArray("previous"));
    }

    // Each row is a whole command line and the exit code it must give: 0 for a report written, 1
    // for any refusal. The transfers row gives no dates, so the period must have a default.
    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("rc");
        QTest::newRow("inventory") << QStringList{"relatorio", "inventario", "--saida", "s.pdf", "--data", "31/12/2026"}
                                   << 0;
        QTest::newRow("term of one unit")
            << QStringList{"relatorio", "termo", "--saida", "s.pdf", "--unidade", "U2"} << 0;
        QTest::newRow("depreciation") << QStringList{"relatorio", "depreciacao", "--saida", "s.pdf",
                                                     "--de",      "01/01/2026",  "--ate",   "31/12/2026"}
                                      << 0;
        QTest::newRow("transfers") << QStringList{"relatorio", "movimentacoes", "--saida", "s.pdf"} << 0;
        QTest::newRow("no output") << QStringList{"relatorio", "inventario"} << 1;
        QTest::newRow("unknown report") << QStringList{"relatorio", "balanco", "--saida", "s.pdf"} << 1;
        QTest::newRow("bad date") << QStringList{"relatorio", "inventario", "--saida", "s.pdf", "--data", "31/02/2026"}
                                  << 1;
        QTest::newRow("reversed period") << QStringList{"relatorio", "depreciacao", "--saida", "s.pdf",
                                                        "--de",      "01/02/2026",  "--ate",   "01/01/2026"}
                                         << 1;
        QTest::newRow("unknown unit") << QStringList{"relatorio", "termo", "--saida", "s.pdf", "--unidade", "ZZ"} << 1;
        QTest::newRow("unknown option") << QStringList{"relatorio", "termo", "--saida", "s.pdf", "--cor", "azul"} << 1;
        QTest::newRow("value missing") << QStringList{"relatorio", "termo", "--saida"} << 1;
        QTest::newRow("unwritable") << QStringList{"relatorio", "inventario", "--saida", "/nao/existe/s.pdf"} << 1;
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        TestDir dir;
        {
            // The inner block ends this environment before the command line opens a database of
            // its own. The data module is released first, so the database is closed when it is
            // handed over.
            TestEnv seed; // a database with the fixture in a folder of its own, copied over
            seed.execSql(kFixture);
            seed.dm.reset();
            QVERIFY(seed.shareWith(dir.path()));
        }
        // The rows name "s.pdf" without a folder, so the current directory decides where the
        // report lands.
        QDir::setCurrent(dir.path());
        ini::write(dir.file("config.ini"), "Relatorio", "Orgao", "Câmara Municipal");
        QTEST(runCommandLine(args), "rc");
        // The command line must leave no global data module behind, or the next row would start
        // with the old one.
        QCOMPARE(DM, nullptr);
        QFETCH(int, rc);
        // Checked in both directions: a failed command must not leave a file either.
        QCOMPARE(QFile::exists(dir.file("s.pdf")), rc == 0);
        if (rc == 0)
            QVERIFY(pdfText(dir.file("s.pdf")).contains("Câmara Municipal"));
    }

    // The form from the navigation column: filters, the organisation kept in config.ini,
    // the PDF through the save question, and the preview with Qt's texts in Portuguese.
    void form()
    {
        FormHarness h(9, kFixture);
        auto *f = qobject_cast<TfRelatorio *>(h.form);
        QVERIFY(f);
        QCOMPARE(h.main->pnHead->text(), QString("Relatórios"));
        QCOMPARE(f->cbUnidade->count(), 3); // "(Todas)" and the two units
        // Looked up by the report's value and not its position, so this step does not depend on
        // the order of the list.
        f->cbRelatorio->setCurrentIndex(f->cbRelatorio->findData(int(TipoRelatorio::Etiquetas)));
        if (!qEnvironmentVariableIsEmpty("ORDAVEL_SHOT")) // to look at the labels' options
            h.main->grab().save(qEnvironmentVariable("ORDAVEL_SHOT") + ".labels.png");
        QCOMPARE(f->findChild<QAbstractSpinBox *>("edMargemSup")->text(), QString("8,5 mm"));
        f->cbRelatorio->setCurrentIndex(1); // the term
        // Choosing the unit also fills the list of people. Its two entries are a first one that
        // names nobody and Maria da Silva, the only person of unit 2; João Souza belongs to unit
        // 1.
        f->cbUnidade->setCurrentIndex(f->cbUnidade->findData(2));
        QVERIFY(f->cbResponsavel->isEnabled());
        QCOMPARE(f->cbResponsavel->count(), 2);
        f->cbResponsavel->setCurrentIndex(1);
        f->edData->setDate(kRef);
        h.type("edOrgao", "Prefeitura de Teste");
        if (!qEnvironmentVariableIsEmpty("ORDAVEL_SHOT")) // to look at the form
            h.main->grab().save(qEnvironmentVariable("ORDAVEL_SHOT") + ".form.png");
        const QString out = h.env.dir.file("termo.pdf");
        h.env.presenter.saves << out;
        QTest::mouseClick(f->btSalvarPDF, Qt::LeftButton);
        const QString t = pdfText(out);
        QVERIFY(t.contains("Prefeitura de Teste"));
        QVERIFY(t.contains("Responsável: Maria da Silva"));
        // Saving the report also stores the typed organisation, so it is read back from the file
        // and not from the form.
        QCOMPARE(ini::read(configIniPath(), "Relatorio", "Orgao"), QString("Prefeitura de Teste"));
        QVERIFY(h.env.presenter.texts().last().startsWith("Relatório gravado em"));

        // A period that ends before it starts is refused before anything is written.
        f->cbRelatorio->setCurrentIndex(2);
        f->edDe->setDate(QDate(2026, 5, 1));
        f->edAte->setDate(QDate(2026, 4, 1));
        // Forgets the messages of the first save, so the list compared below holds only what the
        // refusal adds. No file name is queued, as the question must not come up.
        h.env.presenter.clear();
        QTest::mouseClick(f->btSalvarPDF, Qt::LeftButton);
        QCOMPARE(h.env.presenter.texts(), QStringList{"O período termina antes de começar."});

        // The preview: its pages in sight, then printing or saving from it.
        f->edDe->setDate(QDate(2026, 1, 1));
        QString titulo, rotulo;
        bool imprimir = false;
        int tentativas = 0;
        // A std::function and not auto, because the lambda has to name itself to run again. It
        // looks every 50 ms until the preview is open and has finished its pages, for at most 200
        // tries, about ten seconds.
        std::function<void()> olha = [&] {
            auto *dlg = qobject_cast<TfVisualizacao *>(QApplication::activeModalWidget());
            if ((!dlg || dlg->gerando()) && ++tentativas < 200) {
                QTimer::singleShot(50, olha);
                return;
            }
            // With no dialog after all the tries the texts stay empty, and the comparisons after
            // the click fail instead of the test hanging.
            if (!dlg)
                return;
            titulo = dlg->windowTitle();
            rotulo = dlg->lbPagina->text();
            imprimir = dlg->btImprimir->isEnabled() && dlg->btSalvarPDF->isEnabled();
            if (!qEnvironmentVariableIsEmpty("ORDAVEL_SHOT"))
                dlg->grab().save(qEnvironmentVariable("ORDAVEL_SHOT"));
            // Closing the preview lets the click on btVisualizar return; what the checks need was
            // copied just above.
            dlg->reject();
        };
        // Started before the click, since the click does not return while the modal preview is
        // open.
        QTimer::singleShot(0, olha);
        QTest::mouseClick(f->btVisualizar, Qt::LeftButton);
        QCOMPARE(titulo, QString("Visualizar — Demonstrativo de depreciação"));
        QCOMPARE(rotulo, QString("Página 1 de 1"));
        QVERIFY(imprimir);
    }
};

// Supplies main() with the application object that the forms and dialogs need. The .moc include
// belongs here because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TstReports)
#include "tst_reports.moc"
