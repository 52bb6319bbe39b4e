// The journal's statement heads: a column the table lacks gives no
// statement at all, in every build. The shift's figures as records add them:
// the till's running sums, the sums the upload takes over a shift's journal
// and the statement that adds them to the shift row agree with what each
// kind of record is worth.
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <functional>

#include "journaltables.h"
#include "testsupport.h"

using namespace zuvjournal;

namespace {

// One journal record of shift 1; the columns a rule can read.
struct ZRec {
    // Receipt number; the period rule asks whether chek-1 is a marker's number.
    unsigned chek;
    // Written to id_type and CH_TYPE; TC_MOVING records are the period markers.
    RecordKind kind;
    qint64 summa = 0;
    qint64 tax = 0;
    // In the rows: a sale line's quantity (1000 by default, 0 for a cancelled line), a payment's
    // third cashless form, or a hand-over's amount.
    qint64 count = 0;
    // A payment's certificate form, shown as beznal_2.
    qint64 disBonBez2 = 0;
    qint64 sumdisc = 0;
    qint64 bonusPlus = 0;
    // Goes to id_good_cln_slujb and CH_ITEM; the hand-over with item 5 adds nothing to viluchenia.
    qint64 item = 0;
};

} // namespace

// Lets QVector<ZRec> serve as a data column for QFETCH.
Q_DECLARE_METATYPE(ZRec)

