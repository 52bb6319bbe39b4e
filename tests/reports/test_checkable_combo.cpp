// The checkable combo box: the "all" row and the others kept in step, the
// summary shown, the lists of checked texts and data, items added later,
// a partial state, and an empty box.
#include <QApplication>
#include <QChar>
#include <QList>
#include <QObject>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTest>

#include "reports/qchekedcombobox.h"

// Each test builds its own Box, so the check states never carry over from one test or data row to
// the next.
class TestCheckableCombo : public QObject
{
    Q_OBJECT

    struct Box {
        QChekedComboBox combo;
        Box()
        {
            // The width of 400 is what laterItemsAndElision needs the long summary to be elided
            // against before it widens the box to 1600.
            combo.resize(400, 30);
            // Row 0, with data 0, is the row that checks every row. Rows 1 to 3 carry data 1 to 3,
            // which steps turns back into the letters A to C.
            combo.addItem("Група", 0);
            combo.addItem("A", 1);
            combo.addItem("B", 2);
            combo.addItem("C", 3);
        }
        QStringList states()
        {
            QStringList out;
            // The cast expects the combo's model to be a QStandardItemModel. Each state is Qt's
            // number for it: 0 unchecked, 1 partially checked, 2 checked.
            auto *m = qobject_cast<QStandardItemModel *>(combo.model());
            for (int r = 0; r < m->rowCount(); ++r)
                out << QString::number(m->item(r)->checkState());
            return out;
        }
        void click(int row, Qt::CheckState s)
        {
            // The state is set on the model item, as a user's click would set it. What is tested
            // is the combo's reaction to item changes, not setChekedItem.
            qobject_cast<QStandardItemModel *>(combo.model())->item(row)->setCheckState(s);
        }
    };

private slots:
    void steps_data()
    {
        // Example of the encoding: 2 checks row 2 (B), -1 unchecks row 0, and -3 unchecks row 2.
        QTest::addColumn<QList<int>>("clicks"); // row, or -row-1 to uncheck
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("data");
        QTest::newRow("new items unchecked") << QList<int>{} << QStringList{"0", "0", "0", "0"} << "" << false
                                             << QStringList{};
        QTest::newRow("all checks every row") << QList<int>{0} << QStringList{"2", "2", "2", "2"} << "Група" << true
                                              << QStringList{"0", "1", "2", "3"};
        // Checking every row and then unchecking B leaves A and C. The summary puts ", " after
        // each checked text, the last one included.
        QTest::newRow("unchecking B unchecks all") << QList<int>{0, -3} << QStringList{"0", "2", "0", "2"} << "A, C, "
                                                   << false << QStringList{"1", "3"};
        QTest::newRow("checking B again checks all") << QList<int>{0, -3, 2} << QStringList{"2", "2", "2", "2"}
                                                     << "Група" << true << QStringList{"0", "1", "2", "3"};
        QTest::newRow("unchecking all unchecks every row") << QList<int>{0, -1} << QStringList{"0", "0", "0", "0"}
                                                           << "" << false << QStringList{};
        // Checking A, B and C one at a time also checks row 0, so the outcome matches checking row
        // 0 directly.
        QTest::newRow("one by one") << QList<int>{1, 2, 3} << QStringList{"2", "2", "2", "2"} << "Група" << true
                                    << QStringList{"0", "1", "2", "3"};
    }
    void steps()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QStringList, states);
        QFETCH(QString, summary);
        QFETCH(bool, all);
        QFETCH(QStringList, data);
        Box b;
        for (int c : clicks)
            b.click(c >= 0 ? c : -c - 1, c >= 0 ? Qt::Checked : Qt::Unchecked);
        QCOMPARE(b.states(), states);
        QCOMPARE(b.combo.summary(), summary);
        QCOMPARE(b.combo.isAllSelect(), all);
        QCOMPARE(b.combo.listData(Qt::UserRole), data);
        QStringList texts;
        // Texts come from the data: "0" gives the text of row 0 and d gives 'A'+d-1, so "3" gives
        // 'A'+2 = 'C'. This needs listTexts to keep the same row order as listData.
        for (const QString &d : data)
            texts << (d == "0" ? "Група" : QString(QChar('A' + d.toInt() - 1)));
        QCOMPARE(b.combo.listTexts(), texts);
    }

    void partialChecksFully()
    {
        Box b;
        // A partial state given to setChekedItem is expected to be stored as fully checked (2).
        b.combo.setChekedItem(2, Qt::PartiallyChecked);
        QCOMPARE(b.states(), QStringList({"0", "0", "2", "0"}));
        QCOMPARE(b.combo.summary(), QString("B, "));
        b.combo.setChekedItem(0, Qt::Checked);
        QCOMPARE(b.combo.listTexts(), QStringList({"Група", "A", "B", "C"}));
    }

    void laterItemsAndElision()
    {
        Box b;
        b.combo.setChekedItem(0, Qt::Checked);
        // A row added after every row was checked comes in unchecked.
        b.combo.addItem("D", 4);
        QCOMPARE(b.states().last(), QString("0"));
        QCOMPARE(b.combo.summary(), QString("Група")); // unchanged until an item changes
        // Thirty long texts make the summary too wide for 400 pixels.
        for (int i = 0; i < 30; ++i)
            b.combo.addItem(QString("Довга група %1").arg(i), 10 + i);
        // Turning row 0 off and on again checks every row, including the later ones. Unchecking A
        // then makes the summary start at B.
        b.combo.setChekedItem(0, Qt::Unchecked);
        b.combo.setChekedItem(0, Qt::Checked);
        b.combo.setChekedItem(1, Qt::Unchecked);
        QVERIFY2(b.combo.summary().startsWith("B, C, D, Довга група 0, "), qPrintable(b.combo.summary()));
        // The shown text is expected to end in U+2026, the ellipsis, once it is elided.
        QVERIFY(b.combo.shownText().endsWith(QChar(0x2026)));
        const int shown = b.combo.shownText().size();
        b.combo.show();
        b.combo.resize(1600, 30);
        // Events are processed until the width reaches 1600 or 60 seconds pass. Only then is the
        // shown text compared, and it must be longer.
        QTRY_VERIFY_WITH_TIMEOUT(b.combo.width() == 1600, 60000);
        QVERIFY(b.combo.shownText().size() > shown);
    }

    void emptyBoxCountsAsAll()
    {
        // A box with no rows still takes setChekedItem on row 0. It counts as all selected and
        // gives empty lists for both roles.
        QChekedComboBox empty;
        empty.setChekedItem(0, Qt::Checked);
        QVERIFY(empty.isAllSelect());
        QVERIFY(empty.listTexts().isEmpty());
        QVERIFY(empty.listData(Qt::UserRole).isEmpty());
        QVERIFY(empty.listData(Qt::DisplayRole).isEmpty());
    }
};

QTEST_MAIN(TestCheckableCombo)
#include "test_checkable_combo.moc"
