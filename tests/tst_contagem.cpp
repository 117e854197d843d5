// The physical count driven as a clerk does it: the main window's "Inventário físico"
// button, a scanner typing each code and Enter into the reading field, the answers, a
// restart in the middle, and the reconciliation applied only after Yes. Results are read
// back through a separate connection.
#include "app/CommandLine.h"
#include "app/fMain.h"
#include "data/Contagem.h"
#include "data/Database.h"
#include "data/DtMod.h"
#include "data/Transferencia.h"
#include "inventory/fInvFisico.h"
#include "support/formharness.h"
#include "widgets/DateEdit.h"
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

using contagem::Resposta;

namespace
{

// Two units counted (1, 2) and one not (3). Unit 1 holds A1-A3, unit 2 D1-D2, unit 3 G1.
const char *kSeed = R"(
INSERT INTO tbLocal (id, cod, descr, ativo) VALUES (1, 'L1', 'Almoxarifado', 0), (2, 'L2', 'Diretoria', 0),
    (3, 'L3', 'Garagem', 0);
INSERT INTO tbInvent (id, cod, descr, id_cat, id_local, situa, ativo, dt_incor) VALUES
    (1, 'A1', 'Mesa', 1, 1, 0, 0, '2020-01-01'), (2, 'A2', 'Cadeira', 1, 1, 0, 0, '2020-01-01'),
    (3, 'A3', 'Armario', 1, 1, 0, 0, '2020-01-01'), (4, 'D1', 'Notebook', 1, 2, 0, 0, '2020-01-01'),
    (5, 'D2', 'Monitor', 1, 2, 0, 0, '2020-01-01'), (6, 'G1', 'Carrinho', 1, 3, 0, 0, '2020-01-01');
)";

QString pdfText(const QString &file)
{
    const QString tool = QStandardPaths::findExecutable("pdftotext");
    if (tool.isEmpty())
        qFatal("pdftotext (poppler-utils) is needed by this test");
    QProcess p;
    p.start(tool, {"-layout", file, "-"});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The first line holding text once its runs of spaces are made single.
QString lineWith(const QString &text, const QString &needle)
{
    for (const QString &l : text.split('\n'))
        if (l.simplified().contains(needle))
            return l.simplified();
    return QString();
}

struct Harness : FormHarness {
    Harness() : FormHarness(10, kSeed, {1100, 720}) {}

    TfInvFisico *f() const { return qobject_cast<TfInvFisico *>(form); }

    // A new count of units 1 and 2, dated 01/12/2026, through the count's fields.
    void novaContagem()
    {
        type("edResp", "Ana, Bruno");
        auto *ls = w<QListWidget>("lsLocais");
        for (int i = 0; i < ls->count(); ++i)
            if (ls->item(i)->text() != "Garagem")
                ls->item(i)->setCheckState(Qt::Checked); // the clerk ticks the box
        w<DateEdit>("edData")->setDate(QDate(2026, 12, 1));
        QTest::mouseClick(w<QPushButton>("btIniciar"), Qt::LeftButton);
        QVERIFY(f()->contagemAtual() > 0);
    }
    void unidade(const QString &nome) const
    {
        auto *cb = w<QComboBox>("cbUnidade");
        cb->setCurrentIndex(cb->findText(nome));
    }
    // What the scanner does: the code's characters, then Enter, into the focused field.
    Resposta le(const QString &code) const
    {
        auto *ed = w<QLineEdit>("edLeitura");
        if (!ed->hasFocus())
            qFatal("reading field without focus");
        QTest::keyClicks(ed, code);
        QTest::keyClick(ed, Qt::Key_Return);
        return Resposta(w<QLabel>("lbResposta")->property("resposta").toInt());
    }
    QString resposta() const { return w<QLabel>("lbResposta")->text(); }
    QString conc(int row, int col) const { return w<QTableWidget>("gdConc")->item(row, col)->text(); }
    // Closes and reopens the program on the same file: a new data module, a new window.
    void reinicia()
    {
        form = nullptr;
        main.reset();
        env.dm.reset();
        env.dm = std::make_unique<TDM>();
        DM = env.dm.get();
        main = std::make_unique<TfMain>();
        main->resize(1100, 720);
        main->show();
        QVERIFY(QTest::qWaitForWindowActive(main.get()));
        clickNav(10);
        form = main->hostedForm();
        QVERIFY(f());
    }
};

} // namespace