class TestJournalTables : public QObject
{
    Q_OBJECT
private slots:
    // An empty head means insertHead refuses the columns and must log a critical message instead.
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
        // An ignored message that never comes also fails the test, so each refused head must log
        // exactly this.
        if (head.isEmpty())
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^journal: (fcheks|cheks) has no column"));
        // Codes past the list's end would read as 0, so the call passes only as many columns as
        // the row lists.
        switch (columns.size()) {
        case 1: got = insertHead(t, {c(0)}); break;
        case 2: got = insertHead(t, {c(0), c(1)}); break;
        default: got = insertHead(t, {c(0), c(1), c(2)}); break;
        }
        QCOMPARE(got, head);
        // Only rows with a head get here, each with three columns, so insertInto sees the same
        // columns and must give the head without its trailing VALUES.
        if (!head.isEmpty())
            QCOMPARE(insertInto(t, {c(0), c(1), c(2)}) + " VALUES", head);
    }

    // Each row: the shift's records and its figures that are not 0, as
    // "column=value" in the shift table's order. A period document is the
    // receipt numbered right after a period marker (kind 8): it adds only
    // its turnover, its third cashless form and its count.
    void zFigures_data()
    {
        QTest::addColumn<QVector<ZRec>>("records");
        QTest::addColumn<QString>("figures");
        // The group goes into tax; group 1 to 5 lands in Oborot_A to Oborot_D as the third row
        // shows, and a count of 0 marks a cancelled line.
        const auto sale = [](unsigned chek, qint64 group, qint64 summa, qint64 count = 1000) {
            return ZRec{chek, TC_SALE, summa, group, count};
        };
        // Only summa is set; other forms are filled on the copy, as in mixed.
        const auto payment = [](unsigned chek, qint64 summa) { return ZRec{chek, TC_PAYMENT, summa}; };
        QTest::newRow("receipt 0 paid in cash")
            << QVector<ZRec>{sale(0, 1, 1500), payment(0, 1500)} << "cash=1500 Oborot_A=1500 count_cheks=1";
        // Cash is what the three cashless forms leave of the sum: 10000-3000-2000-1000=4000.
        ZRec mixed = payment(2, 10000);
        mixed.tax = 3000;        // bank card
        mixed.disBonBez2 = 2000; // certificate
        mixed.count = 1000;      // the third cashless form
        QTest::newRow("one payment in every form")
            << QVector<ZRec>{sale(2, 2, 10000), mixed}
            << "cash=4000 beznal_1=3000 beznal_2=2000 beznal_3=1000 Oborot_B=10000 count_cheks=1";
        QTest::newRow("a line in every tax group, one cancelled, a return beside")
            << QVector<ZRec>{sale(3, 1, 100), sale(3, 2, 200), sale(3, 3, 300), sale(3, 4, 400), sale(3, 5, 500),
                             sale(3, 1, 700, 0), payment(3, 1500), ZRec{4, TC_RETURN, 900, 1, 1000}}
            << "cash=1500 Oborot_A=100 Oborot_B=200 Oborot_V=300 Oborot_G=400 Oborot_D=500 count_cheks=1 "
               "count_position_canc=1";
        // summ_diskount=290 is the 200 discount plus bonuses 50+30+10; the three receipts with a
        // discount or bonus count in count_chek_diskount, the one with neither sum nor bonus as
        // cancelled, and cash is 800+500.
        ZRec discount = payment(5, 800), bonusOnly = payment(6, 500), nothing = payment(7, 0),
             bonusForNothing = payment(8, 0);
        discount.sumdisc = 200;
        discount.bonusPlus = 50;
        bonusOnly.bonusPlus = 30;
        bonusForNothing.bonusPlus = 10;
        QTest::newRow("discounts, bonus and receipts with nothing to pay")
            << QVector<ZRec>{discount, bonusOnly, nothing, bonusForNothing}
            << "cash=1300 count_cheks=4 count_chek_diskount=3 count_chek_canc=1 summ_diskount=290";
        // vnesenia takes the cash-in 500; viluchenia=1000 is the cash-out 300 plus the count 700
        // of the hand-over with item 0.
        QTest::newRow("cash in and out, hand-overs")
            << QVector<ZRec>{ZRec{9, TC_CASH_IN, 500}, ZRec{10, TC_CASH_OUT, 300},
                             ZRec{11, TC_TRANSFER, 0, 0, 700}, ZRec{12, TC_TRANSFER, 0, 0, 900, 0, 0, 0, 5}}
            << "vnesenia=500 viluchenia=1000";
        ZRec writeOff = payment(21, 900);
        writeOff.tax = 100;
        writeOff.count = 900;
        writeOff.sumdisc = 40;
        // Receipt 21 follows marker 20, so it is the period document: Oborot_A takes its 900 plus
        // receipt 22's 60 (960), beznal_3 its count 900; its tax 100, discount 40 and cancelled 50
        // line leave no figure.
        QTest::newRow("period document after its markers")
            << QVector<ZRec>{ZRec{19, TC_MOVING}, ZRec{20, TC_MOVING}, sale(21, 1, 900), sale(21, 1, 50, 0), writeOff,
                             sale(22, 1, 60), payment(22, 60)}
            << "cash=60 beznal_3=900 Oborot_A=960 count_cheks=2";
    }
    void zFigures()
    {
        QFETCH(QVector<ZRec>, records);
        QFETCH(QString, figures);
        // Lists only non-zero figures, in zvitRuleFigures order, so all three sources below are
        // judged by the same string.
        const auto shown = [](const std::function<qint64(ZvitColumn)> &value) {
            QStringList out;
            for (const ZvitColumn c : zvitRuleFigures())
                if (value(c) != 0)
                    out << QString("%1=%2").arg(QLatin1String(kZvitColumns[c].name)).arg(value(c));
            return out.join(' ');
        };

        // As the till adds them while it journals.
        ZvitFigures running;
        // Markers are gathered first, so a record is judged by markers anywhere in the shift.
        QSet<unsigned> markers;
        for (const ZRec &r : records)
            if (r.kind == TC_MOVING)
                markers << r.chek;
        for (const ZRec &r : records) {
            // One journal row, zeroed and indexed by ChekColumn, as the till fills it.
            qint64 v[CH_END] = {};
            v[CH_ZVIT] = 1;
            v[CH_CHEK] = r.chek;
            v[CH_TYPE] = r.kind;
            v[CH_ITEM] = r.item;
            v[CH_COUNT] = r.count;
            v[CH_SUMMA] = r.summa;
            v[CH_TAX] = r.tax;
            v[CH_DIS_BON_BEZ2] = r.disBonBez2;
            v[CH_SUMDISC] = r.sumdisc;
            v[CH_BONUS_PLUS] = r.bonusPlus;
            // The chek>0 test keeps receipt 0 from looking up the unsigned wrap of 0-1.
            running.add(v, r.chek > 0 && markers.contains(r.chek - 1));
        }
        QCOMPARE(shown([&](ZvitColumn c) { return running.value[c]; }), figures);

        // As the upload sums them over the journal, and as the shift row
        // takes the running sums.
        zuvtest::TestDatabase tdb;
        QVERIFY2(tdb.isOpen(), qPrintable(tdb.error()));
        // Creates the till's journal and shift tables and shift row 1, which the update fills
        // later.
        QVERIFY2(tdb.exec(createJournal(TillJournal) + ";\n" + createShifts(TillJournal)
                          + ";\nINSERT INTO fz_zvit(id_zzvit) VALUES (1)"),
                 qPrintable(tdb.error()));
        QStringList values;
        // Each record gets its own id_position in list order.
        int position = 0;
        for (const ZRec &r : records)
            values << QString("(1,%1,%2,%3,%4,%5,%6,%7,%8,%9,%10)")
                          .arg(r.chek).arg(position++).arg(int(r.kind)).arg(r.item).arg(r.count).arg(r.summa)
                          .arg(r.tax).arg(r.disBonBez2).arg(r.sumdisc).arg(r.bonusPlus);
        QVERIFY2(tdb.exec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_type,id_good_cln_slujb,count,summa,tax,"
                          "dis_bon_bez2,sumdisc,bonus_plus) VALUES " + values.join(',')),
                 qPrintable(tdb.error()));
        QMap<int, qint64> summed;
        for (const ZvitColumn c : zvitRuleFigures()) {
            QSqlQuery q(tdb.db());
            // SUM over no rows is NULL; IFNULL makes it 0 and the CAST gives an integer for
            // toLongLong.
            QVERIFY2(q.exec("SELECT CAST(IFNULL(SUM(" + zvitFigureSql(c) + "),0) AS SIGNED) FROM fcheks WHERE id_zvit=1")
                         && q.next(),
                     qPrintable(q.lastError().text()));
            summed[c] = q.value(0).toLongLong();
        }
        QCOMPARE(shown([&](ZvitColumn c) { return summed.value(c); }), figures);

        QVariantList binds;
        // update fills binds in placeholder order; an empty statement runs nothing, and the row
        // must then already show the figures.
        const QString update = running.update(&binds, 1);
        QSqlQuery u(tdb.db());
        QVERIFY(update.isEmpty() || u.prepare(update));
        for (const QVariant &b : binds)
            u.addBindValue(b);
        QVERIFY2(update.isEmpty() || u.exec(), qPrintable(u.lastError().text()));
        QSqlQuery row(tdb.db());
        QVERIFY(row.exec("SELECT * FROM fz_zvit WHERE id_zzvit=1") && row.next());
        QCOMPARE(shown([&](ZvitColumn c) { return row.value(kZvitColumns[c].name).toLongLong(); }), figures);
    }
};

QTEST_GUILESS_MAIN(TestJournalTables)
#include "test_journaltables.moc"
