// The printed reports on data set "L" (100,000 items, 1,000,000 movement rows):
//  - the 100,000-item "Inventário por unidade" written as a PDF, against the raw
//    sqlite3_step scan of its rows in the same run; its added memory (peak over the start);
//  - the preview: the time until the whole inventory's first page is on the screen, and every
//    page of one unit's inventory;
//  - the depreciation statement and the transfers of one year as PDFs, for scale.
// Medians of 3 runs; the processor time is printed beside the wall time, since the machine
// may be shared. One line per figure: "figure value unit target ok|FAIL".
#include "data/Database.h"
#include "reports/Relatorio.h"
#include "reports/Visualizacao.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sqlite3.h>
#include <vector>

namespace
{

constexpr int kRuns = 3;

OpcoesRelatorio inventario()
{
    OpcoesRelatorio o;
    o.tipo = TipoRelatorio::Inventario;
    o.data = QDate(2026, 12, 31);
    o.orgao = QStringLiteral("Prefeitura Municipal de Exemplo");
    o.usuario = QStringLiteral("ADMIN");
    return o;
}

} // namespace

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);

    const quint64 seed = 20230303;
    const DataSizes sizes = dataSetL();
    QElapsedTimer gen;
    gen.start();
    const QString cached = cachedDatabase(sizes, seed);
    std::printf("data set L: %d items, %d movement rows (seed %llu); database %s (%.1f s to generate or find)\n",
                sizes.items, sizes.movements, static_cast<unsigned long long>(seed), qPrintable(cached),
                gen.elapsed() / 1000.0);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("r.pdf"));

    Database db;
    db.open(cached);

    // The floor: the inventory's rows as the report asks for them, every column read once.
    const char *rowsSql =
        "SELECT i.id_local, l.cod, l.descr, l.local, i.id_cat, c.descr, i.cod, i.descr, i.dt_incor, i.dt_comp,"
        " i.vl_comp, i.vid_util, i.situa FROM tbInvent i LEFT JOIN tbLocal l ON l.id = i.id_local"
        " LEFT JOIN tbCateg c ON c.id = i.id_cat ORDER BY l.descr, i.id_local, i.cod, i.id";
    std::vector<double> raw;
    qint64 rows = 0;
    for (int r = 0; r < kRuns + 1; ++r) { // the first one warms the page cache
        QElapsedTimer t;
        t.start();
        scanAllColumns(db.handle(), rowsSql, &rows);
        if (r > 0)
            raw.push_back(t.nsecsElapsed() / 1e9);
    }

    // The whole inventory as a PDF; memory over what the process held before.
    std::vector<double> secs, cpu, mem;
    qint64 bytes = 0;
    for (int r = 0; r < kRuns; ++r) {
        QFile::remove(pdf);
        const qint64 before = procStatus("VmRSS:");
        resetPeak();
        QElapsedTimer t;
        t.start();
        const std::clock_t c0 = std::clock();
        gravaPdf(db, inventario(), pdf);
        secs.push_back(t.nsecsElapsed() / 1e9);
        cpu.push_back(double(std::clock() - c0) / CLOCKS_PER_SEC);
        mem.push_back(double(procStatus("VmHWM:") - before) / 1048576.0);
        bytes = QFile(pdf).size();
    }
    std::printf("\ninventory of %lld items: %.1f MB of PDF\n", static_cast<long long>(rows), bytes / 1048576.0);

    // The preview: the whole inventory's first page on the screen (then closed, which stops
    // it), and every page of one unit's inventory; once, for scale, every page of the whole.
    std::vector<double> first, firstCpu, preview;
    double wholePreview = 0;
    int wholePages = 0;
    qint64 unitItems = 0;
    {
        Statement st(db, QStringLiteral("SELECT count(*) FROM tbInvent WHERE id_local = 1"));
        st.step();
        unitItems = st.column(0).toLongLong();
    }
    for (int r = 0; r < kRuns; ++r) {
        QElapsedTimer t;
        t.start();
        const std::clock_t c0 = std::clock();
        TfVisualizacao dlg(db, inventario());
        QObject::connect(&dlg, &TfVisualizacao::paginaPronta, &dlg, [&](int n) {
            if (n != 0)
                return;
            QCoreApplication::processEvents(); // painted on the screen
            first.push_back(t.nsecsElapsed() / 1e9);
            firstCpu.push_back(double(std::clock() - c0) / CLOCKS_PER_SEC);
            dlg.reject();
        });
        dlg.show();
        dlg.gera();
    }
    for (int r = 0; r < kRuns; ++r) {
        OpcoesRelatorio o = inventario();
        o.unidade = 1;
        QElapsedTimer t;
        t.start();
        TfVisualizacao dlg(db, o);
        dlg.show();
        dlg.gera();
        QCoreApplication::processEvents();
        preview.push_back(t.nsecsElapsed() / 1e9);
    }
    {
        QElapsedTimer t;
        t.start();
        TfVisualizacao dlg(db, inventario());
        dlg.show();
        dlg.gera();
        wholePreview = t.nsecsElapsed() / 1e9;
        wholePages = dlg.paginas();
    }

    // For scale: the depreciation statement and the transfers of one year.
    std::vector<double> dep, mov;
    for (int r = 0; r < 3; ++r) {
        OpcoesRelatorio o = inventario();
        o.tipo = TipoRelatorio::Depreciacao;
        o.de = QDate(2020, 1, 1);
        o.ate = QDate(2020, 12, 31);
        QElapsedTimer t;
        t.start();
        gravaPdf(db, o, pdf);
        dep.push_back(t.nsecsElapsed() / 1e9);
        o.tipo = TipoRelatorio::Movimentacoes;
        t.restart();
        gravaPdf(db, o, pdf);
        mov.push_back(t.nsecsElapsed() / 1e9);
    }

    std::printf("\nfigure                                  value unit target     \n");
    figure("raw_scan_inventory_rows", median(raw), "s");
    figure("inventory_pdf_100k", median(secs), "s", 10);
    figure("inventory_pdf_100k_cpu", median(cpu), "s", 10);
    figure("inventory_pdf_100k_vs_raw", median(secs) / median(raw), "x");
    figure("inventory_pdf_added_memory", median(mem), "MB", 100);
    figure("first_preview_page_100k", median(first), "s", 1);
    figure("first_preview_page_100k_cpu", median(firstCpu), "s", 1);
    std::printf("%-34s %10lld %-3s\n", "one_unit_items", static_cast<long long>(unitItems), "");
    figure("preview_one_unit_all_pages", median(preview), "s", 1);
    std::printf("%-34s %10d %-3s\n", "whole_preview_pages", wholePages, "");
    figure("whole_preview_100k_once", wholePreview, "s");
    figure("depreciation_pdf_100k_year", median(dep), "s");
    figure("transfers_pdf_1M_rows_year", median(mov), "s");
    return 0;
}
