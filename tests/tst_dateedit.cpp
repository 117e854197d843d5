// The date edit that can be empty: typing, clearing, today, the zero day, bad entries.
#include "support/testenv.h"
#include "widgets/DateEdit.h"
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QSignalSpy>
#include <QTest>

// Drives a DateEdit by key strokes, focus changes, its actions and its calendar, then compares the
// text shown with the date read back. The two data methods fill tables whose rows the tests of the
// same name fetch by column. Typing is judged after the focus moves to a second field, since that
// is when a bad entry brings its message. The other tests act on a lone edit and read it at once.
class TstDateEdit : public QObject
{
    Q_OBJECT
private slots:
    void typing_data();
    void typing();
    void loadsEmpty_data();
    void loadsEmpty();
    void deleteKeyAndButtonsClear();
    void todayButton();
    void calendarPicksDate();
};

// What the user types, what the edit shows once the focus has left, and the date read.
void TstDateEdit::typing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QDate>("date");
    QTest::newRow("digits only") << "15032024"
                                 << "15/03/2024" << QDate(2024, 3, 15);
    QTest::newRow("with slashes") << "15/03/2024"
                                  << "15/03/2024" << QDate(2024, 3, 15);
    QTest::newRow("short day and month") << "5/3/2024"
                                         << "05/03/2024" << QDate(2024, 3, 5);
    // The year is completed on the way: 24 becomes 2024.
    QTest::newRow("two-digit year") << "010224"
                                    << "01/02/2024" << QDate(2024, 2, 1);
    QTest::newRow("leap day") << "29022024"
                              << "29/02/2024" << QDate(2024, 2, 29);
    // Not a date: kept as typed for mending, with a message and the focus back.
    QTest::newRow("no such day") << "31022024"
                                 << "31/02/2024" << QDate();
    QTest::newRow("month 13") << "01132024"
                              << "01/13/2024" << QDate();
    QTest::newRow("half typed") << "1503"
                                << "15/03/" << QDate();
    // Ends with no text, so typing() treats it as an empty edit, not as a bad entry.
    QTest::newRow("letters are refused") << "ab"
                                         << "" << QDate();
}

void TstDateEdit::typing()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QDate, date);

    RecordingPresenter presenter;
    QWidget w;
    auto *ed = new DateEdit(&w);
    // Gives the focus somewhere to go; the entry is checked when the edit loses it.
    auto *other = new QLineEdit(&w);
    other->move(0, 40);
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    ed->setFocus();
    QTest::keyClicks(ed, typed);
    other->setFocus();
    // A null date with text left over marks a bad entry: "31/02/2024" is bad, while "ab" leaves
    // nothing and must pass without a message.
    const bool bad = date.isNull() && !shown.isEmpty();
    if (bad) {
        QTRY_COMPARE(presenter.shown.size(), 1);
        QCOMPARE(presenter.shown[0].text,
                 QString("\"%1\" não é uma data válida. Digite a data como dd/mm/aaaa.").arg(shown));
        QTRY_VERIFY(ed->hasFocus());
    } else {
        QTRY_VERIFY(!ed->hasFocus());
        // One more turn of the event loop lets a late message arrive before the list is checked to
        // be empty.
        QTest::qWait(1);
        QVERIFY(presenter.shown.isEmpty());
    }
    QCOMPARE(ed->text(), shown);
    QCOMPARE(ed->date(), date);
    // Emptiness follows the date, not the text: an edit still showing "31/02/2024" counts as
    // empty.
    QCOMPARE(ed->isEmpty(), date.isNull());
    QVERIFY(ed->alignment() & Qt::AlignRight);
}

void TstDateEdit::loadsEmpty_data()
{
    QTest::addColumn<QDate>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("null") << QDate() << "";
    // 30/12/1899 stands for no date; the next row shows that the day after it is an ordinary one.
    QTest::newRow("zero day") << QDate(1899, 12, 30) << "";
    QTest::newRow("day after zero") << QDate(1899, 12, 31) << "31/12/1899";
    QTest::newRow("a date") << QDate(2023, 7, 1) << "01/07/2023";
}

void TstDateEdit::loadsEmpty()
{
    QFETCH(QDate, value);
    QFETCH(QString, shown);
    DateEdit ed;
    // A real date goes in first, so that an empty value has to wipe text already shown.
    ed.setDate(QDate(2020, 1, 1));
    ed.setDate(value);
    QCOMPARE(ed.text(), shown);
    QCOMPARE(ed.date().isNull(), shown.isEmpty());
}

void TstDateEdit::deleteKeyAndButtonsClear()
{
    DateEdit ed;
    QSignalSpy changed(&ed, &DateEdit::dateChanged);
    ed.setDate(QDate(2024, 3, 15));
    ed.setCursorPosition(0);
    QTest::keyClick(&ed, Qt::Key_Delete); // empties, not just one character
    QCOMPARE(ed.text(), QString());
    QVERIFY(ed.date().isNull());

    ed.setDate(QDate(2024, 3, 15));
    ed.clearAction()->trigger();
    QVERIFY(ed.isEmpty());
    // Two dates set, the Delete key and the clear action: one signal for each.
    QCOMPARE(changed.size(), 4);
    QVERIFY(!ed.hasTodayButton()); // only where the form asks for it
}

void TstDateEdit::todayButton()
{
    DateEdit ed;
    ed.setTodayButton(true);
    QVERIFY(ed.hasTodayButton());
    ed.todayAction()->trigger();
    QCOMPARE(ed.date(), QDate::currentDate());
    QCOMPARE(ed.text(), QDate::currentDate().toString("dd/MM/yyyy"));
}

void TstDateEdit::calendarPicksDate()
{
    DateEdit ed;
    ed.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ed));
    ed.calendarAction()->trigger();
    auto *cal = ed.findChild<QCalendarWidget *>("calendario");
    QVERIFY(cal);
    QTRY_VERIFY(cal->isVisible());
    QCOMPARE(cal->selectedDate(), QDate::currentDate()); // empty edit: opens on today
    cal->setSelectedDate(QDate(2022, 8, 9));
    // Selecting a date by code does not emit activated, which a double click or Enter would, so
    // the test emits it.
    emit cal->activated(QDate(2022, 8, 9));
    QCOMPARE(ed.date(), QDate(2022, 8, 9));
    QVERIFY(!cal->isVisible());
}

QTEST_MAIN(TstDateEdit)
#include "tst_dateedit.moc"
