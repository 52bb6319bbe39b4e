// On-line statistics: the sweep over intervals (the example of a cash desk
// going off-line and back, the gateway's column, the midnight rule, an
// interval from before the day) and the tab over onoffline (columns of the
// unblocked desks, rows of blocked ones uncoloured, no shop: no query).
#include "reportsfixture.h"

#include "reports/qstatonline.h"

#include <QDateEdit>
#include <QStandardItemModel>
#include <QTableView>

using namespace reportstest;

using Interval = QStatOnLine::Interval;
// Registered so that a QTest column can hold a list of intervals for sweep_data.
Q_DECLARE_METATYPE(QList<QStatOnLine::Interval>)

namespace {

// Every time in these tests is built relative to this fixed day, so the results do not depend on
// the clock.
const QDate DAY(2026, 3, 10);

// A dayOffset of -1 moves the time to the previous day, e.g. at("22:00", -1) is 22:00 on 9 March.
QDateTime at(const QString &hhmm, int dayOffset = 0)
{
    return QDateTime(DAY.addDays(dayOffset), QTime::fromString(hhmm, "hh:mm"));
}

// Rows as "hh:mm states", a state per column: - none, r red, g green.
QStringList render(const QList<QStatOnLine::Row> &rows)
{
    QStringList out;
    for (const QStatOnLine::Row &row : rows) {
        QString s = row.moment.toString("hh:mm") + " ";
        // A state below zero prints '-', a nonzero state 'g' and zero 'r'. So "09:30 -g" means
        // column 0 is empty and column 1 is on.
        for (int st : row.state)
            s += st < 0 ? '-' : st ? 'g' : 'r';
        out << s;
    }
    return out;
}

} // namespace

class TestStatOnLine : public QObject
{
    Q_OBJECT

private slots:
    void init() { zuvtest::renewOrFail(r); }

    void sweep_data()
    {
        QTest::addColumn<QList<Interval>>("intervals"); // ordered by start, then column
        QTest::addColumn<QStringList>("rows");
        // Columns: 0 the gateway, 1 a cash desk.
        QTest::newRow("off-line, then on-line")
            << QList<Interval>{{1, false, at("09:00"), at("09:30")}, {1, true, at("09:30"), QDateTime()}}
            << QStringList{"09:00 -r", "09:30 -g"};
        // The gateway interval in column 0 ends at 12:00, where its off-line successor begins, so
        // only column 0 changes in the 12:00 row.
        QTest::newRow("gateway colours column 0")
            << QList<Interval>{{0, true, at("08:00"), at("12:00")}, {1, true, at("09:00"), QDateTime()},
                               {0, false, at("12:00"), QDateTime()}}
            << QStringList{"08:00 g-", "09:00 gg", "12:00 rg"};
        // The 00:00 interval makes no row of its own, yet its green state still shows in column 1
        // of the 06:00 row.
        QTest::newRow("midnight start gives no row")
            << QList<Interval>{{1, true, at("00:00"), at("10:00")}, {0, true, at("06:00"), QDateTime()}}
            << QStringList{"06:00 gg"};
        // An off-line interval begun the evening before and never ended colours column 1 red from
        // the first row of the day.
        QTest::newRow("from before the day, still current")
            << QList<Interval>{{1, false, at("22:00", -1), QDateTime()}, {0, true, at("07:00"), at("08:00")},
                               {0, false, at("08:00"), QDateTime()}}
            << QStringList{"07:00 gr", "08:00 rr"};
        // Desk 1 ended at 07:30 with nothing after it, so its column is empty again in the 09:00
        // row, and 07:30 makes no row.
        QTest::newRow("ended intervals colour nothing")
            << QList<Interval>{{1, true, at("07:00"), at("07:30")}, {0, true, at("09:00"), QDateTime()}}
            << QStringList{"07:00 -g", "09:00 g-"};
        // An interval in column -1 still adds a row at its start while colouring neither column.
        QTest::newRow("desk without a column makes a row")
            << QList<Interval>{{-1, true, at("07:00"), QDateTime()}, {1, false, at("08:00"), QDateTime()}}
            << QStringList{"07:00 --", "08:00 -r"};
        // Two intervals starting at 07:00 give one row carrying both states.
        QTest::newRow("same start once") << QList<Interval>{{0, true, at("07:00"), QDateTime()},
                                                             {1, false, at("07:00"), QDateTime()}}
                                         << QStringList{"07:00 gr"};
    }
    void sweep()
    {
        QFETCH(QList<Interval>, intervals);
        QFETCH(QStringList, rows);
        // sweep is given two columns and DAY, matching the column numbers used in the data.
        QCOMPARE(render(QStatOnLine::sweep(intervals, 2, DAY)), rows);
    }

