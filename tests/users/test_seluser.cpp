/*
 * Drives the QSelUser dialog by key presses, button clicks and direct calls to ok(), then checks
 * its public result, key, login and password members and the DEFLOGIN section of the ini file.
 * With both trailing constructor flags true the dialog is an identifier popup; with both false it
 * is a login-and-password splash screen. A message box is answered by arming the modal helpers
 * before the key that raises it, and an exec() run is driven from a callback given to
 * modal::onNext. Each test gets its own temporary application folder, so ini contents and the
 * password library do not carry over.
 */
#include <QChar>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QSettings>
#include <QString>
#include <QTest>

#include "qseluser.h"
#include "modal.h"
#include "testsupport.h"

namespace {

QLineEdit *edit(QSelUser &d, const char *name)
{
    return d.findChild<QLineEdit *>(name);
}

// Reads one DEFLOGIN key back from the ini file; an absent key reads as an empty string.
QString iniValue(const QString &path, const QString &key)
{
    QSettings ini(path, QSettings::IniFormat);
    return ini.value("DEFLOGIN/" + key).toString();
}

// Writes a login and password directly, as a file holding the password in clear would, bypassing
// the dialog.
void writeIni(const QString &path, const QString &login, const QString &pass)
{
    QSettings ini(path, QSettings::IniFormat);
    ini.setValue("DEFLOGIN/LOGIN", login);
    ini.setValue("DEFLOGIN/PASS", pass);
}

// "220" + nine digits + the right check digit.
QString identifier(const QString &prefix, const QString &nine)
{
    // Prefix 220 with nine digits 000000001 gives 220000000001, whose check digit 9 makes
    // 2200000000019, the same case as in checkDigit_data.
    const QString twelve = prefix + nine;
    return twelve + QSelUser::CSEAN13(twelve);
}

} // namespace

