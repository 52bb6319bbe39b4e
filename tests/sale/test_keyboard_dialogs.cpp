/*
 * Tests the payment, count-entry and cash-calculator dialogs by typing scripted keys into them
 * while they run modally. A script is a string that scriptKey turns into keys one character at a
 * time. type sends those keys to whichever widget has the focus. runScript arms
 * zuvtest::modal::onNext so the script runs once the dialog is shown, then blocks in the dialog's
 * exec and returns its result. The one qsetting built in initTestCase is shared by every test, so
 * each test that depends on a setting (the payment forms, full-screen mode) sets it before
 * building its dialog. Amounts are whole hundredths: 1250 is shown as 12.50.
 */
#include <QApplication>
#include <QByteArray>
#include <QChar>
#include <QLabel>
#include <QLatin1Char>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QRadioButton>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include "modal.h"
#include "qsetting.h"
#include "sale/qcalccash.h"
#include "sale/qentercount.h"
#include "sale/qpayment.h"
#include "testsupport.h"

namespace {

// A key script: digits, "+", "-", E Enter, B Backspace, D Delete, S Space,
// P the P key, X a close by the window frame (which must be refused).
Qt::Key scriptKey(QChar c)
{
    // Qt's Key_0..Key_9 are consecutive, so a digit maps by offset: '7' gives Key_0 + 7, which is
    // Key_7.
    if (c.isDigit())
        return Qt::Key(Qt::Key_0 + c.digitValue());
    // toLatin1 gives 0 for a character outside Latin-1, so such a character falls to the default
    // case.
    switch (c.toLatin1()) {
    case '+': return Qt::Key_Plus;
    case '-': return Qt::Key_Minus;
    case 'E': return Qt::Key_Return;
    case 'B': return Qt::Key_Backspace;
    case 'D': return Qt::Key_Delete;
    case 'S': return Qt::Key_Space;
    case 'P': return Qt::Key_P;
    // Any other character still produces a click, but with Key_unknown, which the dialogs are
    // expected to ignore.
    default: return Qt::Key_unknown;
    }
}

// Types the script into the dialog's focused widget (or `fallback`).
void type(QDialog *d, const QString &script, const char *fallback)
{
    for (QChar c : script) {
        // The script stops once a key has closed the dialog, so keys after it (the rest of "12B"
        // after B, say) never reach a hidden widget.
        if (!d->isVisible())
            return;
        if (c == QLatin1Char('X')) {
            // A plain close() stands in for the window frame's close button; the dialog must
            // refuse it and stay visible, and the script goes on with the next character.
            d->close();
            QVERIFY2(d->isVisible(), "a close by the window frame was accepted");
            continue;
        }
        QWidget *target = d->focusWidget();
        // Before any widget takes the focus, focusWidget is null, so keys go to the child found by
        // the fallback object name, such as "pb_cancel".
        if (!target)
            target = d->findChild<QWidget *>(fallback);
        QTest::keyClick(target, scriptKey(c));
    }
}

// Runs exec while the script is typed once the dialog is up.
template <typename Exec>
int runScript(QDialog *d, const QString &script, const char *fallback, Exec exec,
              std::function<void(QDialog *)> atEnd = nullptr)
{
    // The lambda runs later, from inside exec once the dialog is up, so it captures everything it
    // uses by value; atEnd runs only if the script left the dialog open.
    zuvtest::modal::onNext([d, script, fallback, atEnd](QWidget *) {
        type(d, script, fallback);
        if (atEnd && d->isVisible())
            atEnd(d);
    });
    // exec blocks until a scripted key closes the dialog; its return value is the test's result.
    return exec();
}

using zuvtest::child;

} // namespace

// Data-driven tests: each *_data slot lists rows, and the slot of the same name reads them with
// QFETCH.
class TestKeyboardDialogs : public QObject
{
    Q_OBJECT

    zuvtest::TempAppDir app;
    // Created in initTestCase and deleted in cleanupTestCase; settings changed by one test stay
    // for the next unless that test sets them again.
    qsetting *set = nullptr;

    // Switches the card, certificate and bonus forms on or off; the tests build the flags from the
    // words in an "allowed" string such as "card,cert".
    void forms(bool card, bool cert, bool bonus)
    {
        set->kassa.enablePaymentCard = card;
        set->kassa.enablePaymentCert = cert;
        set->kassa.enablePaymentBonus = bonus;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(app.installCloak());
        // Settings are read from the temporary application directory, after installCloak has
        // succeeded.
        set = new qsetting(nullptr, app.path(), nullptr);
    }
    void cleanupTestCase()
    {
        delete set;
    }

