// Ukrainian formats whatever the system's locale (the test runs under C):
// month names and separators, and a "." typed into a decimal spin box still
// separating the decimals.
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QTest>

#include "qttranslation.h"

class TestFormats : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Under a Ukrainian system locale the checks below would pass without useUkrainianFormats,
        // so that case is refused up front.
        QVERIFY(QLocale::system().language() != QLocale::Ukrainian);
        useUkrainianFormats();
        // A repeated call must leave the same state as one call, which typedDecimalPoint then
        // relies on.
        useUkrainianFormats(); // twice: one filter
    }

    void datesAndNumbers()
    {
        // The Ukrainian short date puts dots between day, month and a two-digit year.
        QCOMPARE(QLocale().toString(QDate(2026, 12, 12), QLocale::ShortFormat), QString("12.12.26"));
        QVERIFY2(QLocale().toString(QDate(2026, 12, 12), "d MMMM yyyy").contains("грудня"),
                 qPrintable(QLocale().toString(QDate(2026, 12, 12), "d MMMM yyyy")));
        QDateEdit date(QDate(2026, 12, 12));
        QCOMPARE(date.locale().language(), QLocale::Ukrainian);
        QDoubleSpinBox sum;
        sum.setMaximum(100000);
        sum.setValue(1234.5);
        // The default two decimals and no group separator give "1234,50", with a comma as the
        // decimal mark.
        QCOMPARE(sum.text(), QString("1234,50"));
    }

    void typedDecimalPoint_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << "12.5" << 12.5;
        QTest::newRow("comma") << "12,5" << 12.5;
        QTest::newRow("whole") << "200" << 200.0;
        // A point followed by a leading zero must still land in the decimals: 0.05, not 5.
        QTest::newRow("point then cents") << "0.05" << 0.05;
    }
    void typedDecimalPoint()
    {
        QFETCH(QString, typed);
        QFETCH(double, value);
        QDoubleSpinBox sum;
        sum.setMaximum(100000);
        sum.show();
        // Selecting all makes the typed text replace the initial zero instead of being added to
        // it.
        sum.selectAll();
        QTest::keyClicks(&sum, typed);
        QCOMPARE(sum.value(), value);
    }
};

QTEST_MAIN(TestFormats)
#include "test_formats.moc"