class TstContagem : public QObject
{
    Q_OBJECT
private slots:
    void eachAnswer();
    void survivesARestartAndASecondCopy();
    void reconciliationAppliedOnlyAfterYes();
    void transferChecksTheCurrentUnit();
    void countReport();
    void countReportCommandLine();
};

// Unit 1 reads A1 (here), D1 (registered in unit 2) and an unknown code; unit 2 reads D2.
// Unit 1: 3 expected, 1 found, 1 from elsewhere, 2 missing, 1 unknown; unit 2: 2 expected
// (D1 was read in unit 1, so it is missing in neither), 1 found.
void TstContagem::countReport()
{
    Harness h;
    h.novaContagem();
    h.unidade("Almoxarifado");
    h.le("A1");
    h.le("D1");
    h.le("XYZ-9");
    h.unidade("Diretoria");
    h.le("D2");
    h.w<QTabWidget>("pcCont")->setCurrentIndex(1);
    const QString out = h.env.dir.file("contagem.pdf");
    h.env.presenter.saves << out;
    QTest::mouseClick(h.w<QPushButton>("btPdfRel"), Qt::LeftButton);
    const QString t = pdfText(out);
    QVERIFY(t.contains("Relatório de inventário físico"));
    QVERIFY(t.contains(QStringLiteral("Contagem nº %1 de 01/12/2026").arg(h.f()->contagemAtual())));
    QCOMPARE(lineWith(t, "Almoxarifado 3"), QString("Almoxarifado 3 1 1 2 1"));
    QCOMPARE(lineWith(t, "Diretoria 2"), QString("Diretoria 2 1 0 0 0"));
    QCOMPARE(lineWith(t, "Total da contagem"), QString("Total da contagem 5 2 1 2 1"));
    QVERIFY(lineWith(t, "Esperados: 3").contains("Não encontrados: 2"));
    QVERIFY(lineWith(t, "D1 ").startsWith("D1 Notebook Diretoria")); // found in unit 1, registered in 2
    QCOMPARE(lineWith(t, "Não encontrados (2)"), QString("Não encontrados (2)"));
    QVERIFY(!lineWith(t, "A3 ").isEmpty());
    QVERIFY(t.contains("XYZ-9"));
    QVERIFY(t.contains("Ana") && t.contains("Bruno") && t.contains("Membro da comissão"));
    QVERIFY(h.env.presenter.texts().last().startsWith("Relatório gravado em"));
}

void TstContagem::countReportCommandLine()
{
    TestDir dir;
    qint64 id = 0;
    {
        TestEnv seed;
        seed.execSql(kSeed);
        id = contagem::cria(seed.dm->DBCON, QDate(2026, 12, 1), {1, 2}, "Ana", "ADMIN");
        contagem::registra(seed.dm->DBCON, id, 1, "A1", "ADMIN");
        seed.dm.reset();
        QVERIFY(seed.shareWith(dir.path()));
    }
    QDir::setCurrent(dir.path());
    const QString n = QString::number(id);
    QCOMPARE(runCommandLine({"relatorio", "inventario-fisico", "--contagem", n, "--saida", "c.pdf"}), 0);
    QCOMPARE(lineWith(pdfText(dir.file("c.pdf")), "Total da contagem"), QString("Total da contagem 5 1 0 4 0"));
    QCOMPARE(runCommandLine({"relatorio", "inventario-fisico", "--saida", "d.pdf"}), 1);
    QCOMPARE(runCommandLine({"relatorio", "inventario-fisico", "--contagem", "99", "--saida", "d.pdf"}), 1);
    QCOMPARE(runCommandLine({"relatorio", "inventario-fisico", "--contagem", "x", "--saida", "d.pdf"}), 1);
    QVERIFY(!QFile::exists(dir.file("d.pdf")));
}

