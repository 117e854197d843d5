// A 1 MB paste into the 255-character notes memo the registry forms use: the paste is
// cut to what fits before it is inserted, so it must answer at once. Median of 5 runs
// into an empty memo and into one already holding 200 characters.
// Output: one line per figure, "figure value unit target ok|FAIL".
#include "registries/TextLimit.h"
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
double medianPasteSeconds(const QString &before)
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        LimitedMemo memo(255);
        memo.setPlainText(before);
        memo.moveCursor(QTextCursor::End);
        QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QElapsedTimer t;
        t.start();
        QApplication::sendEvent(&memo, &paste);
        QApplication::processEvents();
        runs.push_back(t.nsecsElapsed() / 1e9);
        if (memo.toPlainText().size() != 255) {
            std::printf("paste kept %lld characters instead of 255\n", qlonglong(memo.toPlainText().size()));
            return 1e9;
        }
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::clipboard()->setText(QString(1 << 20, QChar('x')));
    const double target = 0.2;
    for (const auto &[name, before] : {std::pair{"paste_1mb_empty_memo", QString()},
                                       std::pair{"paste_1mb_memo_with_200", QString(200, QChar('o'))}}) {
        const double s = medianPasteSeconds(before);
        std::printf("%s %.4f s %.1f %s\n", name, s, target, s <= target ? "ok" : "FAIL");
    }
    return 0;
}
