// Typed values to the text a user reads and back: the one conversion every grid, editor
// and date edit uses. Pure logic, no windows.
#include "data/Conversion.h"
#include <QLocale>
#include <QTest>

// Two table-driven tests: formatCell checks the two texts made from one cell, parseValue the way
// back from typed text. Each _data method fills the rows that Qt Test feeds one by one to the
// method of the same name.
class TstConversion : public QObject
{
    Q_OBJECT
private slots:
    // The expected texts use a dot for thousands and a comma for decimals, so the default locale
    // is fixed before any row runs instead of coming from the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    // A row fills both number columns, but its type decides which one counts; the other stays
    // zero.
    void formatCell_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("real");
        QTest::addColumn<qlonglong>("integer");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("edited");
        const QDate d(2025, 3, 7);
        QTest::newRow("null") << int(CellType::Null) << 0.0 << 0LL << ""
                              << "";
        QTest::newRow("money") << int(CellType::Real) << 3450.9 << 0LL << "3.450,90"
                               << "3450,9";
        // Display rounds to two decimals, but the editor text keeps the third, so opening a cell
        // to edit it does not lose precision.
        QTest::newRow("many decimals kept for editing") << int(CellType::Real) << 1234.567 << 0LL << "1.234,57"
                                                        << "1234,567";
        QTest::newRow("large") << int(CellType::Real) << 1e15 << 0LL << "1.000.000.000.000.000,00"
                               << "1000000000000000";
        // Rounded to two decimals this is zero, and the shown text must not keep the minus sign;
        // the editor text still carries the real value.
        QTest::newRow("minus zero") << int(CellType::Real) << -0.001 << 0LL << "0,00"
                                    << "-0,001";
        QTest::newRow("integer") << int(CellType::Integer) << 0.0 << 98500LL << "98500"
                                 << "98500";
        // Above 2147483647, so a conversion that narrowed to a 32-bit int would fail here.
        QTest::newRow("beyond 32 bits") << int(CellType::Integer) << 0.0 << 3000000000LL << "3000000000"
                                        << "3000000000";
        // Date cells carry a Julian day number in the integer column.
        QTest::newRow("date") << int(CellType::Date) << 0.0 << qlonglong(d.toJulianDay()) << "07/03/2025"
                              << "07/03/2025";
        // 30/12/1899 is a valid QDate with a nonzero Julian day, yet both texts must come out
        // empty.
        QTest::newRow("zero day") << int(CellType::Date) << 0.0 << qlonglong(QDate(1899, 12, 30).toJulianDay()) << ""
                                  << "";
    }
    void formatCell()
    {
        QFETCH(int, type);
        QFETCH(double, real);
        QFETCH(qlonglong, integer);
        CellRef c;
        c.type = CellType(type);
        c.d = real;
        c.i = integer;
        QTEST(conv::formatCell(c), "shown");
        QTEST(conv::editText(c), "edited");
    }

    void parseValue_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QVariant>("value");
        const auto R = int(FieldType::Real), I = int(FieldType::Integer), D = int(FieldType::Date),
                   T = int(FieldType::Text);
        QTest::newRow("comma decimal") << R << "1234,75" << true << QVariant(1234.75);
        QTest::newRow("grouped") << R << "1.234,56" << true << QVariant(1234.56);
        QTest::newRow("plain dot") << R << "1234.5" << true << QVariant(1234.5);
        QTest::newRow("negative") << R << "-10,5" << true << QVariant(-10.5);
        // Blank input succeeds with an invalid QVariant, which means null; a refusal is ok =
        // false, as in the next row.
        QTest::newRow("empty number is null") << R << "  " << true << QVariant();
        QTest::newRow("not a number") << R << "abc" << false << QVariant();
        QTest::newRow("integer") << I << "3000000000" << true << QVariant(3000000000LL);
        // Here the dot groups thousands, giving 1234, while in "1234.5" above it marks the
        // decimals.
        QTest::newRow("grouped integer") << I << "1.234" << true << QVariant(1234LL);
        QTest::newRow("fraction is no integer") << I << "1,5" << false << QVariant();
        QTest::newRow("date") << D << "07/03/2025" << true << QVariant(QDate(2025, 3, 7));
        QTest::newRow("two-digit year") << D << "7/3/25" << true << QVariant(QDate(2025, 3, 7));
        QTest::newRow("digits only") << D << "07031999" << true << QVariant(QDate(1999, 3, 7));
        QTest::newRow("ISO") << D << "2025-03-07" << true << QVariant(QDate(2025, 3, 7));
        // An impossible day is refused, not rolled over into March.
        QTest::newRow("31 February") << D << "31/02/2025" << false << QVariant();
        QTest::newRow("month 13") << D << "01/13/2025" << false << QVariant();
        QTest::newRow("empty date is null") << D << "" << true << QVariant();
        QTest::newRow("text kept as typed") << T << " a b " << true << QVariant(" a b ");
    }
    void parseValue()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QVariant, value);
        // Two levels: an empty optional means the text was refused, a held but invalid QVariant
        // means null.
        const auto v = conv::parseValue(text, FieldType(type));
        QCOMPARE(v.has_value(), ok);
        if (ok) {
            QCOMPARE(v->isValid(), value.isValid());
            if (value.isValid())
                QCOMPARE(*v, value);
        } else {
            QVERIFY(conv::invalidMessage(text, FieldType(type)).contains(text));
        }
    }
};

QTEST_GUILESS_MAIN(TstConversion)
#include "tst_conversion.moc"
