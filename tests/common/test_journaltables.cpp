// The journal's statement heads: a column the table lacks gives no
// statement at all, in every build.
#include <QRegularExpression>
#include <QTest>

#include "journaltables.h"

using namespace zuvjournal;

class TestJournalTables : public QObject
{
    Q_OBJECT
private slots:
    void heads_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<QList<int>>("columns");
        QTest::addColumn<QString>("head");
        QTest::newRow("till, its own send flag")
            << int(TillJournal) << QList<int>{CH_ZVIT, CH_CHEK, CH_SEND} << "INSERT INTO fcheks(id_zvit,id_chek,isSend) VALUES";
        QTest::newRow("chain, shop and desk")
            << int(ChainJournal) << QList<int>{CH_SHOP, CH_KASS, CH_TIME} << "INSERT INTO cheks(id_shop,id_kass,data_time) VALUES";
        QTest::newRow("till, the shop of the sale")
            << int(TillJournal) << QList<int>{CH_ZVIT, CH_CHEK, CH_SHOP}
            << "INSERT INTO fcheks(id_zvit,id_chek,id_shop) VALUES";
        QTest::newRow("till with the chain's desk") << int(TillJournal) << QList<int>{CH_KASS} << "";
        QTest::newRow("chain with the till's send flag") << int(ChainJournal) << QList<int>{CH_CHEK, CH_SEND} << "";
        QTest::newRow("past the last column") << int(ChainJournal) << QList<int>{CH_ALL} << "";
        QTest::newRow("below the first column") << int(TillJournal) << QList<int>{-1} << "";
    }
    void heads()
    {
        QFETCH(int, table);
        QFETCH(QList<int>, columns);
        QFETCH(QString, head);
        // The heads take a fixed list; rows of up to three columns are enough here.
        const auto c = [&](int i) { return ChekColumn(columns.value(i)); };
        const JournalTable t = JournalTable(table);
        QString got;
        if (head.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^journal: (fcheks|cheks) has no column"));
        switch (columns.size()) {
        case 1: got = insertHead(t, {c(0)}); break;
        case 2: got = insertHead(t, {c(0), c(1)}); break;
        default: got = insertHead(t, {c(0), c(1), c(2)}); break;
        }
        QCOMPARE(got, head);
        if (!head.isEmpty())
            QCOMPARE(insertInto(t, {c(0), c(1), c(2)}) + " VALUES", head);
    }
};

QTEST_GUILESS_MAIN(TestJournalTables)
#include "test_journaltables.moc"
