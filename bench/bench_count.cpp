// A reading of the physical count on data set "L" (100,000 items): from the Enter the
// scanner types into the counting screen to the answer painted, each reading stored in its
// own transaction. Mixed readings: items of the unit, of other units, repeated, unknown.
// Compared in the same run with the floor of any stored reading: one row inserted and
// committed on its own on the same file. Works on a copy of the cached database.
#include "data/Contagem.h"
#include "data/DtMod.h"
#include "inventory/fInvFisico.h"
#include "support/benchutil.h"
#include "support/gendata.h"
#include "ui/funcoes.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace
{

double percentile(std::vector<double> v, int p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * size_t(p) / 100)];
}

} // namespace

int main(int argc, char **argv)
{
    BenchApp bench(argc, argv);

    const quint64 seed = 20230303;
    const QString cached = cachedDatabase(dataSetL(), seed);
    const WorkFolder work(cached);
    const QString path = work.database();

    std::mt19937 rng(11);
    // One pass: a fresh data module on the file, the floor, then three repetitions of
    // readings through the screen. Returns the median of the repetitions' medians.
    auto pass = [&](const char *name, double *floorMedian, std::vector<double> *all) {
        TDM dm; // runs the schema: the count's tables and the index on the item code
        DM = &dm;
        std::vector<QString> codes;
        {
            Statement st(dm.DBCON, "SELECT cod FROM tbInvent ORDER BY random() LIMIT 2000");
            while (st.step())
                codes.push_back(st.column(0).toString());
        }
        {
            Statement st(dm.DBCON, "PRAGMA journal_mode");
            st.step();
            std::printf("\n%s (journal_mode %s)\n", name, qPrintable(st.column(0).toString()));
        }
        // The floor: one row inserted and committed on its own.
        std::vector<double> floor;
        for (int i = 0; i < 100; ++i) {
            QElapsedTimer t;
            t.start();
            dm.DBCON.exec("INSERT INTO tbContagemLeitura (codigo) VALUES ('chao')");
            floor.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        dm.DBCON.exec("DELETE FROM tbContagemLeitura WHERE codigo = 'chao'");
        *floorMedian = median(floor);

        auto *form = new TfInvFisico;
        form->resize(900, 600);
        form->show();
        auto *ed = form->findChild<QLineEdit *>("edLeitura");
        auto *unit = form->findChild<QComboBox *>("cbUnidade");
        const int reps = 3, perRep = 200;
        std::vector<double> medians;
        for (int rep = 0; rep < reps; ++rep) {
            // A new count of ten units each time, so first readings are first again.
            QList<qint64> locais;
            for (qint64 l = 1; l <= 10; ++l)
                locais << l;
            contagem::cria(dm.DBCON, QDate::currentDate(), locais, "Comissão", "ADMIN");
            form->FormCreate(); // continues the latest open count
            std::vector<double> each;
            for (int i = 0; i < perRep; ++i) {
                const int kind = int(rng() % 10);
                const QString code = kind == 9   ? QStringLiteral("NAOEXISTE%1").arg(i)
                                     : kind == 8 ? codes[rng() % 50] // often repeated
                                                 : codes[50 + rep * perRep + i];
                unit->setCurrentIndex(int(rng() % unit->count()));
                ed->setText(code);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
                QElapsedTimer t;
                t.start();
                QApplication::sendEvent(ed, &press);
                form->repaint(); // through the answer painted
                each.push_back(double(t.nsecsElapsed()) / 1e6);
            }
            medians.push_back(median(each));
            all->insert(all->end(), each.begin(), each.end());
            std::printf("  repetition %d: median %.2f ms, p99 %.2f ms, max %.2f ms (%d readings)\n", rep + 1,
                        median(each), percentile(each, 99), *std::max_element(each.begin(), each.end()), perRep);
        }
        std::printf("  floor: one row committed on its own, median %.2f ms\n", *floorMedian);
        delete form;
        DM = nullptr;
        return median(medians);
    };

    double floorShipped = 0, floorWal = 0;
    std::vector<double> allShipped, allWal;
    const double shipped = pass("as shipped", &floorShipped, &allShipped);
    {
        // The same file in write-ahead-log mode: a commit syncs only the log.
        Database db;
        db.open(path);
        db.exec("PRAGMA journal_mode = WAL");
    }
    const double wal = pass("write-ahead log", &floorWal, &allWal);

    std::printf("\n");
    figure("scan_answer_median", shipped, "ms", 20);
    figure("scan_answer_p99", percentile(allShipped, 99), "ms", 20);
    figure("scan_over_commit_floor_median", shipped - floorShipped, "ms", 20);
    figure("scan_answer_median_wal", wal, "ms", 20);
    figure("scan_answer_p99_wal", percentile(allWal, 99), "ms", 20);
    return 0;
}
