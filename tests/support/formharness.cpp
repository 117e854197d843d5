/*
 * Drives the main window with QTest's mouse and key events. The constructor seeds the database,
 * shows the window, opens one form by its navigation button and keeps a pointer to it. The other
 * methods look controls up below that form, act on a widget the caller passes, or send keys to
 * whatever has the focus. A form or control that can't be found ends the program.
 */
#include "formharness.h"
#include "app/fMain.h"
#include "ui/WorkForm.h"
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPointer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QTest>

FormHarness::FormHarness(int tag, const QString &seed, QSize size)
{
    // Seeded before the form opens, so its first queries can already find these rows.
    if (!seed.isEmpty())
        env.execSql(seed);
    main = std::make_unique<TfMain>();
    main->resize(size);
    main->show();
    if (!QTest::qWaitForWindowActive(main.get()))
        qWarning("main window not active");
    clickNav(tag);
    form = main->hostedForm();
    if (!form)
        qFatal("form %d not opened", tag);
    QCoreApplication::processEvents(); // lay the docked form out before clicking into it
    env.presenter.clear();
}

// Defined here because destroying the unique_ptr needs the complete TfMain, which the header only
// declares.
FormHarness::~FormHarness() = default;

void FormHarness::clickNav(int tag) const
{
    for (QAbstractButton *b : main->navButtons)
        if (b->property("tag").toInt() == tag)
            QTest::mouseClick(b, Qt::LeftButton);
}

QObject *FormHarness::control(const QString &name) const
{
    auto *c = form->findChild<QObject *>(name);
    if (!c)
        qFatal("no control %s", qPrintable(name));
    return c;
}

void FormHarness::press(int key, Qt::KeyboardModifiers m) const
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : main.get();
    QTest::keyClick(target, Qt::Key(key), m);
}

void FormHarness::type(const QString &name, const QString &text) const
{
    auto *c = w<QWidget>(name);
    c->setFocus();
    if (auto *e = qobject_cast<QLineEdit *>(c))
        e->selectAll();
    else if (auto *s = qobject_cast<QAbstractSpinBox *>(c))
        s->selectAll();
    else if (auto *m = qobject_cast<QPlainTextEdit *>(c))
        m->selectAll();
    // The first character replaces the selection; an empty text types nothing and leaves the old
    // content.
    QTest::keyClicks(c, text);
}

QString FormHarness::pick(QComboBox *c, const QString &typed) const
{
    // A list keeps searching with what was typed into it shortly before: when this list was
    // typed into within that interval, wait it out so a new search starts.
    static QPointer<QComboBox> last;
    static QElapsedTimer since;
    // A margin of 50 ms over the interval: with 400 ms, a list typed into 300 ms ago waits another
    // 150.
    const qint64 interval = QApplication::keyboardInputInterval() + 50;
    if (last == c && since.isValid() && since.elapsed() < interval)
        QTest::qWait(int(interval - since.elapsed()));
    c->setFocus();
    QTest::keyClicks(c, typed);
    last = c;
    since.start();
    return c->currentText();
}

bool FormHarness::clickRow(QTableView *grid, int column, const QString &text, bool twice) const
{
    const auto *m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        if (m->index(r, column).data().toString() != text)
            continue;
        // The click lands in column 1 whichever column matched. visualRect gives viewport
        // coordinates, so the row must be scrolled into sight first.
        grid->scrollTo(m->index(r, 1));
        const QPoint p = grid->visualRect(m->index(r, 1)).center();
        grid->setFocus();
        if (twice)
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, p);
        else
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, p);
        return true;
    }
    return false;
}