void TstContagem::eachAnswer()
{
    Harness h;
    h.novaContagem();
    QVERIFY(h.w<QLineEdit>("edLeitura")->hasFocus());
    h.unidade("Almoxarifado");
    QCOMPARE(h.le("A1"), Resposta::Aqui);
    QVERIFY(h.resposta().contains("ENCONTRADO AQUI: A1 - Mesa"));
    QCOMPARE(h.le("D1"), Resposta::OutraUnidade);
    QVERIFY2(h.resposta().contains("REGISTRADO EM \"Diretoria\""), qPrintable(h.resposta()));
    QCOMPARE(h.le("A1"), Resposta::JaLido);
    QCOMPARE(h.le("XYZ-9"), Resposta::Desconhecido);
    QVERIFY(h.resposta().contains("CÓDIGO DESCONHECIDO: XYZ-9"));
    QVERIFY(h.w<QLabel>("lbResposta")->styleSheet().contains("#F6C4C4")); // red for unknown
    // The field is empty again for the next label; a code in another letter case is not the item.
    QVERIFY(h.w<QLineEdit>("edLeitura")->text().isEmpty());
    QCOMPARE(h.le("a2"), Resposta::Desconhecido);
    // In the other unit, an item already read in the first is "already read", and says where.
    h.unidade("Diretoria");
    QCOMPARE(h.le("D1"), Resposta::JaLido);
    QVERIFY2(h.resposta().contains("Almoxarifado"), qPrintable(h.resposta()));
    QCOMPARE(h.le("D2"), Resposta::Aqui);
    QString answers;
    for (const QVariantList &r : h.env.rows("select tp_resp from tbContagemLeitura order by id"))
        answers += r.first().toString();
    QCOMPARE(answers, QStringLiteral("0123320"));
    QCOMPARE(h.w<QTableWidget>("gdLeit")->rowCount(), 7);
    QCOMPARE(h.w<QTableWidget>("gdLeit")->item(0, 2)->text(), QStringLiteral("D2")); // newest on top
    QVERIFY(h.env.presenter.shown.size() == 1); // only the question that started the count

    // Another copy applies the count meanwhile: the next reading is refused with the reason,
    // nothing is stored, and the code stays in the field.
    Database outra;
    outra.open(h.env.dbPath());
    contagem::aplica(outra, h.f()->contagemAtual(), "BRUNO");
    outra.close();
    auto *ed = h.w<QLineEdit>("edLeitura");
    QTest::keyClicks(ed, "A3");
    QTest::keyClick(ed, Qt::Key_Return);
    QVERIFY2(h.env.presenter.texts().last().contains("já foi aplicada"), qPrintable(h.env.presenter.texts().last()));
    QCOMPARE(ed->text(), QStringLiteral("A3"));
    QCOMPARE(h.env.scalar("select count(*) from tbContagemLeitura").toInt(), 7);
}

void TstContagem::survivesARestartAndASecondCopy()
{
    Harness h;
    h.novaContagem();
    const qint64 id = h.f()->contagemAtual();
    h.unidade("Almoxarifado");
    QCOMPARE(h.le("A1"), Resposta::Aqui);
    QCOMPARE(h.le("D1"), Resposta::OutraUnidade);

    // The same count in a second copy of the program, on the same file, at the same time.
    Database outra;
    outra.open(h.env.dbPath());
    QCOMPARE(contagem::registra(outra, id, 2, "D1", "BRUNO").resposta, Resposta::JaLido);
    QCOMPARE(contagem::registra(outra, id, 2, "D2", "BRUNO").resposta, Resposta::Aqui);
    outra.close();

    h.reinicia();
    // The open count comes back by itself, with every reading, and goes on.
    QCOMPARE(h.f()->contagemAtual(), id);
    QCOMPARE(h.w<QTableWidget>("gdLeit")->rowCount(), 4);
    QCOMPARE(h.w<QLineEdit>("edResp")->text(), QStringLiteral("Ana, Bruno"));
    h.unidade("Diretoria");
    QCOMPARE(h.le("D2"), Resposta::JaLido);
    QCOMPARE(h.le("A1"), Resposta::JaLido);
    h.unidade("Almoxarifado");
    QCOMPARE(h.le("A2"), Resposta::Aqui);
    QCOMPARE(h.env.scalar("select count(*) from tbContagemLeitura where id_cont = " + QString::number(id)).toInt(), 7);
    QCOMPARE(h.env.scalar("select count(*) from tbContagem").toInt(), 1);
}

