// Labels ("Etiquetas") on data set "L": 10,000 items' labels written as a PDF, on A4 sheets
// of 3 × 10 and as single 50 × 25 mm labels. Medians of 3 runs; processor time beside the
// wall time, since the machine may be shared. One line per figure: "figure value unit target ok|FAIL".
// With an argument, the last sheet and single-label PDFs are left in that folder to look at.
#include "data/Database.h"
#include "reports/Relatorio.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace
{

constexpr int kRuns = 3;
constexpr int kLabels = 10000;

} // namespace

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);

    const quint64 seed = 20230303;
    const DataSizes sizes = dataSetL();
    const QString cached = cachedDatabase(sizes, seed);
    Database db;
    db.open(cached);

    QList<qint64> ids;
    {
        Statement st(db, QStringLiteral("SELECT id FROM tbInvent ORDER BY id LIMIT %1").arg(kLabels));
        while (st.step())
            ids << st.column(0).toLongLong();
    }
    QTemporaryDir tmp;
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : tmp.path();
    QDir().mkpath(dir);
    std::printf("data set L: %d items; labels of %lld of them\n", sizes.items, static_cast<long long>(ids.size()));

    struct Caso {
        const char *nome;
        OpcoesEtiquetas::Formato formato;
        QString arquivo;
        std::vector<double> secs, cpu;
        qint64 bytes = 0;
    };
    Caso casos[] = {{"labels_pdf_10k_a4_3x10", OpcoesEtiquetas::Formato::FolhaA4, dir + "/etiquetas-a4.pdf", {}, {}},
                    {"labels_pdf_10k_50x25", OpcoesEtiquetas::Formato::Avulsa, dir + "/etiquetas-50x25.pdf", {}, {}}};
    for (Caso &c : casos) {
        OpcoesRelatorio o;
        o.tipo = TipoRelatorio::Etiquetas;
        o.etiquetas = OpcoesEtiquetas::padrao3x10();
        o.etiquetas.formato = c.formato;
        o.etiquetas.itens = ids;
        for (int r = 0; r < kRuns; ++r) {
            QFile::remove(c.arquivo);
            QElapsedTimer t;
            t.start();
            const std::clock_t c0 = std::clock();
            gravaPdf(db, o, c.arquivo);
            c.secs.push_back(t.nsecsElapsed() / 1e9);
            c.cpu.push_back(double(std::clock() - c0) / CLOCKS_PER_SEC);
            c.bytes = QFile(c.arquivo).size();
        }
        std::printf("%s: %.1f MB of PDF\n", c.nome, c.bytes / 1048576.0);
    }
    std::printf("\nfigure                              value unit target     \n");
    for (const Caso &c : casos) {
        figure(c.nome, median(c.secs), "s", 20);
        figure(qPrintable(QString::fromLatin1(c.nome) + QStringLiteral("_cpu")), median(c.cpu), "s", 20);
    }
    return 0;
}
