// The goods card against a real server: adding with and without a code,
// the one-transaction save (nothing left behind by a failure), prices in
// kopecks, barcode check digits, the in-store barcode, the sale rules, the
// view-only refusal and editing that keeps each price row's group and shop.
#include "modal.h"
#include "goodstest.h"

using namespace goodstest;

namespace {

// Check digit by the GS1 rule, weights 3 and 1 counted from the right.
QString withCheckDigit(const QString &digits)
{
    // The sum runs from the rightmost digit, weighing it by 3, the next by 1, and so on. For
    // "9638507" the terms are 7·3, 0, 5·3, 8, 3·3, 6 and 9·3, so the sum is 86 and the check digit
    // is (10 − 6) % 10 = 4, giving "96385074". That is the EAN-8 code the edit test stores.
    int sum = 0;
    for (int i = 0; i < digits.size(); ++i) {
        const int d = digits.at(digits.size() - 1 - i).digitValue();
        sum += (i % 2 == 0) ? 3 * d : d;
    }
    // The outer % 10 turns a sum that is already a multiple of 10 into digit 0 rather than 10. For
    // "482000000500" the sum is 45, so the result is "4820000005005", the barcode the rollback
    // test expects in its message.
    return digits + QString::number((10 - sum % 10) % 10);
}

} // namespace

// Each test function gets a fresh database from init() and loses it in cleanup(). Cards are built
// over that database and driven through their widgets and slots. Results are checked in two
// places: the rows on the server and the messages the sink recorded.
class TestGoodsCard : public QObject
{
    Q_OBJECT

    std::unique_ptr<GoodsDb> g;
    // init() never resets this counter, so it keeps rising across every test function of the run.
    // Because it is incremented before use, the first generated barcode is the check-digit form of
    // "482000000101".
    int m_nextCode = 100;

    // A valid card for a new item: name (and short name from it), one barcode.
    void fillNew(const Card &c, const QString &name, const QString &code = QString())
    {
        // Leaving the name field fills the short name from it, as shortName() shows. That is why
        // the focus-out follows the text.
        c.le("le_name")->setText(name);
        focusOut(c.le("le_name"));
        // An empty code, and also "0" as addTakesNextIdOrTypedCode shows, lets the database choose
        // the id.
        c.le("le_cod")->setText(code);
        // Padding the counter to 9 digits after "482" gives 12 digits, and withCheckDigit adds a
        // 13th. Each call therefore adds a distinct, valid EAN-13 barcode at row 0.
        c.addBarcode(withCheckDigit("482" + QString::number(++m_nextCode).rightJustified(9, '0')));
    }
    void insertGoods(int id, const QString &name, int rule = 1, int group = 1)
    {
        // Writes the row straight to the server, without the card and without any barcode. Items
        // inserted this way and later edited through a card need a barcode added first, or the
        // save is refused.
        QVERIFY(g->exec(QString("INSERT INTO goods(id,name,name_short,price,type,group_g,tax,id_rules_goods,block) "
                                "VALUES(%1,'%2','%2',100,1,%3,1,%4,0)")
                            .arg(id).arg(name).arg(group).arg(rule)));
    }

private slots:
    void init()
    {
        g.reset(new GoodsDb);
        // setUp reports failure as text. An empty string means the schema and its fixed rows are
        // in place.
        const QString err = g->setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }
    void cleanup() { g.reset(); }

