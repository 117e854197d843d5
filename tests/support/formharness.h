#pragma once
// The main window with one work form opened from its navigation button, and what a
// user's hands do to it: keys to the focused control, typing into a control found by
// name, picking from a list, clicking a grid row.
#include "testenv.h"
#include <QSize>
#include <memory>

class QComboBox;
class QTableView;
class QWidget;
class TfMain;
class WorkForm;

struct FormHarness {
    TestEnv env;
    std::unique_ptr<TfMain> main;
    WorkForm *form = nullptr;

    // Runs seed (SQL) on the fresh database, shows the main window at that size and
    // presses the navigation button of tag; the presenter's record starts empty.
    explicit FormHarness(int tag, const QString &seed = {}, QSize size = {1016, 564});
    ~FormHarness();

    void clickNav(int tag) const;
    QObject *control(const QString &name) const; // fails the test program when missing
    template <class T = QWidget> T *w(const QString &name) const
    {
        T *c = qobject_cast<T *>(control(name));
        if (!c)
            qFatal("control %s is not of the expected kind", qPrintable(name));
        return c;
    }
    // A key to whatever has the focus, as the keyboard would send it.
    void press(int key, Qt::KeyboardModifiers m = {}) const;
    // Focus to the control, what it holds selected, then the text typed.
    void type(const QString &name, const QString &text) const;
    // Picks an entry of a list by typing (after the list's search interval has passed);
    // returns the entry then current.
    QString pick(QComboBox *c, const QString &typed) const;
    // Clicks (or double-clicks) the first row whose cell in column shows text; false when
    // no row does.
    bool clickRow(QTableView *grid, int column, const QString &text, bool twice = false) const;
};
