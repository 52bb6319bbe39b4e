// Pure helpers of the list tabs, without a database: the EAN check digit,
// goods prices as typed and shown, the LIKE patterns, the permitted-group
// condition and the address check of the launch commands; the list model's
// rows kept in one array through column changes, sorting and refills.
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <QTime>
#include <QVariant>
#include <QVariantList>

#include "fixedpoint.h"
#include "qloadeduser.h"
#include "qtab.h"
#include "qtabmodel.h"
#include "tab_table/qtabfilterload.h"
#include "tab_table/qtabgoods.h"

class TestQTabPure : public QObject
{
    Q_OBJECT

    // Each row's cells as "a,b,c", its colour (background role) after a "|".
    static QStringList shown(const QTabModel &m)
    {
        QStringList rows;
        for (int r = 0; r < m.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m.columnCount(); ++c)
                cells << m.index(r, c).data().toString();
            const QVariant colour = m.index(r, 0).data(Qt::BackgroundRole);
            rows << cells.join(',') + (colour.isValid() ? "|" + colour.toString() : QString());
        }
        return rows;
    }

private slots:
    // One array holds every row's cells: a column added or removed between
    // others, a sort and a refill must each keep a row's cells and roles
    // together.
    void modelKeepsRowsTogether()
    {
        QTabModel m;
        m.insertColumns(0, 2);
        m.setRowCount(3);
        const char *const names[] = {"c", "a", "b"};
        for (int r = 0; r < 3; ++r) {
            m.setData(m.index(r, 0), names[r]);
            m.setData(m.index(r, 1), QString::number(r));
        }
        m.setData(m.index(1, 1), "red", Qt::BackgroundRole);
        QCOMPARE(shown(m), QStringList({"c,0", "a,1", "b,2"}));
        m.insertColumns(1, 1);
        m.setData(m.index(2, 1), "x");
        QCOMPARE(shown(m), QStringList({"c,,0", "a,,1", "b,x,2"}));
        QCOMPARE(m.index(1, 2).data(Qt::BackgroundRole).toString(), QString("red"));
        m.sort(0);
        QCOMPARE(shown(m), QStringList({"a,,1", "b,x,2", "c,,0"}));
        QCOMPARE(m.index(0, 2).data(Qt::BackgroundRole).toString(), QString("red"));
        m.removeColumns(0, 1);
        QCOMPARE(shown(m), QStringList({",1", "x,2", ",0"}));
        m.insertRows(1, 1);
        QCOMPARE(shown(m), QStringList({",1", ",", "x,2", ",0"}));
        m.removeRows(0, 2);
        QCOMPARE(shown(m), QStringList({"x,2", ",0"}));
        // A full load writes its columns and drops the rest and every other role.
        m.setData(m.index(0, 1), "blue", Qt::BackgroundRole);
        QVariant *values = m.refillRow(0, 1);
        QVERIFY(values);
        values[0] = "y";
        QCOMPARE(shown(m), QStringList({"y,", ",0"}));
        QVERIFY(!m.index(0, 1).data(Qt::BackgroundRole).isValid());
        QVERIFY(!m.refillRow(2, 1));
        m.sort(1, Qt::DescendingOrder);
        QCOMPARE(shown(m), QStringList({",0", "y,"}));
    }

    // A full load packs its texts: every kind of value reads back as it was
    // given (null and empty texts apart, numbers and dates as themselves),
    // rows a load does not reach keep theirs through two more loads, and
    // packed texts sort as the texts themselves do.
    void modelLoadKeepsValues()
    {
        const QVariantList given = {QString(), QString(""), QStringLiteral("Шпик №5"),
                                    QString::fromUtf8("\xF0\x9D\x84\x9E ключ"), QString(QChar(0xD800)) + "x",
                                    QString(40000, QChar(0x0416)), QVariant(7u),
                                    // Three bytes a character, either side of a one-byte length.
                                    QString(42, QChar(0x20AC)), QString(43, QChar(0x20AC)),
                                    QString("ab") + QChar(0xD83D), QString(QChar(0xDC00)) + "€",
                                    QDateTime(QDate(2026, 3, 1), QTime(8, 30)), QVariant()};
        QTabModel m;
        m.insertColumns(0, 3);
        m.setRowCount(int(given.size()) + 100);
        auto load = [&](int rows, const QString &tag) {
            m.startLoad();
            for (int r = 0; r < rows; ++r) {
                m.loadRow(r, 2);
                m.loadValue(r, 0, r < given.size() ? given[r] : QVariant(QString::number(r) + tag));
                m.loadValue(r, 1, r % 2 ? QStringLiteral("Так") : QStringLiteral("Ні")); // repeats: shared
            }
            m.finishLoad();
        };
        m.setData(m.index(0, 2), "gone on load");
        m.setData(m.index(0, 0), "red", Qt::BackgroundRole);
        load(m.rowCount(), "a");
        for (int r = 0; r < given.size(); ++r) {
            const QVariant v = m.index(r, 0).data();
            QCOMPARE(v.userType(), given[r].userType());
            QCOMPARE(v, given[r]);
            QCOMPARE(v.isNull(), given[r].isNull());
        }
        QCOMPARE(m.index(5, 1).data().toString(), QStringLiteral("Так"));
        QVERIFY(!m.index(0, 2).data().isValid());
        QVERIFY(!m.index(0, 0).data(Qt::BackgroundRole).isValid());
        // Rows 20 on are not reached by the next loads: theirs stay.
        load(20, "b");
        load(20, "c");
        QCOMPARE(m.index(19, 0).data().toString(), QStringLiteral("19c"));
        QCOMPARE(m.index(20, 0).data().toString(), QStringLiteral("20a"));
        QCOMPARE(m.index(m.rowCount() - 1, 1).data().toString(),
                 (m.rowCount() - 1) % 2 ? QStringLiteral("Так") : QStringLiteral("Ні"));

        // Sorted as QString compares: a character beyond U+FFFF before U+E000 on.
        const QStringList texts = {QString(QChar(0xE000)), QString::fromUtf8("\xF0\x9F\x98\x80"), "a", "", "я", "Я",
                                   "ab", QString(QChar(0xFFFD)) + "b", "10", "9"};
        QTabModel s;
        s.insertColumns(0, 1);
        s.setRowCount(int(texts.size()));
        s.startLoad();
        for (int r = 0; r < texts.size(); ++r) {
            s.loadRow(r, 1);
            s.loadValue(r, 0, texts[r]);
        }
        s.finishLoad();
        QStringList expected = texts;
        std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            s.sort(0, order);
            QStringList sorted;
            for (int r = 0; r < s.rowCount(); ++r)
                sorted << s.index(r, 0).data().toString();
            QCOMPARE(sorted, expected);
            std::reverse(expected.begin(), expected.end());
        }
    }

    // A packed text's length takes one byte below 128 bytes of UTF-8 and
    // two from 128 on: texts either side of that edge and of the longest
    // packed one (0x7EFF bytes) read back as given, after a second load too,
    // also where the text ends right at a 128 KB block's end (texts packed
    // before it in the rows above).
    void packedTextLengths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("before");
        for (const int bytes : {127, 128, 129, 255, 256, 0x7EFF, 0x7F00}) {
            QTest::newRow(qPrintable(QString("%1 ASCII").arg(bytes))) << QString(bytes, QLatin1Char('a')) << QStringList();
            // Two bytes a letter, and one more where the count is odd.
            QTest::newRow(qPrintable(QString("%1 bytes of Cyrillic").arg(bytes)))
                << QString(bytes / 2, QChar(0x0416)) + QString(bytes % 2, QLatin1Char('a')) << QStringList();
        }
        // 44 characters: past the one-pass short form, 128 bytes all the same.
        QTest::newRow("128 bytes of euro signs and ASCII") << QString(42, QChar(0x20AC)) + "ab" << QStringList();
        QTest::newRow("128 bytes with a pair beyond U+FFFF")
            << QString::fromUtf8("\xF0\x9F\x8E\x82") + QString(62, QChar(0x0416)) << QStringList();
        // From place 1, 4 x (2 + 32000) + (2 + 2932) bytes leave 129 of the
        // block: one byte short of a 128-byte text with its two-byte length.
        QStringList fill;
        for (const char c : {'b', 'c', 'd', 'e'})
            fill << QString(32000, QLatin1Char(c));
        fill << QString(2932, QLatin1Char('f'));
        QTest::newRow("128 bytes at a block's end") << QString(128, QLatin1Char('a')) << fill;
        fill.last().chop(1);
        QTest::newRow("128 bytes one byte past a block's end") << QString(128, QLatin1Char('a')) << fill;
    }
    void packedTextLengths()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, before);
        const int rows = int(before.size()) + 2;
        QTabModel m;
        m.insertColumns(0, 1);
        m.setRowCount(rows);
        m.startLoad();
        for (int r = 0; r < rows; ++r) {
            m.loadRow(r, 1);
            m.loadValue(r, 0, r < before.size() ? before[r] : r == rows - 2 ? text : QString("after"));
        }
        m.finishLoad();
        for (int r = 0; r < before.size(); ++r)
            QCOMPARE(m.index(r, 0).data().toString(), before[r]);
        QCOMPARE(m.index(rows - 2, 0).data().toString(), text);
        QCOMPARE(m.index(rows - 1, 0).data().toString(), QString("after"));
        // Only the last row is reached by the next load: the others' texts
        // are packed again.
        m.startLoad();
        m.loadRow(rows - 1, 1);
        m.loadValue(rows - 1, 0, QString("again"));
        m.finishLoad();
        QCOMPARE(m.index(rows - 2, 0).data().toString(), text);
        QCOMPARE(m.index(rows - 1, 0).data().toString(), QString("again"));
    }

    void ean_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("length");
        QTest::addColumn<char>("digit");
        QTest::newRow("EAN-13") << "400638133393" << 12 << '1';
        QTest::newRow("EAN-13 with check digit present") << "4006381333931" << 12 << '1';
        QTest::newRow("EAN-13 second") << "590123412345" << 12 << '7';
        QTest::newRow("EAN-13 sum multiple of 10") << "000000000000" << 12 << '0';
        QTest::newRow("EAN-8") << "7351353" << 7 << '7';
        QTest::newRow("EAN-8 second") << "9638507" << 7 << '4';
        QTest::newRow("letter counts 0") << "40063813339A" << 12 << QTab::CSEAN13("400638133390", 12);
        QTest::newRow("short code padded with 0") << "4006" << 12 << QTab::CSEAN13("400600000000", 12);
        QTest::newRow("zero length") << "400638133393" << 0 << '0';
        QTest::newRow("negative length") << "400638133393" << -3 << '0';
        QTest::newRow("length 1, weight 3") << "3" << 1 << '1';
        QTest::newRow("empty code") << "" << 12 << '0';
    }
    void ean()
    {
        QFETCH(QString, code);
        QFETCH(int, length);
        QFETCH(char, digit);
        QCOMPARE(QTab::CSEAN13(code, length), digit);
    }

    // The goods card reads any one character between hryvnias and kopecks
    // as the point, as its price validators admit; the rest is the shared
    // reading of amounts.
    void goodsPrice_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qlonglong>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("point") << "19.99" << true << 1999LL << "19.99";
        QTest::newRow("comma") << "12,5" << true << 1250LL << "12.50";
        QTest::newRow("other separator") << "12x5" << true << 1250LL << "12.50";
        QTest::newRow("normalised, no decimals") << "1250." << true << 125000LL << "1250.00";
        QTest::newRow("empty") << "" << true << 0LL << "0.00";
        QTest::newRow("half kopeck up") << "1.005" << true << 101LL << "1.01";
        QTest::newRow("negative refused, never +50") << "-5" << false << 0LL << "0.00";
        QTest::newRow("past the column") << "42949672.96" << false << 0LL << "0.00";
        QTest::newRow("two separators") << "1x2x3" << false << 0LL << "0.00";
    }
    void goodsPrice()
    {
        QFETCH(QString, typed);
        QFETCH(bool, ok);
        QFETCH(qlonglong, value);
        QFETCH(QString, shown);
        bool parsed = !ok;
        QCOMPARE(qlonglong(Fixed::typedPrice(typed, &parsed)), value);
        QCOMPARE(parsed, ok);
        QCOMPARE(Fixed::money(value), shown);
    }

    void likePatterns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::addColumn<QString>("wildcards");
        QTest::newRow("plain") << "Київ" << "%Київ%" << "%Київ%";
        QTest::newRow("percent") << "50%" << "%50\\%%" << "%50%%";
        QTest::newRow("underscore") << "a_b" << "%a\\_b%" << "%a_b%";
        QTest::newRow("backslash") << "a\\b" << "%a\\\\b%" << "%a\\\\b%";
        QTest::newRow("quote") << "O'Neil" << "%O'Neil%" << "%O'Neil%";
    }
    void likePatterns()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QFETCH(QString, wildcards);
        QCOMPARE(QTab::likeContains(text), literal);
        QCOMPARE(QTab::likeWithWildcards(text), wildcards);
    }

    // Only numbers reach the condition; nothing permitted matches nothing.
    void permittedGroups_data()
    {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<bool>("withDefault");
        QTest::addColumn<QString>("condition");
        QTest::newRow("two") << QStringList{"2", "5"} << true << " ( g=5 OR g=2 )";
        QTest::newRow("without the default group") << QStringList{"2"} << false << " ( g=2 ) AND g<>1";
        QTest::newRow("not a number dropped") << QStringList{"2 OR 1=1", " 3 "} << true << " ( g=3 )";
        QTest::newRow("none") << QStringList{} << true << " g=''";
    }
    void permittedGroups()
    {
        QFETCH(QStringList, groups);
        QFETCH(bool, withDefault);
        QFETCH(QString, condition);
        QLoadedUser user(nullptr, nullptr);
        user.lstGroup = groups;
        QCOMPARE(QTab::GetStrLstGroupFromPermis(&user, "g", withDefault), condition);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("plain") << "10.0.1.11" << true << "10.0.1.11";
        QTest::newRow("leading zeros") << "010.000.001.011" << true << "10.0.1.11";
        QTest::newRow("octet too big") << "10.0.1.256" << false << "";
        QTest::newRow("three parts") << "10.0.1" << false << "";
        QTest::newRow("a mask's dots") << "..." << false << "";
        QTest::newRow("a sign") << "10.0.1.+1" << false << "";
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, canonical);
        QString got;
        QCOMPARE(zuvtab::parseIPv4(text, &got), ok);
        QCOMPARE(got, canonical);
    }
};

QTEST_MAIN(TestQTabPure)
#include "test_qtab_pure.moc"
