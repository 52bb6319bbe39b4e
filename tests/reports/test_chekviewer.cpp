// The receipt viewer against seeded cheks: the documents of each scope over
// dates and Z numbers with their kind names and figures, the user's groups
// only for all shops, refused Z numbers, and the previews of a sale, a Z
// report and an admission with the database's texts escaped.
#include "reportsfixture.h"

#include "reports/qchekviewer.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>

using namespace reportstest;

namespace {

// id_shop, id_kass, id_zvit, id_chek, id_position, id_type, goods, name, barcode, count, price, summa, type, time
const char *const SEED =
    "INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,name,strihcode,"
    "count,price,summa,type,data_time) VALUES"
    "(1,1,1,1,1,1,11,'Хліб <білий>','4820000000011',2000,1500,3000,1,'2026-03-10 09:15:00'),"
    "(1,1,1,1,2,1,12,'Сир & Ко','4820000000012',1250,4599,5749,0,'2026-03-10 09:15:00'),"
    "(1,1,1,1,3,2,777,'',NULL,0,0,0,0,'2026-03-10 09:15:00'),"
    "(1,1,1,1,4,3,0,'',NULL,0,0,8749,0,'2026-03-10 09:15:01'),"
    "(1,1,1,2,1,4,0,'',NULL,0,0,10000,0,'2026-03-10 10:00:00'),"
    "(1,1,1,3,1,7,11,'Хліб <білий>','4820000000011',1250,0,0,0,'2026-03-10 11:00:00'),"
    "(1,1,1,3,2,7,12,'Сир & Ко','\"><b>',3000,0,0,1,'2026-03-10 11:00:00'),"
    "(1,1,1,4,1,10,0,'',NULL,0,0,8749,0,'2026-03-10 20:00:00'),"
    "(1,1,1,6,1,9,0,'',NULL,0,0,5000,0,'2026-03-10 20:10:00'),"
    "(1,1,2,5,1,1,11,'Хліб','4820000000011',1000,500,500,1,'2026-03-11 08:00:00'),"
    "(1,1,2,5,2,3,0,'',NULL,0,0,500,0,'2026-03-11 08:00:00'),"
    "(1,2,1,1,1,5,0,'',NULL,0,0,2000,0,'2026-03-10 12:00:00'),"
    "(1,2,1,2,1,6,0,'',NULL,0,0,300,0,'2026-03-10 12:30:00'),"
    "(1,2,1,3,1,8,11,'Хліб',NULL,500,0,0,1,'2026-03-10 13:00:00'),"
    "(2,3,1,1,1,3,0,'',NULL,0,0,100,0,'2026-03-10 14:00:00'),"
    "(3,4,1,1,1,3,0,'',NULL,0,0,999,0,'2026-03-10 15:00:00')";

// Columns are read in the order 5, 0, 1, 2, 3, 4 so that each row reads
// kass|Z|receipt|kind|figure|time. Column 5 is the desk, 2 the kind and 3 the figure.
QStringList listRows(QChekViewer &v)
{
    QStringList out;
    QAbstractItemModel *m = v.list();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c : {5, 0, 1, 2, 3, 4})
            cells << m->index(r, c).data().toString();
        out << cells.join('|');
    }
    // Sorting makes the comparison independent of the order in which the model holds its rows.
    out.sort();
    return out;
}

} // namespace

class TestChekViewer : public QObject
{
    Q_OBJECT
    std::unique_ptr<ReportsDb> r;

    // This looks up a child widget by its object name. A name with no such child gives null.
    QComboBox *cb(QChekViewer &v, const char *name) { return v.findChild<QComboBox *>(name); }
    QLineEdit *le(QChekViewer &v, const char *name) { return v.findChild<QLineEdit *>(name); }

private slots:
    // QTest runs init before each test function, so each test calls renewOrFail with SEED. The
    // rows that officeDocumentsOfTwoShops inserts belong to that test alone.
    void init() { zuvtest::renewOrFail(r, SEED); }