    void entersum_data()
    {
        // Each key shifts the digits of the fixed-width amount one place left and appends the new
        // one: "1234" goes 0.01, 0.12, 1.23, 12.34.
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("text");
        QTest::newRow("1,2,3,4") << "      0.00" << "1234" << "     12.34";
        QTest::newRow("1,0,0,1") << "      0.00" << "1001" << "     10.01";
        QTest::newRow("leading zeros stay blank") << "      0.00" << "0005" << "      0.05";
        // All seven integer places are full, so the leftmost digit drops out: 1000000.00 plus "0"
        // keeps 0000000.00, which is shown as 0.00.
        QTest::newRow("full places drop the leftmost") << "1000000.00" << "0" << "      0.00";
        // 9876543.21 plus "5" loses the 9 and gains the 5 at the end: 8765432.15.
        QTest::newRow("overflow keeps the rest") << "9876543.21" << "5" << "8765432.15";
        QTest::newRow("empty text is zero") << "" << "7" << "      0.07";
        // A preset rest is shifted on like a typed amount: 70.00 then "5" gives 700.05.
        QTest::newRow("remainder shifts on") << "     70.00" << "5" << "    700.05";
        QTest::newRow("empty key resets") << "     12.34" << "" << "      0.00";
    }
    void entersum()
    {
        QFETCH(QString, start);
        QFETCH(QString, keys);
        QFETCH(QString, text);
        QString t = start;
        if (keys.isEmpty())
            t = QPayment::entersum(QString(), t);
        for (QChar c : keys)
            t = QPayment::entersum(QString(c), t);
        QCOMPARE(t, text);
    }