    void addTakesNextIdOrTypedCode()
    {
        // With id 41 already taken, a card saved without a code is expected to get 42.
        insertGoods(41, "Старий");
        {
            Card c(*g);
            QCOMPARE(c.dlg->windowTitle(), QString("Додавання нового запису"));
            fillNew(c, "Хліб");
            QVERIFY2(c.save(), qPrintable(g->sink.texts().join('\n')));
            // The card writes the new id back into the QString it was given, so c.id holds it
            // after the save.
            QCOMPARE(c.id, QString("42"));
        }
        {
            Card c(*g);
            // The typed code "0000000777" is stored as id 777, with the leading zeros gone.
            fillNew(c, "Молоко", "0000000777");
            QVERIFY(c.save());
            QCOMPARE(c.id, QString("777"));
        }
        {
            // A code of 0 is no code: the database chooses.
            Card c(*g);
            fillNew(c, "Кефір", "0");
            // Overwrites the barcode that fillNew generated in row 0 with a fixed one.
            c.barcode(0)->setText(withCheckDigit("482000000099"));
            QVERIFY(c.save());
            // The database picks 778 here, the value after the 777 stored just before.
            QCOMPARE(c.id, QString("778"));
        }
        // The defaults of a new card, stored by their ids.
        QCOMPARE(g->rows("SELECT id,name,name_short,price,type,group_g,tax,paym_bonus,bonus_disk,"
                         "id_rules_goods,block FROM goods WHERE id IN (42,777) ORDER BY id"),
                 QStringList({"42|Хліб|Хліб|0|1|1|5|1|0|1|0", "777|Молоко|Молоко|0|1|1|5|1|0|1|0"}));
        // Only the barcode that fillNew added is stored for item 777.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM dk_shc WHERE id_goods=777").toInt(), 1);
        QVERIFY(g->sink.texts(QMessEvent::MSG_CRITICAL).isEmpty());
    }