class TestSelUser : public QObject
{
    Q_OBJECT
private slots:
    void checkDigit_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QChar>("digit");
        // For 400638133393 the digits in odd places sum to 20 and those in even places to 23. The
        // total 20 + 3·23 = 89 needs 1 to reach 90.
        QTest::newRow("4006381333931") << "400638133393" << QChar('1');
        QTest::newRow("5901234123457") << "590123412345" << QChar('7');
        // A sum already ending in 0 must give 0, not 10.
        QTest::newRow("sum ends in 0") << "000000000000" << QChar('0');
        QTest::newRow("2200000000019") << "220000000001" << QChar('9');
        // With A counted as 0 the sum is that of 400638133393, hence the same digit 1.
        QTest::newRow("non-digits count as 0") << "4A0638133393" << QChar('1');
    }
    void checkDigit()
    {
        QFETCH(QString, code);
        QFETCH(QChar, digit);
        QCOMPARE(QSelUser::CSEAN13(code), digit);
    }

    void form()
    {
        zuvtest::TempAppDir app;
        // In popup form only the masked identifier field, capped at 20 characters, is shown and
        // focused; the login field and the save box are hidden.
        QSelUser popup(app.path(), "220", nullptr, true, true);
        QCOMPARE(popup.windowTitle(), QString("Введіть дані користувача"));
        QCOMPARE(popup.windowType(), Qt::Popup);
        QCOMPARE(edit(popup, "le_identify")->echoMode(), QLineEdit::Password);
        QCOMPARE(edit(popup, "le_pass")->echoMode(), QLineEdit::Password);
        QCOMPARE(edit(popup, "le_identify")->maxLength(), 20);
        QVERIFY(!edit(popup, "le_user")->isVisibleTo(&popup));
        QVERIFY(!popup.findChild<QCheckBox *>("cb_save")->isVisibleTo(&popup));
        QCOMPARE(popup.focusWidget(), edit(popup, "le_identify"));

        // In splash form the login field replaces the identifier field and takes the focus.
        QSelUser splash(app.path(), "220", nullptr, false, false);
        QCOMPARE(splash.windowType(), Qt::SplashScreen);
        QVERIFY(!edit(splash, "le_identify")->isVisibleTo(&splash));
        QVERIFY(edit(splash, "le_user")->isVisibleTo(&splash));
        QCOMPARE(splash.focusWidget(), edit(splash, "le_user"));
    }

    // The identifier typed and confirmed with Return.
    void identify_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");         // accepted key; empty: refused
        QTest::addColumn<QString>("refusal");     // title of the refusal box
        QTest::addColumn<QString>("refusalText");
        const QString wrong = "Невірний ідентифікатор";
        // A valid barcode. Its key is everything after the three-character prefix, nine digits
        // plus the check digit, as good.mid(3) expects.
        const QString good = identifier("220", "123456789");
        QString badDigit = good;
        // Moves the check digit up by one modulo 10, so 9 becomes 0 and the code is always
        // invalid.
        badDigit[12] = QChar('0' + (good.at(12).unicode() - '0' + 1) % 10);
        QTest::newRow("identifier barcode") << "220" << good << good.mid(3) << "" << "";
        QTest::newRow("wrong check digit") << "220" << badDigit << "" << "Попередження error rcr" << wrong;
        QTest::newRow("other prefix") << "220" << identifier("221", "123456789") << ""
                                      << "Попередження error prefics" << wrong;
        // A two-character prefix is refused like a foreign one, even though the typed code starts
        // with it.
        QTest::newRow("prefix not three long") << "22" << identifier("220", "123456789") << ""
                                               << "Попередження error prefics" << wrong;
        // Up to nine characters are taken verbatim as the key, letters included. Lengths 10 to 12
        // and 14 are refused, while 13 characters are checked as a barcode.
        QTest::newRow("short code") << "220" << "77" << "77" << "" << "";
        QTest::newRow("nine characters, letters") << "220" << "Ab3456789" << "Ab3456789" << "" << "";
        QTest::newRow("ten characters") << "220" << "1234567890" << "" << "Попередження >9" << wrong;
        QTest::newRow("twelve characters") << "220" << "220123456789" << "" << "Попередження >9" << wrong;
        QTest::newRow("fourteen characters") << "220" << good + "1" << "" << "Попередження >9" << wrong;
        QTest::newRow("empty") << "220" << "" << "" << "Попередження"
                               << "Імя користувача не може бути пустим";
    }
    void identify()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(QString, refusal);
        QFETCH(QString, refusalText);
        zuvtest::TempAppDir app;
        // A remembered login is seeded so the test can see whether confirming clears it.
        writeIni(app.iniPath(), "anna", "");
        QSelUser d(app.path(), prefix, nullptr, true, true);
        QLineEdit *le = edit(d, "le_identify");
        QTest::keyClicks(le, typed);
        QCOMPARE(le->text(), typed);

        zuvtest::modal::Seen box;
        // The box is modal, so its answer must be armed before Return is pressed, or the key click
        // would not return.
        if (!refusal.isEmpty())
            zuvtest::modal::answer(QMessageBox::Ok, &box);
        QTest::keyClick(le, Qt::Key_Return);
        if (refusal.isEmpty()) {
            QCOMPARE(d.result(), 1);
            QCOMPARE(d.key, key);
        } else {
            QVERIFY(box.seen);
            QCOMPARE(box.title, refusal);
            QCOMPARE(box.text, refusalText);
            QCOMPARE(d.result(), 0);
            QVERIFY(d.key.isEmpty());
            QCOMPARE(le->text(), typed); // kept for another try
        }
        // Identifier mode never fills login or password, whether the code is accepted or refused.
        QVERIFY(d.login.isEmpty() && d.password.isEmpty());
        // Every identifier confirmation past the empty check forgets the login.
        QCOMPARE(iniValue(app.iniPath(), "LOGIN"), typed.isEmpty() ? QString("anna") : QString());
    }

    void identifierKeys()
    {
        zuvtest::TempAppDir app;
        QSelUser d(app.path(), "220", nullptr, true, true);
        QLineEdit *le = edit(d, "le_identify");
        QTest::keyClicks(le, "12345");
        // Delete clears the whole field, not one character.
        QTest::keyClick(le, Qt::Key_Delete);
        QCOMPARE(le->text(), QString());
        QTest::keyClicks(le, "123");
        // The keypad's Delete under X11 (scan code 91) also empties the field.
        QKeyEvent keypadDelete(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, 91, 0, 0);
        // Sent as a raw event because keyClick cannot set a native scan code.
        QApplication::sendEvent(le, &keypadDelete);
        QCOMPARE(le->text(), QString());
        // Emptying the field by either Delete leaves the dialog undecided.
        QCOMPARE(d.result(), 0);
        QTest::keyClicks(le, "123");
        // Backspace cancels in identifier mode.
        d.setResult(-1);
        // Because result was preset to -1, the 0 below can only come from the rejection by
        // Backspace.
        QTest::keyClick(le, Qt::Key_Backspace);
        QCOMPARE(d.result(), 0);
        QVERIFY(d.key.isEmpty());
    }

    // The whole dialog run by exec() and driven by keys: login, Return to the
    // password, Return to confirm.
    void loginByKeys()
    {
        zuvtest::TempAppDir app;
        QSelUser d(app.path(), "220", nullptr, false, false);
        bool movedToPassword = false;
        // exec() runs its own loop, so keys are sent from this callback once the dialog shows. The
        // result is kept in a flag and checked afterwards, since a failed check inside the
        // callback only leaves the callback.
        zuvtest::modal::onNext([&](QWidget *w) {
            QCOMPARE(w, static_cast<QWidget *>(&d));
            QLineEdit *user = edit(d, "le_user");
            QLineEdit *pass = edit(d, "le_pass");
            QTest::keyClicks(user, "anna");
            QTest::keyClick(user, Qt::Key_Return);
            movedToPassword = d.focusWidget() == pass && user->text() == "anna";
            QTest::keyClicks(pass, "pa55");
            // Backspace drops the last 5 of pa55, and the typed space is kept, giving pa55 w.
            QTest::keyClick(pass, Qt::Key_Backspace); // plain editing in login mode
            QTest::keyClicks(pass, "5 w");
            QTest::keyClick(pass, Qt::Key_Return);
        });
        QCOMPARE(d.exec(), 1);
        QVERIFY(movedToPassword);
        QCOMPARE(d.login, QString("anna"));
        QCOMPARE(d.password, QString("pa55 w"));
        QVERIFY(d.key.isEmpty());
        // Not ticked: nothing remembered.
        QCOMPARE(iniValue(app.iniPath(), "LOGIN"), QString());
    }

    void emptyLoginRefused()
    {
        zuvtest::TempAppDir app;
        QSelUser d(app.path(), "220", nullptr, false, false);
        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::Ok, &box);
        // A password with no login triggers the refusal box armed just above.
        QTest::keyClicks(edit(d, "le_pass"), "x");
        QTest::keyClick(edit(d, "le_pass"), Qt::Key_Return);
        QVERIFY(box.seen);
        QCOMPARE(box.title, QString("Попередження"));
        QCOMPARE(box.text, QString("Імя користувача не може бути пустим"));
        QCOMPARE(d.result(), 0);
        // An empty password is accepted.
        QTest::keyClicks(edit(d, "le_user"), "anna");
        edit(d, "le_pass")->clear();
        // ok() is called directly; with a login present it accepts even though the password field
        // is empty.
        d.ok();
        QCOMPARE(d.result(), 1);
        QCOMPARE(d.login, QString("anna"));
        QCOMPARE(d.password, QString(""));
    }

    // Only a button (or its key) decides; Escape and close requests do not.
    void closeRefusedUntilDecided_data()
    {
        QTest::addColumn<bool>("identify");
        QTest::addColumn<bool>("byCancelButton");
        QTest::newRow("login mode, cancel button") << false << true;
        QTest::newRow("identifier mode, Backspace") << true << false;
    }
    void closeRefusedUntilDecided()
    {
        QFETCH(bool, identify);
        QFETCH(bool, byCancelButton);
        zuvtest::TempAppDir app;
        // Each row passes the same flag twice, so identifier mode is a popup and login mode a
        // splash screen.
        QSelUser d(app.path(), "220", nullptr, identify, identify);
        bool stayedOpen = false;
        zuvtest::modal::onNext([&](QWidget *) {
            // Escape and Return sent to the dialog itself must not decide it. The close event must
            // come back unaccepted, and close() must return false with the dialog still visible.
            QTest::keyClick(&d, Qt::Key_Escape);
            QTest::keyClick(&d, Qt::Key_Return);
            QCloseEvent ev;
            QApplication::sendEvent(&d, &ev);
            const bool refused = !ev.isAccepted();
            stayedOpen = refused && !d.close() && d.isVisible();
            if (byCancelButton)
                d.findChild<QPushButton *>("pb_cancel")->click();
            else
                QTest::keyClick(edit(d, "le_identify"), Qt::Key_Backspace);
        });
        // Both ways of cancelling end exec() with 0 and leave login, password and key empty.
        QCOMPARE(d.exec(), 0);
        QVERIFY(stayedOpen);
        QVERIFY(!d.isVisible());
        QVERIFY(d.login.isEmpty() && d.password.isEmpty() && d.key.isEmpty());
        // Decided: closing is allowed now.
        QCloseEvent ev;
        // After a decision the same close event is accepted, so the refusal holds only while the
        // dialog is undecided.
        QApplication::sendEvent(&d, &ev);
        QVERIFY(ev.isAccepted());
    }

    void okButtonConfirms()
    {
        zuvtest::TempAppDir app;
        QSelUser d(app.path(), "220", nullptr, true, true);
        zuvtest::modal::onNext([&](QWidget *) {
            QTest::keyClicks(edit(d, "le_identify"), "42");
            // The OK button confirms the identifier as Return does, giving the short code 42 as
            // the key.
            d.findChild<QPushButton *>("pb_ok")->click();
        });
        QCOMPARE(d.exec(), 1);
        QCOMPARE(d.key, QString("42"));
    }

    // The remembered login: the password only through the password library.
    void remembered_data()
    {
        QTest::addColumn<bool>("cloak");
        QTest::addColumn<bool>("oldClearFile");
        QTest::addColumn<QString>("shownPassword");
        QTest::addColumn<QString>("shownAfterSave");
        // cloak installs the password library in the temporary folder; oldClearFile writes the ini
        // by hand with the password in clear instead of saving through the dialog.
        QTest::newRow("library, saved by the dialog") << true << false << "pa55 w" << "pa55 w";
        // A stored value the library cannot decrypt is never put into the field.
        QTest::newRow("library, old file in clear") << true << true << "" << "pa55 w";
        QTest::newRow("no library, saved by the dialog") << false << false << "" << "";
        QTest::newRow("no library, old file in clear") << false << true << "" << "";
    }
    void remembered()
    {
        QFETCH(bool, cloak);
        QFETCH(bool, oldClearFile);
        QFETCH(QString, shownPassword);
        QFETCH(QString, shownAfterSave);
        zuvtest::TempAppDir app;
        if (cloak)
            QVERIFY(app.installCloak());

        if (oldClearFile) {
            writeIni(app.iniPath(), "anna", "pa55 w");
        } else {
            QSelUser first(app.path(), "220", nullptr, false, false);
            QVERIFY(!first.findChild<QCheckBox *>("cb_save")->isChecked());
            edit(first, "le_user")->setText("anna");
            edit(first, "le_pass")->setText("pa55 w");
            first.findChild<QCheckBox *>("cb_save")->setChecked(true);
            // Confirming with the box ticked stores the login. The password is stored without its
            // clear text, and left empty when no library is present.
            first.ok();
            QCOMPARE(first.result(), 1);
            QCOMPARE(iniValue(app.iniPath(), "LOGIN"), QString("anna"));
            const QString stored = iniValue(app.iniPath(), "PASS");
            QVERIFY2(!stored.contains("pa55"), qPrintable(stored));
            QCOMPARE(stored.isEmpty(), !cloak);
        }

        QSelUser again(app.path(), "220", nullptr, false, false);
        QCOMPARE(edit(again, "le_user")->text(), QString("anna"));
        // Only a password the library can decrypt is shown. A clear-text file or a missing library
        // leaves the field empty, while the login and the ticked box still come back.
        QCOMPARE(edit(again, "le_pass")->text(), shownPassword);
        QVERIFY(again.findChild<QCheckBox *>("cb_save")->isChecked());
        // Focus goes to the password field when a login is remembered.
        QCOMPARE(again.focusWidget(), edit(again, "le_pass"));
        // The password is retyped so that confirming stores it again, this time through the
        // dialog.
        edit(again, "le_pass")->setText("pa55 w");
        again.ok();
        QCOMPARE(again.password, QString("pa55 w"));
        // Confirming writes both again; never the password in clear.
        QCOMPARE(iniValue(app.iniPath(), "LOGIN"), QString("anna"));
        QVERIFY(!iniValue(app.iniPath(), "PASS").contains("pa55"));

        // Unticked: both forgotten.
        QSelUser third(app.path(), "220", nullptr, false, false);
        // In the clear-text row with the library, the password now shows, because the dialog has
        // rewritten the file.
        QCOMPARE(edit(third, "le_pass")->text(), shownAfterSave);
        third.findChild<QCheckBox *>("cb_save")->setChecked(false);
        third.ok();
        QCOMPARE(third.result(), 1);
        // Confirming with the box unticked removes both keys, so each reads back empty.
        QCOMPARE(iniValue(app.iniPath(), "LOGIN"), QString());
        QCOMPARE(iniValue(app.iniPath(), "PASS"), QString());
    }
};

QTEST_MAIN(TestSelUser)
#include "test_seluser.moc"
