// The code-keyed combo box: entries and codes stay paired, selection by code.
#include "registries/MyComboBox2022.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

// Drives TMyComboBox through its public calls and through real key presses, checking that the
// shown entries, their codes and the selection agree after each scenario. The table in
// operations_data() holds small scripts which run() applies to a fresh box, and operations() then
// compares the whole end state. The other tests cover what a script cannot express: who owns the
// code list, what happens to text in an editable box, nested batches, and typing to select
// followed by Tab.
class TstMyComboBox : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row; a
    // slot without such a partner runs once.
    void operations_data();
    void operations();
    void codigosAreCopied();
    void clearResetsTextClearItemKeepsIt();
    void batchUpdate();
    void typingPicksByText_data();
    void typingPicksByText();
};

// A script of operations, one per entry:
//   "+Text=code" AppendItem, "-N" RemoveItem(N), "=code" write CodigoIndex,
//   "#N" select position N as the user would, "C" Clear, "I" ClearItem.
static void run(TMyComboBox &cb, const QStringList &script)
{
    // An operation needs at least one character, as the first one selects the action. The rest is
    // its argument, empty for "C", "I" and a bare "=".
    for (const QString &op : script) {
        const QString arg = op.mid(1);
        switch (op.at(0).toLatin1()) {
        case '+':
            // Split at the first '=': "Sala=7" gives text "Sala" and code "7", and "B=" gives an
            // empty code. The text itself can therefore hold no '='.
            cb.AppendItem(arg.section('=', 0, 0), arg.section('=', 1));
            break;
        case '-':
            cb.RemoveItem(arg.toInt());
            break;
        case '=':
            cb.setCodigoIndex(arg);
            break;
        case '#':
            cb.setCurrentIndex(arg.toInt());
            break;
        case 'C':
            cb.Clear();
            break;
        case 'I':
            cb.ClearItem();
            break;
        default:
            // QFAIL returns from run() only; the failure is recorded, but the caller goes on to
            // its comparisons.
            QFAIL(qPrintable("unknown operation " + op));
        }
    }
}

void TstMyComboBox::operations_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("codigo");

    const QStringList two{"Sala=7", "Copa=9"};
    // Takes its list by value, so "two" stays unchanged: "Sala=7" becomes "+Sala=7" in the copy.
    auto add = [](QStringList s) {
        for (QString &x : s)
            x.prepend('+');
        return s;
    };
    QTest::newRow("new box") << QStringList{} << QStringList{} << QStringList{} << -1 << "";
    QTest::newRow("appending selects nothing")
        << add(two) << QStringList{"Sala", "Copa"} << QStringList{"7", "9"} << -1 << "";
    QTest::newRow("select by code") << add(two) + QStringList{"=9"} << QStringList{"Sala", "Copa"}
                                    << QStringList{"7", "9"} << 1 << "9";
    QTest::newRow("picked by the user") << add(two) + QStringList{"#0"} << QStringList{"Sala", "Copa"}
                                        << QStringList{"7", "9"} << 0 << "7";
    // Codes are compared as text, so "07" does not find "7". The earlier selection of "9" is
    // dropped rather than kept, giving -1.
    QTest::newRow("unknown code drops selection")
        << add(two) + QStringList{"=9", "=07"} << QStringList{"Sala", "Copa"} << QStringList{"7", "9"} << -1 << "";
    QTest::newRow("case matters") << QStringList{"+Sala=a", "=A"} << QStringList{"Sala"} << QStringList{"a"} << -1
                                  << "";
    QTest::newRow("empty box") << QStringList{"=7"} << QStringList{} << QStringList{} << -1 << "";
    QTest::newRow("duplicate code: lowest position")
        << QStringList{"+A=1", "+B=5", "+C=5", "=5"} << QStringList{"A", "B", "C"} << QStringList{"1", "5", "5"} << 1
        << "5";
    // CodigoIndex is "" both for an entry with an empty code and for no selection; only the index
    // tells them apart, 1 here and -1 in the next row.
    QTest::newRow("empty code selects entry with empty code")
        << QStringList{"+A=1", "+B=", "#0", "="} << QStringList{"A", "B"} << QStringList{"1", ""} << 1 << "";
    QTest::newRow("empty code with no such entry")
        << add(two) + QStringList{"#0", "="} << QStringList{"Sala", "Copa"} << QStringList{"7", "9"} << -1 << "";
    // Copa moves from position 1 to 0 and its code must move along: selecting 0 now reads "9". A
    // code list that kept "7" would answer with the removed entry's code.
    QTest::newRow("remove first") << add(two) + QStringList{"-0", "#0"} << QStringList{"Copa"} << QStringList{"9"} << 0
                                  << "9";
    QTest::newRow("remove then select") << add(two) + QStringList{"-0", "=7"} << QStringList{"Copa"} << QStringList{"9"}
                                        << -1 << "";
    // Position 5 does not exist among two entries, so nothing is removed and "9" is still found at
    // 1.
    QTest::newRow("remove outside the list")
        << add(two) + QStringList{"-5", "=9"} << QStringList{"Sala", "Copa"} << QStringList{"7", "9"} << 1 << "9";
    QTest::newRow("Clear") << add(two) + QStringList{"=9", "C"} << QStringList{} << QStringList{} << -1 << "";
    QTest::newRow("ClearItem") << add(two) + QStringList{"=9", "I"} << QStringList{} << QStringList{} << -1 << "";
    // Codes left over from before Clear would push "3" away from position 0.
    QTest::newRow("refill after Clear") << add(two) + QStringList{"C", "+Novo=3", "=3"} << QStringList{"Novo"}
                                        << QStringList{"3"} << 0 << "3";
}