    void duplicateCodeLeavesNothing()
    {
        // Code 500 is already taken, so the card below has to fail on inserting its goods row.
        insertGoods(500, "Наявний");
        QVERIFY(g->exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(500,'4820000005001')"));
        Card c(*g);
        fillNew(c, "Дублікат", "500");
        c.addPrice("9.99", 0);
        // Besides the barcode, the card holds a price row, so a partial write would show up in
        // prices or dk_shc.
        QVERIFY(!c.save());
        QVERIFY(c.id.isEmpty());
        const QStringList warnings = g->sink.texts(QMessEvent::MSG_WARNING);
        QCOMPARE(warnings.size(), 1);
        // The duplicate code comes back as one MSG_WARNING that names the field and the value. The
        // clash in twoPriceLinesOfOneDay comes back as MSG_CRITICAL instead.
        QCOMPARE(warnings.first(), QString("Помилка запиту:\nПоле «Код товару»: значення «500» уже має інший товар. Зміни не записано."));
        QCOMPARE(g->rows("SELECT name FROM goods WHERE id=500"), QStringList({"Наявний"}));
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM prices").toInt(), 0);
        // Only the barcode inserted above remains: the card's own barcode was not written.
        QCOMPARE(g->rows("SELECT id_goods,shtrihcod FROM dk_shc"), QStringList({"500|4820000005001"}));
    }

    // Two price lines of one day, group and shop in a new card: told as
    // what clashed, never as a goods item that is already there; nothing
    // of the card stays.
    void twoPriceLinesOfOneDay()
    {
        Card c(*g);
        fillNew(c, "Новий", "600");
        // Both rows take the same day, and addPrice leaves group and shop at their defaults. The
        // two rows therefore clash on all three keys.
        c.addPrice("5.00", 1);
        c.addPrice("6.00", 1);
        QVERIFY(!c.save());
        QVERIFY(c.id.isEmpty());
        QCOMPARE(g->sink.texts(QMessEvent::MSG_CRITICAL),
                 QStringList{"Помилка запиту:\nЦіни товару: два рядки мають однакові «День», «Група» і «Магазин». "
                             "Залиште один із них. Зміни не записано."});
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM goods WHERE id=600").toInt(), 0);
    }

    // A later statement fails: the goods row goes too, and the card adds anew.
    void failedListRollsBackToAddMode()
    {
        insertGoods(500, "Наявний");
        const QString taken = withCheckDigit("482000000500");
        QVERIFY(g->exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(500,'" + taken + "')"));
        Card c(*g);
        // No code is typed, so the goods row itself can be inserted. The failure comes later, from
        // the barcode.
        c.le("le_name")->setText("Новий");
        c.addPrice("5.00", 1);
        // This barcode is already stored for item 500, so the barcode insert fails after the goods
        // row was written.
        c.addBarcode(taken);
        QVERIFY(!c.save());
        QVERIFY2(c.id.isEmpty(), qPrintable(c.id));
        const QStringList critical = g->sink.texts(QMessEvent::MSG_CRITICAL);
        QCOMPARE(critical.size(), 1);
        QCOMPARE(critical.first(),
                 QString("Помилка запиту:\nПоле «Штрихкоди»: значення «4820000005005» уже має інший товар. Зміни не записано."));
        // Only item 500 remains, so the goods row inserted before the failure was undone with the
        // rest.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM goods").toInt(), 1);
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM prices").toInt(), 0);

        // The same card, given a free barcode, saves again. Because its id was left empty, it
        // inserts a new item rather than updating one.
        c.barcode(0)->setText(withCheckDigit("482000000501"));
        QVERIFY(c.save());
        QCOMPARE(c.id, g->scalar("SELECT id FROM goods WHERE name='Новий'").toString());
        // "5.00" is stored as 500 kopecks, and the day chosen in the price row is stored as
        // priority 1.
        QCOMPARE(g->rows("SELECT id_goods,price,priority FROM prices"), QStringList({c.id + "|500|1"}));
    }

    void pricesInKopecks_data()
    {
        QTest::addColumn<QString>("typed");
        // The shown text follows from the cases below. A comma or '/' becomes '.', a whole number
        // gets a trailing '.', and empty input shows as "." and is stored as 0.
        QTest::addColumn<QString>("shown");   // base field after leaving it
        QTest::addColumn<qlonglong>("kopecks");
        QTest::newRow("19.99") << "19.99" << "19.99" << 1999LL;
        QTest::newRow("comma") << "12,5" << "12.5" << 1250LL;
        QTest::newRow("empty") << "" << "." << 0LL;
        QTest::newRow("whole") << "1250" << "1250." << 125000LL;
        QTest::newRow("six digits") << "999999.99" << "999999.99" << 99999999LL;
        QTest::newRow("one kopeck digit") << "0.05" << "0.05" << 5LL;
        // "7/3" is read as 7.30, so 730 kopecks are stored.
        QTest::newRow("other separator") << "7/3" << "7.3" << 730LL;
    }
    void pricesInKopecks()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(qlonglong, kopecks);
        Card c(*g);
        fillNew(c, "Товар");
        // The base field and the price row get the same typed text. The row's text is not
        // reformatted by a focus-out, yet both must give the same kopecks.
        c.le("le_price")->setText(typed);
        focusOut(c.le("le_price"));
        QCOMPARE(c.le("le_price")->text(), shown);
        c.addPrice(typed, 3);
        QVERIFY2(c.save(), qPrintable(g->sink.texts().join('\n')));
        // c.id is spliced into the SQL as text. It is only ever an id the card itself wrote back
        // after a save.
        QCOMPARE(g->scalar("SELECT price FROM goods WHERE id=" + c.id).toLongLong(), kopecks);
        // Day 3 of the default shop group, every shop of it.
        QCOMPARE(g->rows("SELECT price,priority,id_group,id_shop FROM prices WHERE id_goods=" + c.id),
                 QStringList({QString("%1|3|1|0").arg(kopecks)}));
    }

    void barcodeCompletion_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("marked");
        // Both expected codes come from withCheckDigit. For "9638507" that is "96385074", as
        // traced at its sum.
        const QString ean13 = withCheckDigit("400638133393");
        const QString ean8 = withCheckDigit("9638507");
        QTest::newRow("12 digits") << "400638133393" << ean13 << false;
        QTest::newRow("13, right digit") << ean13 << ean13 << false;
        // Adding 1 modulo 10 always gives a digit other than the correct one. The card has to
        // replace it with the right check digit.
        QTest::newRow("13, wrong digit") << ean13.left(12) + QString::number((ean13.right(1).toInt() + 1) % 10) << ean13 << false;
        QTest::newRow("7 digits") << "9638507" << ean8 << false;
        QTest::newRow("8, wrong digit") << ean8.left(7) + QString::number((ean8.right(1).toInt() + 3) % 10) << ean8 << false;
        // The leading zeros must survive completion and storage, which is why the codes are kept
        // as text.
        QTest::newRow("leading zeros") << "001234567890" << withCheckDigit("001234567890") << false;
        // Lengths of 6, 9 and 11 are neither completed nor cut. They stay as typed, get the red
        // marking, and block the save.
        QTest::newRow("6 digits") << "123456" << "123456" << true;
        QTest::newRow("9 digits") << "123456789" << "123456789" << true;
        QTest::newRow("11 digits") << "12345678901" << "12345678901" << true;
    }
    void barcodeCompletion()
    {
        QFETCH(QString, typed);
        QFETCH(QString, result);
        QFETCH(bool, marked);
        Card c(*g);
        c.le("le_name")->setText("Товар");
        c.addBarcode(typed);
        // Completion happens when the barcode editor loses focus, not while text is typed.
        focusOut(c.barcode(0));
        QCOMPARE(c.barcode(0)->text(), result);
        // The red marking is read from the editor's style sheet by its colour.
        QCOMPARE(c.barcode(0)->styleSheet().contains("#FF3333"), marked);

        const bool saved = c.save();
        // The save succeeds exactly when the barcode was not marked.
        QCOMPARE(saved, !marked);
        if (marked) {
            QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING),
                     QStringList({"штрих код повинен місти 8 або 13 цифр"}));
            QCOMPARE(g->scalar("SELECT COUNT(*) FROM goods").toInt(), 0);
            return;
        }
        // Stored as text, leading zeros kept, and shown again the same.
        QCOMPARE(g->rows("SELECT shtrihcod FROM dk_shc WHERE id_goods=" + c.id), QStringList({result}));
        // Reopening the saved item checks that the stored text loads back unchanged.
        Card again(*g, c.id);
        QCOMPARE(again.barcodeTexts(), QStringList({result}));
    }

    // Any barcode of the list that is neither 8 nor 13 long refuses the save.
    void saveChecks()
    {
        // The checks run in order: name first, then at least one barcode, then barcode lengths.
        // The sink is cleared between steps so each step sees only its own warning.
        Card c(*g);
        QVERIFY(!c.save());
        QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING), QStringList({"Назва товару не може бути пустою"}));
        g->sink.clear();
        c.le("le_name")->setText("Товар");
        QVERIFY(!c.save());
        QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING), QStringList({"Товар повинен мати хоча б один штрихкод!"}));
        g->sink.clear();
        c.addBarcode(withCheckDigit("482000000001"));
        // Without a focus-out the 12-digit code is not completed, so the length check refuses it.
        c.addBarcode("482000000002"); // 12 digits, left without completion
        // addBarcode inserts at row 0. After these three calls, row 1 holds the 12-digit code that
        // is removed below.
        c.addBarcode(withCheckDigit("4820003"));
        QVERIFY(!c.save());
        QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING), QStringList({"штрих код повинен місти 8 або 13 цифр"}));
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM goods").toInt(), 0);
        c.barcodes()->setCurrentCell(1, 0);
        c.dlg->delshc();
        // Removing the current row 1 leaves the two valid codes, and the save then writes both.
        QCOMPARE(c.barcodes()->rowCount(), 2);
        QVERIFY(c.save());
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM dk_shc").toInt(), 2);
    }

    void inStoreBarcodeFromCode()
    {
        Card c(*g);
        c.le("le_cod")->setText("123");
        focusOut(c.le("le_cod"));
        // The expected code is withCheckDigit("200000000123"): the typed code padded to 12 digits
        // behind a leading 2, plus a check digit. Its sum of 16 gives the final digit 4.
        QCOMPARE(c.barcodeTexts(), QStringList({"2000000001234"}));
        // Only while the list is empty.
        c.le("le_cod")->setText("124");
        focusOut(c.le("le_cod"));
        QCOMPARE(c.barcodeTexts(), QStringList({"2000000001234"}));

        Card other(*g);
        other.addBarcode(withCheckDigit("482000000007"));
        other.le("le_cod")->setText("55");
        focusOut(other.le("le_cod"));
        // A list that already holds a barcode is left as it is when a code is entered.
        QCOMPARE(other.barcodeTexts(), QStringList({withCheckDigit("482000000007")}));
    }

    void shortName()
    {
        Card c(*g);
        const QString name = QString(40, QChar(0x0416)); // 40 × "Ж"
        c.le("le_name")->setText(name);
        focusOut(c.le("le_name"));
        // Forty two-byte letters are cut to 32 characters, and the result is still marked red.
        QCOMPARE(c.le("le_shortname")->text(), name.left(32));
        QVERIFY(c.le("le_shortname")->styleSheet().contains("#FF3333"));
        c.le("le_shortname")->setText(QString(22, 'a'));
        // The marking follows the text as it changes: 22 'a' characters clear it and 23 set it
        // again.
        QVERIFY(c.le("le_shortname")->styleSheet().isEmpty());
        c.le("le_shortname")->setText(QString(23, 'a'));
        QVERIFY(c.le("le_shortname")->styleSheet().contains("#FF3333"));
        // A typed short name is kept when the name is left again.
        focusOut(c.le("le_name"));
        QCOMPARE(c.le("le_shortname")->text(), QString(23, 'a'));

        // The cut never splits a character outside the basic plane.
        c.le("le_shortname")->clear();
        // The emoji is a surrogate pair at positions 31 and 32. A cut at 32 characters would split
        // it, so the expected short name stops before it, at 31 characters.
        c.le("le_name")->setText(QString(31, 'x') + QString::fromUtf8("🍞 хліб"));
        focusOut(c.le("le_name"));
        QCOMPARE(c.le("le_shortname")->text(), QString(31, 'x'));
    }

    void ruleSettings()
    {
        Card c(*g);
        c.choose("cb_paym_bonus", "Так");
        c.choose("cb_bonus_plus_disc", "Так");
        c.choose("cb_rules", "Списання");
        // Choosing "Так" before the rule has no lasting effect. The "Списання" rule forces both
        // bonus choices back to "Ні" and disables them, while the type box stays enabled.
        QCOMPARE(c.cb("cb_paym_bonus")->currentText(), QString("Ні"));
        QCOMPARE(c.cb("cb_bonus_plus_disc")->currentText(), QString("Ні"));
        QVERIFY(!c.cb("cb_paym_bonus")->isEnabled());
        QVERIFY(!c.cb("cb_bonus_plus_disc")->isEnabled());
        QVERIFY(c.cb("cb_type")->isEnabled());
        c.choose("cb_rules", "Без правил");
        QVERIFY(c.cb("cb_paym_bonus")->isEnabled());
        QVERIFY(c.cb("cb_bonus_plus_disc")->isEnabled());
        // Going back to "Без правил" enables the boxes again but keeps the forced "Ні".
        QCOMPARE(c.cb("cb_paym_bonus")->currentText(), QString("Ні"));

        c.choose("cb_rules", "С.Ваговий");
        // "С.Ваговий" fixes the type to "Ваговий" and locks the type box until the rule changes
        // again.
        QCOMPARE(c.cb("cb_type")->currentText(), QString("Ваговий"));
        QVERIFY(!c.cb("cb_type")->isEnabled());
        c.choose("cb_rules", "Без правил");
        QVERIFY(c.cb("cb_type")->isEnabled());

        // Saved as chosen: rule 4 with both bonus choices off.
        fillNew(c, "Списання");
        c.choose("cb_rules", "Списання");
        QVERIFY(c.save());
        QCOMPARE(g->rows("SELECT id_rules_goods,paym_bonus,bonus_disk FROM goods WHERE id=" + c.id),
                 QStringList({"4|0|0"}));
    }

    void onePerGroup_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<QString>("ruleName");
        QTest::newRow("weighed") << 2 << "С.Ваговий";
        QTest::newRow("weighed lux") << 3 << "С.Ваговий Люкс";
    }
    void onePerGroup()
    {
        QFETCH(int, rule);
        QFETCH(QString, ruleName);
        // Groups 2 and 3 give a group that already holds an item of the rule (2, with item 12) and
        // one that holds none (3).
        QVERIFY(g->exec("INSERT INTO group_goods(id,name) VALUES(2,'Овочі'),(3,'Фрукти')"));
        insertGoods(10, "Ваговий 1", rule, 1);
        insertGoods(11, "Звичайний", 1, 1);
        insertGoods(12, "Ваговий овоч", rule, 2);

        // A second item of the rule in the group: refused when added...
        Card add(*g);
        fillNew(add, "Ваговий 2");
        add.choose("cb_rules", ruleName);
        QVERIFY(!add.save());
        // The text has two spaces after the group name, and the comparison needs them exactly.
        const QString refusal = "В групі default  вже є товар № 10 з правилом " + ruleName
                                + ".\nЗгідно даного правила, в одній групі може бути тільки один товар з таким правилом";
        QCOMPARE(g->sink.texts(QMessEvent::MSG_CRITICAL), QStringList({refusal}));
        // The refusal leaves only the three items inserted above.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM goods").toInt(), 3);
        // ...in any group that has one...
        g->sink.clear();
        add.choose("cb_group", "Овочі");
        QVERIFY(!add.save());
        // In group 2 the conflicting item named in the message is 12, not 10.
        QVERIFY(g->sink.texts(QMessEvent::MSG_CRITICAL).first().contains("товар № 12"));
        // ...but a group without one takes it.
        add.choose("cb_group", "Фрукти");
        QVERIFY(add.save());
        QCOMPARE(g->scalar("SELECT id_rules_goods FROM goods WHERE group_g=3").toInt(), rule);

        // ...and when edited into that group or rule.
        g->sink.clear();
        Card edit(*g, "11");
        // Item 11 was inserted without a barcode, and a save needs at least one. Adding one here
        // lets the rule check be the only refusal.
        edit.addBarcode(withCheckDigit("482000000011"));
        edit.choose("cb_rules", ruleName);
        QVERIFY(!edit.save());
        QCOMPARE(g->sink.texts(QMessEvent::MSG_CRITICAL).size(), 1);
        // The refused edit leaves item 11 on rule 1.
        QCOMPARE(g->scalar("SELECT id_rules_goods FROM goods WHERE id=11").toInt(), 1);

        // The one item of the rule may be edited.
        Card own(*g, "10");
        own.addBarcode(withCheckDigit("482000000010"));
        own.le("le_name")->setText("Ваговий перший");
        QVERIFY2(own.save(), qPrintable(g->sink.texts().join('\n')));
        QCOMPARE(g->scalar("SELECT name FROM goods WHERE id=10").toString(), QString("Ваговий перший"));
    }

    void viewOnlyCannotSave_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("view only") << int(PL_VIEW_ONLY);
        QTest::newRow("forbidden") << int(PL_FORBIDDEN);
    }
    void viewOnlyCannotSave()
    {
        QFETCH(int, level);
        insertGoods(7, "Хліб");
        QVERIFY(g->exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(7,'4820000000076')"));
        // This user sits apart from the database's own user, so only the goods level set on the
        // next line differs.
        QLoadedUser viewer(nullptr, nullptr);
        viewer.permis[PERM_TAB_GOODS] = qint16(level);
        Card c(*g, "7", &viewer);
        // The card opens and shows the item...
        QCOMPARE(c.le("le_name")->text(), QString("Хліб"));
        QCOMPARE(c.barcodeTexts(), QStringList({"4820000000076"}));
        // The change is made so that a refused save can be told apart from a save that wrote
        // nothing new.
        c.le("le_name")->setText("Змінено");
        // ...and refuses to save it.
        QVERIFY(!c.save());
        QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING), QStringList({"У доступі відмовлено!"}));
        QCOMPARE(g->scalar("SELECT name FROM goods WHERE id=7").toString(), QString("Хліб"));

        // A new card under the same user is refused too, so the count stays at the one item
        // inserted above.
        Card add(*g, QString(), &viewer);
        fillNew(add, "Новий");
        QVERIFY(!add.save());
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM goods").toInt(), 1);
    }

    void editLoadsAndRewrites()
    {
        QVERIFY(g->exec("INSERT INTO group_goods(id,name) VALUES(2,'Молочні')"));
        QVERIFY(g->exec("INSERT INTO goods(id,name,name_short,price,type,group_g,tax,paym_bonus,bonus_disk,"
                        "id_rules_goods,block) VALUES(9,'Сир твердий','Сир',12345,0,2,2,0,1,1,1)"));
        // Both codes are valid as stored ("96385074" is the 8-digit form traced at
        // withCheckDigit), so the unchanged save below passes the barcode checks.
        QVERIFY(g->exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(9,'0012345678905'),(9,'96385074')"));
        QVERIFY(g->exec("INSERT INTO prices(id_goods,id_shop,id_group,priority,price) VALUES(9,0,1,1,100),(9,0,1,2,200),(9,0,1,3,300)"));

        Card c(*g, "9");
        QCOMPARE(c.dlg->windowTitle(), QString("Редагування запису №9"));
        QCOMPARE(c.le("le_cod")->text(), QString("9"));
        // The code field shows the id and is disabled, so the id cannot change while editing.
        QVERIFY(!c.le("le_cod")->isEnabled());
        QCOMPARE(c.le("le_name")->text(), QString("Сир твердий"));
        QCOMPARE(c.le("le_shortname")->text(), QString("Сир"));
        // 12345 kopecks are shown as "123.45".
        QCOMPARE(c.le("le_price")->text(), QString("123.45"));
        QCOMPARE(c.cb("cb_type")->currentText(), QString("Ваговий"));
        QCOMPARE(c.cb("cb_group")->currentText(), QString("Молочні"));
        QCOMPARE(c.cb("cb_tax")->currentText(), QString("ПДВ Б"));
        QCOMPARE(c.cb("cb_paym_bonus")->currentText(), QString("Ні"));
        QCOMPARE(c.cb("cb_bonus_plus_disc")->currentText(), QString("Так"));
        QCOMPARE(c.cb("cb_block")->currentText(), QString("Так"));
        QCOMPARE(c.barcodeTexts().size(), 2);
        QVERIFY(c.barcodeTexts().contains("0012345678905"));
        // Rows arrive in key order and each goes to the top.
        QCOMPARE(c.prices()->rowCount(), 3);
        // The rows were inserted for days 1, 2 and 3, and each loaded row goes to the top. Row 0
        // therefore holds day 3 with 300 kopecks, shown as "3.00".
        QCOMPARE(c.priceEdit(0)->text(), QString("3.00"));
        QCOMPARE(c.dayBox(0)->value(), 3);
        QCOMPARE(c.dayBox(2)->value(), 1);

        // Saving unchanged right away: the row is found even if nothing changed.
        QVERIFY2(c.save(), qPrintable(g->sink.texts().join('\n')));
        // The unchanged save rewrites the three rows with the same days and prices.
        QCOMPARE(g->rows("SELECT priority,price FROM prices WHERE id_goods=9 ORDER BY priority"),
                 QStringList({"1|100", "2|200", "3|300"}));

        Card again(*g, "9");
        again.le("le_name")->setText("Сир м'який");
        for (int i = 0; i < 3; ++i) {
            // After each delete the next row moves up, so row 0 is removed three times until the
            // list is empty.
            again.prices()->setCurrentCell(0, 0);
            again.dlg->delprice();
        }
        again.barcodes()->setCurrentCell(0, 0);
        // Deleting one of the two barcodes leaves one, which satisfies the one-barcode check for
        // the save.
        again.dlg->delshc();
        QVERIFY(again.save());
        QCOMPARE(g->scalar("SELECT name FROM goods WHERE id=9").toString(), QString("Сир м'який"));
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM prices WHERE id_goods=9").toInt(), 0);
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM dk_shc WHERE id_goods=9").toInt(), 1);
    }

    // A save writes every loaded price row back to its own group and shop.
    void editKeepsPriceRowsShops()
    {
        QVERIFY(g->exec("INSERT INTO group_shop(id,name) VALUES(2,'Північ')"));
        // The shops joined to group 2 let the loaded rows carry groups and shops other than the
        // defaults.
        QVERIFY(g->exec("INSERT INTO shops(id,address,name,group_shop) VALUES(7,'вул. Мира, 1','М7',2),(8,NULL,'М8',2)"));
        insertGoods(3, "Чай");
        QVERIFY(g->exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(3,'4820000000038')"));
        QVERIFY(g->exec("INSERT INTO prices(id_goods,id_shop,id_group,priority,price) VALUES"
                        "(3,0,1,0,1000),(3,7,2,0,1100),(3,8,2,1,1200),(3,99,2,2,1300),(3,0,2,3,1400)"));
        const QStringList before = g->rows("SELECT id_shop,id_group,priority,price FROM prices ORDER BY price");

        Card c(*g, "3");
        QCOMPARE(c.prices()->rowCount(), 5);
        c.le("le_name")->setText("Чай зелений");
        QVERIFY2(c.save(), qPrintable(g->sink.texts().join('\n')));
        // A save that only renames the item must leave every price row's shop, group, day and
        // price as it was.
        QCOMPARE(g->rows("SELECT id_shop,id_group,priority,price FROM prices ORDER BY price"), before);

        // A new row belongs to the default group and every shop.
        Card more(*g, "3");
        more.dlg->addprice();
        QCOMPARE(more.groupBox(0)->currentText(), QString("default"));
        QVERIFY(!more.groupBox(0)->isEnabled());
        // A new row is fixed to the "default" group and cannot be moved to another group or shop.
        QVERIFY(!more.shopBox(0)->isEnabled());
        more.priceEdit(0)->setText("9.00");
        more.dayBox(0)->setValue(5);
        QVERIFY(more.save());
        QCOMPARE(g->rows("SELECT id_shop,id_group,priority,price FROM prices ORDER BY price"),
                 QStringList({"0|1|5|900"}) + before);
    }

    void missingItem()
    {
        // Opening an id without a row shows nothing.
        {
            Card c(*g, "404");
            // For an id without a row, exec returns 0 at once, with the warning recorded.
            QCOMPARE(c.dlg->exec(), 0);
            QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING), QStringList({"Запис не знайдено id=404"}));
        }
        // A row gone after the card was opened: the update is a failure.
        g->sink.clear();
        insertGoods(5, "Зникне");
        QVERIFY(g->exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(5,'4820000000052')"));
        Card c(*g, "5");
        c.addPrice("1.00", 0);
        // The row disappears after the card has loaded it. The update then finds nothing, and the
        // save fails with the same warning.
        QVERIFY(g->exec("DELETE FROM goods WHERE id=5"));
        QVERIFY(!c.save());
        QCOMPARE(g->sink.texts(QMessEvent::MSG_WARNING), QStringList({"Запис не знайдено id=5"}));
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM prices").toInt(), 0);
        // Neither the price row added in the card nor any barcode row for item 5 remains.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM dk_shc").toInt(), 0);
    }

    // Names and barcodes reach the server as values, never as SQL.
    void quotesAreData()
    {
        Card c(*g);
        // The name mixes double and single quotes, a backslash, a semicolon and a comment marker.
        // It must come back byte for byte.
        c.le("le_name")->setText("Чай \"Лорд\" O'Brien\\; DROP TABLE goods; --");
        c.le("le_shortname")->setText("O'B");
        c.addBarcode(withCheckDigit("482000000003"));
        QVERIFY(c.save());
        QCOMPARE(g->scalar("SELECT name FROM goods WHERE id=" + c.id).toString(),
                 QString("Чай \"Лорд\" O'Brien\\; DROP TABLE goods; --"));
    }

    void closeWritesNothing()
    {
        Card c(*g);
        fillNew(c, "Закрито");
        // The callback gets the widget that exec shows. The comparison checks it is the card
        // itself before closing it.
        zuvtest::modal::onNext([&c](QWidget *w) {
            QCOMPARE(w, static_cast<QWidget *>(c.dlg));
            w->close();
        });
        // Closing the window ends exec with 0.
        QCOMPARE(c.dlg->exec(), 0);
        zuvtest::modal::onNext([&c](QWidget *) { c.dlg->findChild<QPushButton *>("bt_cancel")->click(); });
        // The cancel button also ends exec with 0. After both exits the table is still empty.
        QCOMPARE(c.dlg->exec(), 0);
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM goods").toInt(), 0);
    }
};

// Builds the application object and runs every private slot, with init before and cleanup after
// each test function.
QTEST_MAIN(TestGoodsCard)
#include "test_goods_card.moc"