    // sum, bonus payable, balance, forms allowed ("card,cert,bonus"), keys,
    // result and the amounts taken.
    void payment_data()
    {
        QTest::addColumn<int>("sum");
        QTest::addColumn<int>("bonusPayable");
        QTest::addColumn<int>("balance");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("result");
        QTest::addColumn<QList<int>>("sums"); // cash, card, cert, bonus
        QTest::addColumn<QString>("last4");
        QTest::addColumn<QString>("code");
        using L = QList<int>;
        // Enter with nothing typed takes the preset sum, 12.50, in cash.
        QTest::newRow("exact sum") << 1250 << 0 << 0 << "" << "E" << 1 << L{1250, 0, 0, 0} << "" << "";
        QTest::newRow("cash over, change") << 1250 << 0 << 0 << "" << "2000E" << 1 << L{2000, 0, 0, 0} << "" << "";
        // D clears the preset, "5E" takes 0.05 in cash, and the second E takes the preset rest;
        // the cash total is still 12.50.
        QTest::newRow("cash in two parts") << 1250 << 0 << 0 << "" << "D5EE" << 1 << L{1250, 0, 0, 0} << "" << "";
        // + moves from cash to the next allowed form, here bonus; 30.00 is taken as bonus and E
        // takes the 70.00 rest in cash.
        QTest::newRow("cash plus bonus") << 10000 << 8000 << 5000 << "bonus" << "+3000EE" << 1 << L{7000, 0, 0, 3000}
                                         << "" << "";
        // 60.00 in bonus exceeds the 50.00 balance, so it is refused; B then cancels, exec gives 0
        // and no amount is recorded.
        QTest::newRow("bonus over balance refused") << 10000 << 8000 << 5000 << "bonus" << "+6000EB" << 0
                                                    << L{0, 0, 0, 0} << "" << "";
        QTest::newRow("bonus parts never above the balance")
            << 10000 << 8000 << 5000 << "bonus" << "+3000E+D3000ED2000EE" << 1 << L{5000, 0, 0, 5000} << "" << "";
        QTest::newRow("card with last four and code")
            << 10000 << 0 << 0 << "card" << "+E1234E123456E" << 1 << L{0, 10000, 0, 0} << "1234" << "123456";
        QTest::newRow("card field takes four digits, code six")
            << 10000 << 0 << 0 << "card" << "+E567812345E1234567E" << 1 << L{0, 10000, 0, 0} << "5678" << "123456";
        // Once a card part is taken the keys are the amount's again: typed
        // afresh after Delete, or shifted into the preset rest.
        QTest::newRow("card part, cash typed afresh")
            << 10000 << 0 << 0 << "card" << "+3000E1234E123456ED8000E" << 1 << L{8000, 3000, 0, 0} << "1234"
            << "123456";
        // After the 30.00 card part, the 70.00 rest is preset and the 5 shifts into it, as in
        // entersum: 700.05 in cash, recorded as 70005.
        QTest::newRow("card part, a digit shifts into the rest")
            << 10000 << 0 << 0 << "card" << "+3000E1234E123456E5E" << 1 << L{70005, 3000, 0, 0} << "1234" << "123456";
        // A card part larger than the 10.00 sum is refused; B cancels with nothing taken.
        QTest::newRow("card over the sum refused") << 1000 << 0 << 0 << "card" << "+2000EB" << 0 << L{0, 0, 0, 0}
                                                   << "" << "";
        QTest::newRow("certificate part, cash rest")
            << 5000 << 0 << 0 << "cert" << "+2000EE" << 1 << L{3000, 0, 2000, 0} << "" << "";
        QTest::newRow("plus with cash alone") << 1250 << 0 << 0 << "" << "+E" << 1 << L{1250, 0, 0, 0} << "" << "";
        // Bonus is allowed but nothing is payable by bonus, so the form is hidden; + finds no
        // other form and Enter pays in cash.
        QTest::newRow("plus skips hidden bonus") << 1250 << 0 << 5000 << "bonus" << "+E" << 1 << L{1250, 0, 0, 0}
                                                 << "" << "";
        // B cancels the dialog: exec returns 0 and the typed 0.12 is not taken.
        QTest::newRow("backspace") << 1250 << 0 << 0 << "" << "12B" << 0 << L{0, 0, 0, 0} << "" << "";
        // With nothing to pay, the typed 1.23 is not recorded as cash, though exec still returns
        // 1.
        QTest::newRow("sum 0") << 0 << 0 << 0 << "" << "123E" << 1 << L{0, 0, 0, 0} << "" << "";
        // The refused frame close leaves the dialog open, so the following E still pays the preset
        // 12.50.
        QTest::newRow("frame close refused") << 1250 << 0 << 0 << "" << "XE" << 1 << L{1250, 0, 0, 0} << "" << "";
    }
    void payment()
    {
        QFETCH(int, sum);
        QFETCH(int, bonusPayable);
        QFETCH(int, balance);
        QFETCH(QString, allowed);
        QFETCH(QString, keys);
        QFETCH(int, result);
        QFETCH(QList<int>, sums);
        QFETCH(QString, last4);
        QFETCH(QString, code);
        // The form flags are set before QPayment is built, since the dialog reads them from the
        // shared settings.
        forms(allowed.contains("card"), allowed.contains("cert"), allowed.contains("bonus"));
        QPayment p(nullptr, set, sum, bonusPayable, balance);
        // Script keys go to the focused widget, or to the cancel button when nothing has the
        // focus.
        QCOMPARE(runScript(&p, keys, "pb_cancel", [&] { return p.exec(); }), result);
        // The amounts are read back from the dialog's public fields after exec has returned.
        QCOMPARE((QList<int>{p.sum_cash, p.sum_card, p.sum_cert, p.sum_bonus}), sums);
        QCOMPARE(p.card_last4, last4);
        QCOMPARE(p.auth_code, code);
    }