void TstContagem::reconciliationAppliedOnlyAfterYes()
{
    Harness h;
    h.novaContagem();
    h.unidade("Almoxarifado");
    h.le("A1");
    h.le("D1");
    h.le("XYZ-9");
    h.unidade("Diretoria");
    h.le("G1"); // registered in a unit outside the count
    // D1 was read on an earlier day of the count: its transfer takes that day.
    h.env.execSql("update tbContagemLeitura set data = '2026-12-03' where codigo = 'D1'");

    h.w<QTabWidget>("pcCont")->setCurrentIndex(1);
    h.env.presenter.clear();
    // unit, expected, found, elsewhere, missing, unknown
    const QStringList esperado[] = {{"Almoxarifado", "3", "1", "1", "2", "1"},
                                    {"Diretoria", "2", "0", "1", "1", "0"},
                                    {"Total da contagem", "5", "1", "2", "3", "1"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            QCOMPARE(h.conc(r, c), esperado[r].at(c));

    const auto registro = [&h] { return h.env.rows("select id, id_local, ativo, dt_alt from tbInvent order by id"); };
    const auto antes = registro();
    h.env.presenter.answers = {IDNO};
    QTest::mouseClick(h.w<QPushButton>("btAplicar"), Qt::LeftButton);
    QCOMPARE(h.env.presenter.texts().size(), 1);
    QVERIFY(h.env.presenter.shown.at(0).text.contains("Transferir 2 item(ns)"));
    QVERIFY(h.env.presenter.shown.at(0).text.contains("marcar 3 item(ns)"));
    QCOMPARE(registro(), antes);
    QCOMPARE(h.env.scalar("select count(*) from plMovimento").toInt(), 0);
    QCOMPARE(h.env.scalar("select situa from tbContagem").toInt(), 0);

    h.env.presenter.answers = {IDYES};
    QTest::mouseClick(h.w<QPushButton>("btAplicar"), Qt::LeftButton);
    QVERIFY(h.env.presenter.texts().last().contains("2 item(ns) transferido(s), 3 marcado(s)"));
    const QString hoje = QDate::currentDate().toString(Qt::ISODate);
    // Exactly the items found elsewhere moved, each with its reading's date.
    QCOMPARE(h.env.rows("select id_inv, id_loc, tp_reg, nt_reg, data, st_ini, st_fim, dt_inc from plMovimento "
                        "order by id"),
             (QList<QVariantList>{{4, 2, "2", "D", "2026-12-03", "N", "N", hoje},
                                  {4, 1, "3", "C", "2026-12-03", "N", "N", hoje},
                                  {6, 3, "2", "D", hoje, "N", "N", hoje},
                                  {6, 2, "3", "C", hoje, "N", "N", hoje}}));
    // id, unit, situation: moved ones in their new unit, missing ones "Em Desuso", A1 as it was.
    QCOMPARE(h.env.rows("select id, id_local, ativo from tbInvent order by id"),
             (QList<QVariantList>{{1, 1, 0}, {2, 1, 2}, {3, 1, 2}, {4, 1, 0}, {5, 2, 2}, {6, 2, 0}}));
    QCOMPARE(h.env.scalar("select dt_alt from tbInvent where id = 1"), QVariant());
    QCOMPARE(h.env.scalar("select situa from tbContagem").toInt(), 1);

    // The result stays as it was found; the unknown code is still listed; no more readings.
    h.w<QTabWidget>("pcCont")->setCurrentIndex(1);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            QCOMPARE(h.conc(r, c), esperado[r].at(c));
    QVERIFY(!h.w<QLineEdit>("edLeitura")->isEnabled());
    QVERIFY(!h.w<QPushButton>("btAplicar")->isEnabled());
    QVERIFY_THROWS_EXCEPTION(DbError, contagem::registra(DM->DBCON, h.f()->contagemAtual(), 1, "A2", "ADMIN"));
}

void TstContagem::transferChecksTheCurrentUnit()
{
    TestEnv env;
    env.execSql(kSeed);
    // Item 4 is in unit 2, not 1: nothing is written.
    QVERIFY_THROWS_EXCEPTION(DbConflict, transfereItem(env.dm->DBCON, 4, 1, 3, QDate(2026, 1, 5), "ADMIN"));
    QCOMPARE(env.scalar("select count(*) from plMovimento").toInt(), 0);
    QVERIFY(!env.dm->DBCON.inTransaction());
    transfereItem(env.dm->DBCON, 4, 2, 3, QDate(2026, 1, 5), "ADMIN");
    QCOMPARE(env.rows("select id_loc, tp_reg, nt_reg, data, us_inc from plMovimento order by id"),
             (QList<QVariantList>{{2, "2", "D", "2026-01-05", "ADMIN"}, {3, "3", "C", "2026-01-05", "ADMIN"}}));
    QCOMPARE(env.scalar("select id_local from tbInvent where id = 4").toInt(), 3);
}

QTEST_MAIN(TstContagem)
#include "tst_contagem.moc"