    void tab()
    {
        // Desk 5 is blocked: no column, but its change still makes a row.
        QVERIFY(r->exec("INSERT INTO onoffline(id_shop,id_kass,onoff,dt_start,dt_end) VALUES"
                        "(1,NULL,1,'2026-03-10 08:00:00',NULL),"
                        "(1,2,0,'2026-03-10 09:00:00','2026-03-10 09:30:00'),"
                        "(1,2,1,'2026-03-10 09:30:00',NULL),"
                        "(1,5,1,'2026-03-10 10:00:00',NULL),"
                        "(2,3,1,'2026-03-10 10:00:00',NULL)"));
        QStatOnLine t(&r->db, &r->user, &r->sink, nullptr, nullptr);
        // The first shop of the user's groups is shop 1; group 1 shops are not offered.
        auto *shop = t.findChildren<QComboBox *>().at(1);
        QCOMPARE(shop->count(), 2);
        QCOMPARE(shop->currentText(), QString("Київ <центр> К1"));
        // The date change is the only step before settled, so setting the date itself starts the
        // query over onoffline.
        t.findChildren<QDateEdit *>().at(0)->setDate(DAY);
        QVERIFY(settled(&t));
        QAbstractItemModel *m = t.findChild<QTableView *>()->model();
        // Only the gateway and Каса 2 get columns. Desk 5 is blocked, and desk 3 belongs to shop
        // 2.
        QCOMPARE(m->columnCount(), 2);
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QString("Каса 2"));
        QStringList rows;
        for (int row = 0; row < m->rowCount(); ++row) {
            QString s = m->index(row, 0).data().toString() + " ";
            for (int c = 0; c < m->columnCount(); ++c) {
                const QVariant bg = m->index(row, c).data(Qt::BackgroundRole);
                s += !bg.isValid() ? '-' : bg.value<QColor>() == QColor(0, 255, 0) ? 'g' : 'r';
            }
            rows << s;
        }
        // The 10:00 row comes from blocked desk 5, whose change colours nothing, so both columns
        // keep their earlier green.
        QCOMPARE(rows, QStringList({"10-03-2026 08:00:00 g-", "10-03-2026 09:00:00 gr", "10-03-2026 09:30:00 gg",
                                    "10-03-2026 10:00:00 gg"}));
        QVERIFY(r->sink.shown().isEmpty());
    }

    // With the user's groups cleared, the group combo keeps one entry, the shop combo is empty,
    // and the table gets no rows, columns or messages.
    void noShopNoQuery()
    {
        r->user.lstGroup.clear();
        r->sink.clear();
        QStatOnLine t(&r->db, &r->user, &r->sink, nullptr, nullptr);
        QCOMPARE(t.findChildren<QComboBox *>().at(0)->count(), 1);
        QCOMPARE(t.findChildren<QComboBox *>().at(1)->count(), 0);
        QAbstractItemModel *m = t.findChild<QTableView *>()->model();
        QCOMPARE(m->columnCount(), 0);
        QCOMPARE(m->rowCount(), 0);
        QVERIFY(r->sink.shown().isEmpty());
    }

private:
    std::unique_ptr<ReportsDb> r;
};

QTEST_MAIN(TestStatOnLine)
#include "test_statonline.moc"