    void paymentShowsAmountsAndColours()
    {
        forms(true, true, true);
        // 100.00 to pay, 80.00 payable by bonus, a 50.00 bonus balance; the label shows 50.00.
        QPayment p(nullptr, set, 10000, 8000, 5000);
        QCOMPARE(p.windowTitle(), QString("Оплата"));
        QCOMPARE(child<QLineEdit>(&p, "le_sum_cln")->text(), QString("    100.00"));
        QCOMPARE(child<QLabel>(&p, "lb_bonus_is_paym")->text(), QString("50.00"));
        QStringList seen;
        // Each probe records the client amount, the change, the change's style and the amount's
        // style, joined by "|".
        auto probe = [&](QDialog *d) {
            seen << child<QLineEdit>(d, "le_sum_cln")->text() + "|" + child<QLineEdit>(d, "le_sum_surr")->text() + "|"
                        + child<QLineEdit>(d, "le_sum_surr")->styleSheet() + "|"
                        + child<QLineEdit>(d, "le_sum_cln")->styleSheet();
        };
        zuvtest::modal::onNext([&](QWidget *) {
            // 120.00 against 100.00 leaves 20.00 change, shown green.
            type(&p, "12000", "pb_cancel");
            probe(&p); // cash over the sum: change in green
            // D clears and "50" gives 0.50, which is 99.50 short, shown red.
            type(&p, "D50", "pb_cancel");
            probe(&p); // cash short: red
            // Three presses of + move through card and certificate to bonus; 60.00 there exceeds
            // the 50.00 balance, so the amount turns red and the change (-40.00) yellow.
            type(&p, "+++D6000", "pb_cancel");
            probe(&p); // bonus above what may be paid: red amount, yellow change
            // 30.00 is taken in bonus, the 70.00 rest is preset and the 5 shifts in: 700.05 plus
            // 30.00 against 100.00 leaves 630.05 change.
            type(&p, "D3000E5", "pb_cancel");
            probe(&p); // remainder preset, the key shifts into it
            // B cancels, which is why exec is expected to give 0 below.
            type(&p, "B", "pb_cancel");
        });
        QCOMPARE(p.exec(), 0);
        QCOMPARE(seen, (QStringList{
                           "    120.00|20.00|background-color: #33FF33|",
                           "      0.50|-99.50|background-color: #FF3333|",
                           "     60.00|-40.00|background-color: #FFFF33|background-color: #FF3333",
                           "    700.05|630.05|background-color: #33FF33|",
                       }));
    }

    void paymentFormsBySettings_data()
    {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<int>("bonusPayable");
        QTest::addColumn<QString>("visible");
        QTest::newRow("all") << "card,cert,bonus" << 100 << "cash,card,cert,bonus";
        QTest::newRow("none") << "" << 100 << "cash";
        QTest::newRow("card only") << "card" << 100 << "cash,card";
        // Bonus allowed but with 0 payable by bonus, only cash is offered.
        QTest::newRow("bonus allowed, nothing payable") << "bonus" << 0 << "cash";
    }
    void paymentFormsBySettings()
    {
        QFETCH(QString, allowed);
        QFETCH(int, bonusPayable);
        QFETCH(QString, visible);
        forms(allowed.contains("card"), allowed.contains("cert"), allowed.contains("bonus"));
        QPayment p(nullptr, set, 1000, bonusPayable, 5000);
        QStringList shown;
        zuvtest::modal::onNext([&](QWidget *) {
            for (const char *f : {"cash", "card", "cert", "bonus"}) {
                auto *rb = child<QRadioButton>(&p, QByteArray("rb_pay_") + f);
                // A form counts as offered only if its radio button is both visible and enabled.
                if (rb->isVisible() && rb->isEnabled())
                    shown << f;
            }
            const bool bonusShown = shown.contains("bonus");
            // The bonus group and the bonus sum label must be shown exactly when the bonus button
            // is.
            QCOMPARE(child<QWidget>(&p, "gr_bonus")->isVisible(), bonusShown);
            QCOMPARE(child<QWidget>(&p, "lb_sum_bonus")->isVisible(), bonusShown);
            // Cash is always the form checked when the dialog opens.
            QVERIFY(child<QRadioButton>(&p, "rb_pay_cash")->isChecked());
            type(&p, "B", "pb_cancel");
        });
        QCOMPARE(p.exec(), 0);
        QCOMPARE(shown.join(","), visible);
    }

