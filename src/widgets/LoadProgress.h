#pragma once
// A progress bar that follows a Dataset reading its rows in the background: shown while it
// reads ("Lendo as linhas: 120.000 de 1.000.000"), hidden otherwise. The widgets and actions
// it holds back (sorting, grouping, export…) are disabled until the sources of its lookups
// have read theirs too.
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QProgressBar>

class Dataset;

class LoadProgress : public QProgressBar
{
    Q_OBJECT
public:
    explicit LoadProgress(QWidget *parent = nullptr);
    void follow(Dataset *ds, const QList<QObject *> &heldBack = {});

private:
    void setHeldBack(bool on);
    void showRows(qint64 rows, qint64 expected);

    QPointer<Dataset> ds_;
    QList<QPointer<Dataset>> followed_; // ds_ and its lookups' sources
    QList<QPointer<QObject>> heldBack_;
    QElapsedTimer shown_; // since the count last shown
};
