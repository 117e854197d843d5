#include "LoadProgress.h"
#include "data/Conversion.h"
#include "data/Dataset.h"
#include <QAction>
#include <climits>

LoadProgress::LoadProgress(QWidget *parent) : QProgressBar(parent)
{
    setObjectName(QStringLiteral("pbLeitura"));
    setTextVisible(true);
    hide();
}

void LoadProgress::follow(Dataset *ds, const QList<QObject *> &heldBack)
{
    for (const QPointer<Dataset> &d : followed_)
        if (d)
            disconnect(d, nullptr, this, nullptr);
    ds_ = ds;
    followed_ = {ds};
    for (Dataset *s : ds->lookupSources())
        followed_ << s;
    heldBack_.clear();
    for (QObject *o : heldBack)
        heldBack_ << o;
    connect(ds, &Dataset::loadProgress, this, &LoadProgress::showRows);
    // The bar counts the Dataset's own rows; what needs every row waits for the looked-up
    // names too.
    auto update = [this] {
        setHeldBack(ds_ && ds_->isLoadingWithSources());
        setVisible(ds_ && ds_->isLoading());
    };
    for (const QPointer<Dataset> &d : followed_) {
        connect(d, &Dataset::loadFinished, this, update);
        connect(d, &Dataset::resetDone, this, update);
    }
    update();
}

void LoadProgress::setHeldBack(bool on)
{
    for (const QPointer<QObject> &o : heldBack_) {
        if (auto *w = qobject_cast<QWidget *>(o))
            w->setEnabled(!on);
        else if (auto *a = qobject_cast<QAction *>(o))
            a->setEnabled(!on);
    }
}

void LoadProgress::showRows(qint64 rows, qint64 expected)
{
    // A progress bar paints itself at once when its value changes, and rows come in
    // batches many times a second: the count is shown ten times a second, which follows
    // the read as well, and its start and end always.
    constexpr qint64 everyMs = 100;
    if (rows > 0 && rows < expected && shown_.isValid() && shown_.elapsed() < everyMs)
        return;
    shown_.start();
    setRange(0, int(std::min<qint64>(expected, INT_MAX)));
    setValue(int(std::min<qint64>(rows, INT_MAX)));
    setFormat(QStringLiteral("Lendo as linhas: %1 de %2")
                  .arg(conv::formatReal(double(rows), 0), conv::formatReal(double(expected), 0)));
}