void TstMyComboBox::operations()
{
    QFETCH(QStringList, script);
    QFETCH(QStringList, items);
    QFETCH(QStringList, codes);
    QFETCH(int, index);
    QFETCH(QString, codigo);

    TMyComboBox cb;
    run(cb, script);
    // Texts come from the combo box's own items and codes from Codigos(); comparing both lists in
    // full shows any slip between them.
    QStringList shown;
    for (int i = 0; i < cb.count(); ++i)
        shown << cb.itemText(i);
    QCOMPARE(shown, items);
    QCOMPARE(cb.Codigos(), codes);
    QCOMPARE(cb.currentIndex(), index);
    QCOMPARE(cb.CodigoIndex(), codigo);
    // Read by name as well, since code using Qt's property system must get the same value as the
    // direct call.
    QCOMPARE(cb.property("CodigoIndex").toString(), codigo);
}

void TstMyComboBox::codigosAreCopied()
{
    TMyComboBox cb;
    cb.AppendItem("A", "x");
    cb.AppendItem("B", "y");
    cb.AppendItem("C", "z");
    QStringList given{"1", "2", "3"};
    // Codigos() returns a reference, so the address can be compared after the assignment.
    const QStringList *owned = &cb.Codigos();
    cb.setCodigos(given);
    // Later changes to the caller's list must not reach the box, neither a replaced element nor an
    // added one.
    given[1] = "changed";
    given << "4";
    QCOMPARE(cb.Codigos(), (QStringList{"1", "2", "3"}));
    QCOMPARE(&cb.Codigos(), owned); // still the box's own list
    // The new codes replace x, y and z by position, so "2" now leads to position 1, which is B.
    cb.setCodigoIndex("2");
    QCOMPARE(cb.currentIndex(), 1);
    QCOMPARE(cb.currentText(), QString("B"));
}

void TstMyComboBox::clearResetsTextClearItemKeepsIt()
{
    TMyComboBox cb;
    // Only an editable box has a line edit, and its text can differ from any entry.
    cb.setEditable(true);
    cb.AppendItem("Sala", "7");
    cb.setCodigoIndex("7");
    cb.lineEdit()->setText("digitado");
    // ClearItem drops entries and codes but leaves what was typed; Clear, further down, empties
    // the text too.
    cb.ClearItem();
    QCOMPARE(cb.count(), 0);
    QCOMPARE(cb.Codigos().size(), 0);
    QCOMPARE(cb.currentText(), QString("digitado"));

    cb.AppendItem("Sala", "7");
    cb.Clear();
    QCOMPARE(cb.count(), 0);
    QCOMPARE(cb.Codigos().size(), 0);
    QCOMPARE(cb.currentText(), QString());
    QCOMPARE(cb.CodigoIndex(), QString());
}

void TstMyComboBox::batchUpdate()
{
    TMyComboBox cb;
    // Batches nest: two BeginUpdate calls need two EndUpdate calls before painting is enabled
    // again.
    cb.BeginUpdate();
    cb.BeginUpdate();
    for (int i = 0; i < 1000; ++i)
        cb.AppendItem(QString("Item %1").arg(i), QString::number(i));
    cb.EndUpdate();
    QVERIFY(!cb.updatesEnabled()); // nested: still batching
    cb.EndUpdate();
    QVERIFY(cb.updatesEnabled());
    cb.EndUpdate(); // one too many does no harm
    QVERIFY(cb.updatesEnabled());
    QCOMPARE(cb.count(), 1000);
    cb.setCodigoIndex("999");
    QCOMPARE(cb.currentText(), QString("Item 999"));
}

void TstMyComboBox::typingPicksByText_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("picked");
    QTest::newRow("a name with spaces, whole") << "Sala de Reu"
                                               << "Sala de Reuniões";
    QTest::newRow("case and accents aside") << "informat"
                                            << "Informática";
    QTest::newRow("the first that starts so") << "almoxarifado c"
                                              << "Almoxarifado Central";
    // "S", "Sa" and "Sal" pick Sala de Aula, the first match; "Salx" fits no entry, so that
    // selection remains.
    QTest::newRow("no match keeps the last") << "Salx"
                                             << "Sala de Aula";
    QTest::newRow("a leading space is ignored") << " Gab"
                                                << "Gabinete";
}

void TstMyComboBox::typingPicksByText()
{
    QFETCH(QString, typed);
    QFETCH(QString, picked);
    QWidget w;
    auto *cb = new TMyComboBox(&w);
    auto *next = new QLineEdit(&w);
    auto *lay = new QVBoxLayout(&w);
    lay->addWidget(cb);
    lay->addWidget(next);
    cb->AppendItem("Sala de Aula", "1");
    cb->AppendItem("Sala de Reuniões", "2");
    cb->AppendItem("Informática", "3");
    cb->AppendItem("Almoxarifado Central", "4");
    cb->AppendItem("Gabinete", "5");
    w.show();
    // Keyboard focus needs an active window, so the test waits for it before sending keys.
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    cb->setFocus();
    // Keys arrive one by one, so the box must gather them. In "Sala de Reu" the first entry
    // matches up to the second space, and "R" then moves to the second.
    QTest::keyClicks(cb, typed);
    QCOMPARE(cb->currentText(), picked);
    // A space normally opens the list of a non-editable QComboBox, which would take over the rest
    // of the typing.
    QVERIFY(!cb->view()->isVisible()); // the list never opened
    // Tab leaves, and what is typed next lands in the next field.
    QTest::keyClick(cb, Qt::Key_Tab);
    QTRY_VERIFY(next->hasFocus());
    QTest::keyClicks(next, "01/02/2025");
    QCOMPARE(next->text(), QString("01/02/2025"));
    QCOMPARE(cb->currentText(), picked);
}

QTEST_MAIN(TstMyComboBox)
#include "tst_mycombobox.moc"