    void entercount_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("textBeforeLast");
        QTest::addColumn<int>("result");
        // The count is in thousandths: "1250" shows 1.250 and exec returns 1250; Enter with
        // nothing typed returns -1.
        QTest::newRow("enter at once") << "E" << "     0.000" << -1;
        QTest::newRow("1,2,5,0") << "1250E" << "     1.250" << 1250;
        // D restarts the entry, so only the 7 counts: 0.007.
        QTest::newRow("delete starts again") << "12D7E" << "     0.007" << 7;
        QTest::newRow("six digits") << "123456E" << "   123.456" << 123456;
        // +, - and Space are ignored; "15" gives 0.015.
        QTest::newRow("point and others ignored") << "1+-S5E" << "     0.015" << 15;
        // Backspace cancels, giving -1 though 0.012 was typed.
        QTest::newRow("backspace") << "12B" << "     0.012" << -1;
        QTest::newRow("frame close refused") << "3XE" << "     0.003" << 3;
    }
    void entercount()
    {
        QFETCH(QString, keys);
        QFETCH(QString, textBeforeLast);
        QFETCH(int, result);
        QEnterCount d(nullptr, false, 0);
        QString seen;
        zuvtest::modal::onNext([&](QWidget *) {
            // Every key but the last is typed, the field is read, then the last key closes the
            // dialog.
            type(&d, keys.chopped(1), "pb_cancel");
            seen = child<QLineEdit>(&d, "le_count")->text();
            type(&d, keys.right(1), "pb_cancel");
        });
        QCOMPARE(d.exec("Введіть вагу товару"), result);
        QCOMPARE(seen, textBeforeLast);
        QCOMPARE(child<QLabel>(&d, "lb_title")->text(), QString("Введіть вагу товару"));
        // An empty key resets any text to zero, as entersum does for amounts.
        QCOMPARE(QEnterCount::enterchar("", "  12.345"), QString("     0.000"));
    }

    // Keys typed into one opening of the calculator, then what it shows.
    void calculator_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("count");   // of the current row
        QTest::addColumn<QString>("rowSum");  // of the current row
        QTest::addColumn<QString>("bills");
        QTest::addColumn<QString>("coins");
        QTest::addColumn<QString>("all");
        // Row 1 counts 500 notes: 3 of them make 1500, and the coin total stays 0.00.
        QTest::newRow("three 500 notes") << "3" << 1 << "3" << "1500" << "1500" << "0.00" << "1500.00";
        // Ten presses of + reach row 11, whose coin is 0.25: 7 make 1.75.
        QTest::newRow("seven 25 kopecks") << "++++++++++7" << 11 << "7" << "1.75" << "0" << "1.75" << "1.75";
        QTest::newRow("no leading zero") << "05" << 1 << "5" << "2500" << "2500" << "0.00" << "2500.00";
        // A leading 0 is not kept, so "05" leaves 5 (2500 in notes).
        QTest::newRow("zero stays zero") << "0" << 1 << "0" << "0" << "0" << "0.00" << "0.00";
        // Counts keep at most six digits; the seventh is dropped: 123456 × 500 = 61728000.
        QTest::newRow("seventh digit dropped") << "1234567" << 1 << "123456" << "61728000" << "61728000" << "0.00"
                                               << "61728000.00";
        // Minus from row 1 wraps to row 15, whose coin is 0.01: 2 make 0.02.
        QTest::newRow("minus wraps to 15") << "-2" << 15 << "2" << "0.02" << "0" << "0.02" << "0.02";
        // Plus from row 15 wraps back to row 1: 4 × 500 = 2000.
        QTest::newRow("plus wraps to 1") << "-+4" << 1 << "4" << "2000" << "2000" << "0.00" << "2000.00";
        // D clears the count of the current row (row 2 here) to 0.
        QTest::newRow("delete clears the row") << "+9D" << 2 << "0" << "0" << "0" << "0.00" << "0.00";
        // P leaves the counts alone.
        QTest::newRow("print key does nothing") << "P1" << 1 << "1" << "500" << "500" << "0.00" << "500.00";
    }
    void calculator()
    {
        QFETCH(QString, keys);
        QFETCH(int, row);
        QFETCH(QString, count);
        QFETCH(QString, rowSum);
        QFETCH(QString, bills);
        QFETCH(QString, coins);
        QFETCH(QString, all);
        // Full-screen mode is switched off because a test before may have left it on.
        set->iface.fullScreenMode = false;
        QCalcCash c(set);
        // B is appended to close the calculator; exec gives 0.
        QCOMPARE(runScript(&c, keys + "B", "le_count_bill_500", [&] { return c.exec(); }), 0);
        QVERIFY(!c.isVisible());
        QCOMPARE(c.currentRow(), row);
        const QList<QLineEdit *> fields = c.findChildren<QLineEdit *>(QRegularExpression("^le_count_"));
        QCOMPARE(fields.size(), 15);
        QLineEdit *cur = nullptr;
        // The current row is the only count field with a style sheet; the loop keeps the last such
        // field, and the check below requires the green style.
        for (QLineEdit *le : fields)
            if (!le->styleSheet().isEmpty())
                cur = le;
        QVERIFY(cur);
        QCOMPARE(cur->styleSheet(), QString("background-color: #33FF33"));
        QCOMPARE(cur->text(), count);
        // The row's sum label is found by swapping the field's name prefix for the label's, as the
        // names stand.
        const QString sumName = QString(cur->objectName()).replace("le_count_bill_", "lb_sum_bull_")
                                    .replace("le_count_coin_", "lb_sum_coin_");
        QCOMPARE(child<QLabel>(&c, sumName.toLatin1())->text(), rowSum);
        QCOMPARE(child<QLabel>(&c, "lb_bill_sum")->text(), bills);
        QCOMPARE(child<QLabel>(&c, "lb_coin_sum")->text(), coins);
        QCOMPARE(child<QLabel>(&c, "lb_all_sum")->text(), all);
    }

    void calculatorKeepsCountsAndAsksBeforeClearing_data()
    {
        QTest::addColumn<bool>("fullScreen");
        QTest::newRow("window") << false;
        QTest::newRow("full screen") << true;
    }
    void calculatorKeepsCountsAndAsksBeforeClearing()
    {
        QFETCH(bool, fullScreen);
        set->iface.fullScreenMode = fullScreen;
        QCalcCash c(set);
        auto texts = [&] {
            return child<QLineEdit>(&c, "le_count_bill_500")->text() + "," + child<QLineEdit>(&c, "le_count_bill_200")->text();
        };
        QStringList seen;
        zuvtest::modal::onNext([&](QWidget *) {
            // The first entry records whether the calculator opened full screen, which must match
            // the setting.
            seen << QString::number(c.isFullScreen());
            // Row 1 gets 1, + moves on, and row 2 gets 2.
            type(&c, "1+2", "le_count_bill_500");
            // The answer is queued before Space, which asks whether to clear; Cancel keeps the
            // counts.
            zuvtest::modal::answer(QMessageBox::Cancel); // nothing cleared
            type(&c, "S", "le_count_bill_500");
            seen << texts();
            type(&c, "B", "le_count_bill_500");
        });
        QCOMPARE(c.exec(), 0);
        // Reopened: the counts and the current row are still there.
        zuvtest::modal::onNext([&](QWidget *) {
            // After reopening, both counts and the green mark on row 2 are still there.
            seen << texts() + "," + child<QLineEdit>(&c, "le_count_bill_200")->styleSheet();
            // The 3 is appended to row 2's kept count, making 23.
            type(&c, "3", "le_count_bill_500");
            seen << texts();
            zuvtest::modal::answer(QMessageBox::Yes); // every count back to 0
            type(&c, "S", "le_count_bill_500");
            // After Yes every count is 0 and the total 0.00, yet the current row stays 2.
            seen << texts() + "," + child<QLabel>(&c, "lb_all_sum")->text() + "," + QString::number(c.currentRow());
            type(&c, "B", "le_count_bill_500");
        });
        QCOMPARE(c.exec(), 0);
        QCOMPARE(seen, (QStringList{QString::number(fullScreen), "1,2", "1,2,background-color: #33FF33", "1,23",
                                    "0,0,0.00,2"}));
    }

    void calculatorLargestCounts()
    {
        set->iface.fullScreenMode = false;
        QCalcCash c(set);
        QString keys;
        for (int row = 0; row < 15; ++row)
            keys += "999999+";
        runScript(&c, keys + "B", "le_count_bill_500", [&] { return c.exec(); });
        // 999999 of each: 887999112 hryvnias in notes, 92999907 kopecks in coins.
        QCOMPARE(c.billTotal(), 887999112LL);
        QCOMPARE(c.coinTotal(), 92999907LL);
        // The grand total is in kopecks: 887999112 × 100 + 92999907 = 88892911107, too large for a
        // 32-bit int, hence the 64-bit comparisons.
        QCOMPARE(c.allTotal(), 88892911107LL);
        QCOMPARE(child<QLabel>(&c, "lb_all_sum")->text(), QString("888929111.07"));
        QCOMPARE(child<QLabel>(&c, "lb_coin_sum")->text(), QString("929999.07"));
    }
};

// QTEST_MAIN builds the QApplication the dialogs need and runs every private slot.
QTEST_MAIN(TestKeyboardDialogs)
#include "test_keyboard_dialogs.moc"