    void scopesAndRanges_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("kass");
        QTest::addColumn<QString>("range"); // "z a b" or "d a b" (days of March 2026)
        QTest::addColumn<QStringList>("rows"); // kass|Z|receipt|kind|figure|time
        // Worked figures from SEED. Receipt 1 shows 87.49 from the summa 8749 of its id_type 3
        // row. Admission 3 shows 4.250, the counts 1250 + 3000 over 1000. The Z report (type 10)
        // shows 87.49 from its summa. Receipt 6 (type 9) appears in no expected list.
        const QStringList desk1{"1|1|1|продаж|87.49|10-03-26 09:15:01", "1|1|2|внесення|100.00|10-03-26 10:00:00",
                                "1|1|3|прийом|4.250|10-03-26 11:00:00", "1|1|4|Z-звіт|87.49|10-03-26 20:00:00"};
        const QStringList desk1next{"1|2|5|продаж|5.00|11-03-26 08:00:00"};
        // Desk 2 figures: 2000 gives 20.00, 300 gives 3.00, and the id_type 8 count 500 gives
        // 0.500.
        const QStringList desk2{"2|1|1|вилучення|20.00|10-03-26 12:00:00", "2|1|2|повернення|3.00|10-03-26 12:30:00",
                                "2|1|3|переміщення|0.500|10-03-26 13:00:00"};
        // Only shop 2 shows here. The row of shop 3 (summa 999) appears in no expected list, not
        // even for all the user's groups.
        const QStringList lviv{"3|1|1|продаж|1.00|10-03-26 14:00:00"};
        QTest::newRow("desk, one day") << "Північ" << "Київ <центр>" << "Каса 1" << "d 10 10" << desk1;
        QTest::newRow("desk, two days") << "Північ" << "Київ <центр>" << "Каса 1" << "d 10 11" << desk1 + desk1next;
        // "z 2 2" keeps only Z number 2, which on desk 1 is receipt 5 of March 11.
        QTest::newRow("desk, shift 2") << "Північ" << "Київ <центр>" << "Каса 1" << "z 2 2" << desk1next;
        // Choosing "Каса" under a chosen shop covers both of its desks, and Z 1 leaves out desk
        // 1's Z 2.
        QTest::newRow("shop, shift 1 of each desk") << "Північ" << "Київ <центр>" << "Каса" << "z 1 1" << desk1 + desk2;
        QTest::newRow("group") << "Південь" << "Магазин" << "Каса" << "d 10 10" << lviv;
        QTest::newRow("all of the user's groups") << "Група" << "Магазин" << "Каса" << "d 10 11"
                                                  << desk1 + desk1next + desk2 + lviv;
        // Dates in reverse order give an empty list, and, as checked below, no message.
        QTest::newRow("first date after last") << "Група" << "Магазин" << "Каса" << "d 11 10" << QStringList();
    }
    void scopesAndRanges()
    {
        QFETCH(QString, group);
        QFETCH(QString, shop);
        QFETCH(QString, kass);
        QFETCH(QString, range);
        QFETCH(QStringList, rows);
        QChekViewer v(&r->db, &r->user, &r->sink, nullptr);
        QVERIFY(scope(&v, group, shop, kass));
        reportstest::range(&v, range);
        v.load();
        // The list is read only after settled returns true for the load.
        QVERIFY(settled(&v));
        QStringList expected = rows;
        expected.sort();
        QCOMPARE(listRows(v), expected);
        QVERIFY(r->sink.shown().isEmpty());
    }

    // A reload writes its rows over the ones shown: the view is told of
    // every row and column of it, whether the list grew, shrank or emptied,
    // and only of cells that are there.
    void reloadTellsTheView()
    {
        QChekViewer v(&r->db, &r->user, &r->sink, nullptr);
        QAbstractItemModel *m = v.list();
        // In QtTest mode the tester fails the test on any model signal or state that does not add
        // up, across all five reloads.
        QAbstractItemModelTester tester(m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The list grows from one day to two, shrinks to March 11 alone, grows again, and then
        // empties on March 1.
        for (const char *range : {"d 10 10", "d 10 11", "d 11 11", "d 10 10", "d 1 1"}) {
            // A new spy each round counts only this reload's dataChanged signals.
            QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
            reportstest::range(&v, range);
            v.load();
            QVERIFY(settled(&v));
            if (m->rowCount() == 0) {
                // An empty list must send no dataChanged at all, since it has no cells to name.
                QCOMPARE(changed.count(), 0);
                continue;
            }
            bool whole = false;
            for (const QList<QVariant> &c : changed) {
                const QModelIndex from = c.at(0).toModelIndex(), to = c.at(1).toModelIndex();
                // One signal from the top-left cell to the bottom-right cell of the new size is
                // enough.
                whole = whole || (from == m->index(0, 0) && to == m->index(m->rowCount() - 1, m->columnCount() - 1));
            }
            QVERIFY2(whole, range);
        }
    }

    // Rows as the statement gives them: a time that cannot be read shows
    // none, and a figure that cannot be read exactly replaces the list by
    // none, with the message.
    void fillFromRows()
    {
        QChekViewer v(&r->db, &r->user, &r->sink, nullptr);
        // The fields follow the list's columns: Z 1, receipt 5, type 3 shown as продаж, the figure
        // text 8749 shown as 87.49, the time, and kass 2. The last three fields are not read by
        // listRows.
        const QVariantList sale{1, 5, 3, QString("8749"), QDateTime(QDate(2026, 3, 10), QTime(9, 15, 1)), 2,
                                QString("1000"), 1, QString("Київ")};
        QVariantList noTime = sale;
        // A null date-time gives an empty time cell, which is why the first expected row ends in
        // "|".
        noTime[4] = QVariant(QVariant::DateTime);
        QVariantList unreadable = sale;
        unreadable[3] = QString("87x");
        v.fillList({sale, noTime});
        QCOMPARE(listRows(v), QStringList({"2|1|5|продаж|87.49|", "2|1|5|продаж|87.49|10-03-26 09:15:01"}));
        // One unreadable figure among good rows empties the list. It does not keep the two rows
        // filled before.
        v.fillList({sale, unreadable});
        QCOMPARE(v.list()->rowCount(), 0);
        const QStringList shown = r->sink.shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains("87x"), qPrintable(shown.first()));
    }

    void scopeLists()
    {
        QChekViewer v(&r->db, &r->user, &r->sink, nullptr);
        QCOMPARE(cb(v, "cb_group")->count(), 3); // "Група" and the user's two groups
        QVERIFY(!cb(v, "cb_shop")->isEnabled());
        QVERIFY(choose(cb(v, "cb_group"), "Північ"));
        // The group's unblocked shops and those of the default group.
        QStringList shops;
        for (int i = 0; i < cb(v, "cb_shop")->count(); ++i)
            shops << cb(v, "cb_shop")->itemText(i);
        // Before sorting, the first entry must be "Магазин".
        QCOMPARE(shops.first(), QString("Магазин"));
        shops.sort();
        QCOMPARE(shops, QStringList({"Київ <центр>", "Магазин", "Спільний"}));
        QVERIFY(!cb(v, "cb_kass")->isEnabled());
        QVERIFY(choose(cb(v, "cb_shop"), "Київ <центр>"));
        QCOMPARE(cb(v, "cb_kass")->count(), 3); // "Каса" and the two unblocked desks
        // Going back to all groups disables the shop and desk boxes and sets the desk back to
        // "Каса".
        QVERIFY(choose(cb(v, "cb_group"), "Група"));
        QVERIFY(!cb(v, "cb_shop")->isEnabled());
        QVERIFY(!cb(v, "cb_kass")->isEnabled());
        QCOMPARE(cb(v, "cb_kass")->currentText(), QString("Каса"));
    }

    void refusedShiftNumbers_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("message");
        // An empty first number and a last number with extra text are both refused. Each gives
        // exactly the message in this column.
        QTest::newRow("empty first") << "" << "1" << "1|Номер першої зміни повинен бути цілим числом від 0 до 4294967295";
        QTest::newRow("text last") << "1" << "1;DELETE" << "1|Номер останньої зміни повинен бути цілим числом від 0 до 4294967295";
    }
    void refusedShiftNumbers()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, message);
        QChekViewer v(&r->db, &r->user, &r->sink, nullptr);
        reportstest::range(&v, "d 10 10");
        v.load();
        QVERIFY(settled(&v));
        // Rows are loaded first, so the test can show that a refused number leaves the list as it
        // was.
        const int before = v.list()->rowCount();
        QVERIFY(before > 0);
        reportstest::range(&v, "z " + start + " " + end);
        v.load();
        QVERIFY(settled(&v));
        QCOMPARE(r->sink.shown(), QStringList({message}));
        QCOMPARE(v.list()->rowCount(), before);
    }

    void previews_data()
    {
        QTest::addColumn<QString>("kass");
        QTest::addColumn<QString>("chek");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("html");
        const QString head = "<html><head></head><body>";
        // The shop name from the database appears with < and > escaped.
        const QString where = "<center>Київ &lt;центр&gt;</center><center>Каса 1</center>";
        const QString cells = "<table width=100%><tr><td width=33% align=left>%1</td><td width=33% align=center>%2"
                              "</td><td width=33% align=right>%3</td></tr></table>";
        auto foot = [](const QString &d, const QString &t) {
            return "<hr><table width=100%><tr><td width=50%>" + d + "</td><td width=50% align=right>" + t
                   + "</td></tr></table></body></html>";
        };
        // Goods lines: count 2000 gives 2, price 1500 gives 15.00 and summa 3000 gives 30.00; 1250
        // gives 1.250, 4599 gives 45.99 and 5749 gives 57.49. Positions 3 and 4 each give an
        // "невідомий тип" line. The foot shows 09:15:00, while the list shows 09:15:01.
        QTest::newRow("sale") << "1" << "1" << "3"
                              << head + "<center>Чек № 1</center>" + where + "<hr>"
                                     + "Хліб &lt;білий&gt;" + cells.arg("2", "15.00", "30.00")
                                     + "Сир &amp; Ко" + cells.arg("1.250", "45.99", "57.49")
                                     + "<font size=+1>невідомий тип</font><br><font size=+1>невідомий тип</font><br>"
                                     + foot("10-03-2026", "09:15:00");
        // A Z report has nothing between its rule and its foot.
        QTest::newRow("z report") << "1" << "4" << "10"
                                  << head + "<center>Звіт № 1</center>" + where + "<hr>" + foot("10-03-2026", "20:00:00");
        // Admission goods each get their own rule, their code and their barcode, and the barcode's
        // quote and angle brackets are escaped. Count 1250 shows as 1.250 but 3000 as 3.
        QTest::newRow("admission") << "1" << "3" << "7"
                                   << head + "<center>Чек № 3ПРИЙОМ</center>" + where
                                          + "<hr>Хліб &lt;білий&gt;" + cells.arg("11", "4820000000011", "1.250шт.")
                                          + "<hr>Сир &amp; Ко" + cells.arg("12", "&quot;&gt;&lt;b&gt;", "3шт.")
                                          + foot("10-03-2026", "11:00:00");
        // A cash-in document is expected to leave an empty preview.
        QTest::newRow("cash in") << "1" << "2" << "4" << QString();
    }
    void previews()
    {
        QFETCH(QString, kass);
        QFETCH(QString, chek);
        QFETCH(QString, type);
        QFETCH(QString, html);
        QChekViewer v(&r->db, &r->user, &r->sink, nullptr);
        // The sale is shown first, so each row proves that the new preview replaces the old one,
        // and for cash in that it is cleared.
        v.showChekOrZvit("1", "1", "3");
        QVERIFY(settled(&v));
        v.showChekOrZvit(kass, chek, type);
        QVERIFY(settled(&v));
        QCOMPARE(v.preview(), html);
        QVERIFY(r->sink.shown().isEmpty());
    }

    void previewOfAListRow()
    {
        QChekViewer v(&r->db, &r->user, &r->sink, nullptr);
        reportstest::range(&v, "d 11 11");
        v.load();
        QVERIFY(settled(&v));
        QCOMPARE(v.list()->rowCount(), 1);
        // A double click on the kind cell of the only row opens receipt 5.
        v.dclicktable(v.list()->index(0, 2));
        QVERIFY(settled(&v));
        QVERIFY(v.preview().startsWith("<html><head></head><body><center>Чек № 5</center>"));
        // A document that is gone: the preview stays.
        v.showChekOrZvit("9", "9", "3");
        QVERIFY(settled(&v));
        QVERIFY(v.preview().contains("Чек № 5"));
        const QStringList shown = r->sink.shown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first(), QString("0|Відсутні дані: документ №9 не знайдено."));
    }

    // The offices of all shops number on cash desk 0: shop 1's cash-in №1
    // and shop 2's cash-in №1 are two documents, each with its own sum and
    // time, and the shop column tells them apart where the list spans shops.
    void officeDocumentsOfTwoShops()
    {
        // Both shops get desk 0 and position 0 with receipt numbers 1 and 2. The receipt numbers
        // alone cannot tell the two shops' documents apart.
        QVERIFY2(r->exec("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,"
                         "name,count,summa,type,data_time) VALUES"
                         "(1,0,0,1,0,4,0,'',1,100000,0,'2026-03-12 20:01:21'),"
                         "(2,0,0,1,0,4,0,'',1,25075,0,'2026-03-12 20:03:34'),"
                         "(1,0,0,2,0,7,11,'Хліб',1000,0,1,'2026-03-12 20:05:00'),"
                         "(2,0,0,2,0,7,12,'Сир',2500,0,0,'2026-03-12 20:06:00')"),
                 qPrintable(r->tdb->error()));
        QChekViewer v(&r->db, &r->user, &r->sink, nullptr);
        reportstest::range(&v, "d 12 12");
        auto rows = [&v] {
            QStringList out;
            QAbstractItemModel *m = v.list();
            for (int row = 0; row < m->rowCount(); ++row) {
                QStringList cells;
                // Column 7 holds the shop. The other columns are read as in listRows, minus the Z
                // number.
                for (int c : {7, 5, 1, 2, 3, 4})
                    cells << m->index(row, c).data().toString();
                out << cells.join('|');
            }
            out.sort();
            return out;
        };
        v.load();
        QVERIFY(settled(&v));
        // Figures: 100000 gives 1000.00, 25075 gives 250.75, and the admission counts 1000 and
        // 2500 give 1.000 and 2.500.
        QCOMPARE(rows(), QStringList({"Київ <центр>|0|1|внесення|1000.00|12-03-26 20:01:21",
                                      "Київ <центр>|0|2|прийом|1.000|12-03-26 20:05:00",
                                      "Львів|0|1|внесення|250.75|12-03-26 20:03:34",
                                      "Львів|0|2|прийом|2.500|12-03-26 20:06:00"}));
        QVERIFY(v.shopShown());
        // each admission's preview is its own shop's
        for (int row = 0; row < v.list()->rowCount(); ++row) {
            if (v.list()->index(row, 2).data().toString() != "прийом")
                continue;
            v.dclicktable(v.list()->index(row, 0));
            QVERIFY(settled(&v));
            const bool lviv = v.list()->index(row, 7).data().toString() == "Львів";
            QVERIFY2(v.preview().contains(lviv ? "<center>Львів</center>" : "<center>Київ &lt;центр&gt;</center>"),
                     qPrintable(v.preview()));
            // Each admission's preview holds only its own shop's good. Shop 1's receipt 2 must not
            // pick up shop 2's position, or the other way round.
            QVERIFY2(v.preview().contains(lviv ? "Сир" : "Хліб") && !v.preview().contains(lviv ? "Хліб" : "Сир"),
                     qPrintable(v.preview()));
        }
        // Narrowing to one shop keeps only its two documents, and shopShown turns false.
        QVERIFY(scope(&v, "Південь", "Львів", "Каса"));
        v.load();
        QVERIFY(settled(&v));
        QCOMPARE(rows(), QStringList({"Львів|0|1|внесення|250.75|12-03-26 20:03:34",
                                      "Львів|0|2|прийом|2.500|12-03-26 20:06:00"}));
        QVERIFY(!v.shopShown());
        QVERIFY(r->sink.shown().isEmpty());
    }
};

QTEST_MAIN(TestChekViewer)
#include "test_chekviewer.moc"
