/*
 * Tests the password-change dialog QChangPass against a fresh database for each test, seeded with
 * users whose passwords are held either as MD5 or in clear. Each test builds a minimal logged-in
 * user with as(), fills the three password fields, and starts the change by pressing Return,
 * clicking the button, or calling chang() directly. Results are read from three places: the box
 * captured by zuvtest::modal, the notices collected by MsgSink, and the row read back through
 * stored(). A box can only be closed if its answer is queued before the triggering call; otherwise
 * the test blocks on the modal loop.
 */
#include <QCryptographicHash>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QTest>

#include "commitcutter.h"
#include "failurelog.h"
#include "permissions.h"
#include "qchangpass.h"
#include "qloadeduser.h"
#include "modal.h"
#include "msgsink.h"
#include "testsupport.h"
#include "userschema.h"

namespace {

// Gives the lowercase hex MD5 of the UTF-8 bytes, the form the seeded rows hold, so md5("old")
// equals user 1's stored pass.
QString md5(const QString &s)
{
    return QString::fromLatin1(QCryptographicHash::hash(s.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace

class TestChangPass : public QObject
{
    Q_OBJECT

    std::unique_ptr<zuvtest::TestDatabase> db;
    // Owns the user last built by as(). Each call replaces and destroys the previous one, so a
    // dialog must not outlive the next call to as().
    std::unique_ptr<QLoadedUser> who;

    // The logged-in user id, allowed to change the own password.
    const QLoadedUser *as(unsigned id)
    {
        // Nothing is loaded from the database; only the id and the one permission the dialog needs
        // are set. Id 0 matches no row.
        who.reset(new QLoadedUser(nullptr, nullptr));
        who->idUser = qint32(id);
        who->permis[PERM_CHANGE_OWN_PASS] = PL_FULL;
        return who.get();
    }

    // A locking read: a COMMIT still under way on the server is waited for.
    QString stored(int id)
    {
        return db->scalar(QString("SELECT pass FROM users WHERE id=%1 LOCK IN SHARE MODE").arg(id)).toString();
    }

private slots:
    void init()
    {
        // A new database for each test, so a password changed in one data row never leaks into the
        // next.
        db.reset(new zuvtest::TestDatabase);
        QVERIFY2(db->isOpen(), qPrintable(db->error()));
        QVERIFY2(userstest::createUserTables(*db), qPrintable(db->error()));
        // 1 stores its password as MD5, 2 in clear (an older row);
        // 3 and 4 hold the passwords "taken" and "plaintaken".
        QVERIFY2(db->exec(QString("INSERT INTO group_premission (id,name) VALUES (1,'g');\n"
                                  "INSERT INTO users (id,login,pass,key_prem,name,surname,id_g_prem) VALUES"
                                  " (1,'admin','%1','k1','A','A',1),(2,'anna','plainold','k2','B','B',1),"
                                  " (3,'ivan','%2','k3','C','C',1),(4,'petro','plaintaken','k4','D','D',1)")
                              .arg(md5("old"), md5("taken"))),
                  qPrintable(db->error()));
    }
    // Dropping the database here lets init() start from the same seed every time.
    void cleanup() { db.reset(); }

    // Checks the dialog's fixed setup: the three fields hide their text, and pb_change is the
    // default button. The Return key used in change() relies on that default button.
    void form()
    {
        QChangPass d(as(1), db->dbPtr(), nullptr);
        QCOMPARE(d.windowTitle(), QString("Dialog"));
        for (const char *name : {"le_curent_pas", "le_new_pas", "le_new_pasconf"})
            QCOMPARE(d.findChild<QLineEdit *>(name)->echoMode(), QLineEdit::Password);
        QVERIFY(d.findChild<QPushButton *>("pb_change")->isDefault());
        d.show();
        d.findChild<QPushButton *>("pb_cancel")->click();
        QVERIFY(!d.isVisible());
    }

    // Each row gives who is logged in, the three typed texts, the expected box (an empty title
    // means none), and whether the row ends up changed.
    void change_data()
    {
        QTest::addColumn<unsigned>("userId");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("boxTitle"); // empty: no box
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<bool>("changed");
        const QString warn = "Попередження";
        const QString taken = "Цей пароль не можна використати. Оберіть інший!";
        QTest::newRow("confirmation differs") << 1u << "old" << "new1" << "new2" << warn
                                              << "Нові паролі не співпадають!" << false;
        QTest::newRow("wrong current password") << 1u << "wrong" << "new1" << "new1" << warn
                                                << "Поточний пароль не вірний!" << false;
        // Typing the stored hash fails, so the check hashes the typed text instead of comparing it
        // raw with the column.
        QTest::newRow("the stored hash as current password") << 1u << md5("old") << "new1" << "new1" << warn
                                                            << "Поточний пароль не вірний!" << false;
        // A clear-text row matches only byte for byte: "PlainOld" does not match "plainold".
        QTest::newRow("clear row, other case") << 2u << "PlainOld" << "new1" << "new1" << warn
                                               << "Поточний пароль не вірний!" << false;
        // as(0) yields an id with no row, so the current-password check fails the same way as a
        // wrong password.
        QTest::newRow("nobody logged in") << 0u << "old" << "new1" << "new1" << warn
                                          << "Поточний пароль не вірний!" << false;
        QTest::newRow("stored as MD5") << 1u << "old" << "new1" << "new1" << "" << "" << true;
        QTest::newRow("stored in clear") << 2u << "plainold" << "new1" << "new1" << "" << "" << true;
        // An empty new password is accepted, and the stored value becomes md5("").
        QTest::newRow("empty new password") << 1u << "old" << "" << "" << "" << "" << true;
        // A new password equal to another user's password is refused, whether that user's row
        // holds its MD5 (user 3) or its clear text (user 4).
        QTest::newRow("taken, held as MD5") << 1u << "old" << "taken" << "taken" << warn << taken << false;
        QTest::newRow("taken, held in clear") << 1u << "old" << "plaintaken" << "plaintaken" << warn << taken
                                              << false;
    }
    void change()
    {
        QFETCH(unsigned, userId);
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(QString, boxTitle);
        QFETCH(QString, boxText);
        QFETCH(bool, changed);
        // The value is captured before the dialog runs, so a refused change can be checked as
        // leaving the row untouched. User 0 has no row to read.
        const QString before = userId ? stored(int(userId)) : QString();

        MsgSink sink;
        QChangPass d(as(userId), db->dbPtr(), &sink);
        d.findChild<QLineEdit *>("le_curent_pas")->setText(current);
        d.findChild<QLineEdit *>("le_new_pas")->setText(fresh);
        d.findChild<QLineEdit *>("le_new_pasconf")->setText(confirm);
        d.show();
        zuvtest::modal::Seen box;
        // The answer is queued only when a box is expected. If a box appeared anyway, the test
        // would block, and box.seen would never be set.
        if (!boxTitle.isEmpty())
            zuvtest::modal::answer(QMessageBox::Ok, &box);
        // Return in the confirmation field reaches pb_change because it is the default button
        // checked in form().
        QTest::keyClick(d.findChild<QLineEdit *>("le_new_pasconf"), Qt::Key_Return);

        QCOMPARE(box.seen, !boxTitle.isEmpty());
        QCOMPARE(box.title, boxTitle);
        QCOMPARE(box.text, boxText);
        // The dialog closes only on success; any refusal leaves it open for another try.
        QCOMPARE(d.isVisible(), !changed);
        // Said once the server holds it, and only then.
        QCOMPARE(sink.shown(), changed ? QStringList{"2|Пароль змінено."} : QStringList());
        if (!userId)
            return;
        // On success the row holds the MD5 of the new password, even for user 2, whose old row was
        // clear text.
        QCOMPARE(stored(int(userId)), changed ? md5(fresh) : before);
        // Nothing of the server's duplicate message, nor any stored form.
        QVERIFY(!box.text.contains("Duplicate") && !box.text.contains(md5(fresh)));

        // The change is confirmed by a real login: the new password finds the user, and the old
        // one now finds nobody (idUser 0).
        if (changed) {
            // The next login needs the new password.
            QLoadedUser u(nullptr, nullptr);
            // Only users 1 and 2 have changed=true rows in the data.
            const QString login = userId == 1 ? "admin" : "anna";
            u.loadpermis(db->dbPtr(), login, fresh);
            QCOMPARE(u.idUser, int(userId));
            u.loadpermis(db->dbPtr(), login, current);
            QCOMPARE(u.idUser, 0);
        }
    }

    // When the new password equals the current one, no answer is queued. The dialog stays open and
    // the row keeps md5("old").
    void sameAsCurrentDoesNothing()
    {
        QChangPass d(as(1), db->dbPtr(), nullptr);
        for (const char *name : {"le_curent_pas", "le_new_pas", "le_new_pasconf"})
            d.findChild<QLineEdit *>(name)->setText("old");
        d.show();
        d.chang(); // a box here would block the test
        QVERIFY(d.isVisible());
        QCOMPARE(stored(1), md5("old"));
    }

    // The server refuses the new password's write: another user took the
    // password between the check and the write (its unique key), or its text
    // quotes the new hash. The box quotes nothing of the server's text, and
    // neither it nor the log holds a password or a hash.
    void refusedByTheServer_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("boxTitle");
        QTest::addColumn<QString>("boxText"); // empty: any words without Latin
        QTest::addColumn<QString>("code");
        // The trigger rewrites the new pass to user 3's hash, which hits the unique key. The
        // server answers 1062, and the box must show the same words as the row checked in the
        // dialog itself.
        QTest::newRow("taken meanwhile")
            << QString("CREATE TRIGGER steal BEFORE UPDATE ON users FOR EACH ROW SET NEW.pass='%1'").arg(md5("taken"))
            << "Попередження" << "Цей пароль не можна використати. Оберіть інший!" << "1062";
        // The trigger pushes the new hash into a DATE column, so the server refuses with 1292 and
        // its text quotes the value. The box must then carry the query-error title and words
        // without Latin letters.
        QTest::newRow("the new hash quoted")
            << "CREATE TABLE seen (d DATE);\n"
               "CREATE TRIGGER echo BEFORE UPDATE ON users FOR EACH ROW INSERT INTO seen VALUES(NEW.pass)"
            << "Помилка запиту" << "" << "1292";
    }
    void refusedByTheServer()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, boxTitle);
        QFETCH(QString, boxText);
        QFETCH(QString, code);
        // The trigger is installed before the dialog exists, so the check for taken passwords
        // still passes and only the UPDATE is refused.
        QVERIFY2(db->exec(trigger), qPrintable(db->error()));
        MsgSink sink;
        // Failures logged while this object lives can be read back through text().
        const zuvtest::FailureLog log;
        QChangPass d(as(1), db->dbPtr(), &sink);
        d.findChild<QLineEdit *>("le_curent_pas")->setText("old");
        d.findChild<QLineEdit *>("le_new_pas")->setText("fresh");
        d.findChild<QLineEdit *>("le_new_pasconf")->setText("fresh");
        d.show();
        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::Ok, &box);
        d.chang();
        QVERIFY(box.seen);
        QCOMPARE(box.title, boxTitle);
        if (boxText.isEmpty())
            QVERIFY2(!box.text.isEmpty() && !zuvtest::hasLatin(box.text), qPrintable(box.text));
        else
            QCOMPARE(box.text, boxText);
        QVERIFY(d.isVisible());
        // The refused UPDATE leaves the old hash in place, and no success notice reaches the sink.
        QCOMPARE(stored(1), md5("old"));
        QCOMPARE(sink.shown(), QStringList());
        // The log must name the statement and the server code in parentheses, for example
        // "(1062)".
        QVERIFY2(log.text().contains("UPDATE users SET pass=") && log.text().contains("(" + code + ")"),
                 qPrintable(log.text()));
        // Neither the stolen hash, the new password nor the new password's hash may appear in the
        // log or the box.
        for (const QString &secret : {md5("taken"), md5("fresh"), QString("fresh")})
            QVERIFY2(!log.text().contains(secret) && !box.text.contains(secret), qPrintable(log.text()));
    }

    // The new password's write whose COMMIT or its answer was lost: told by
    // what the server holds, read again; when it cannot be read, the words
    // point to what shows it (the login), never to a list.
    void answerLost_data()
    {
        // The mode picks which half of the exchange the cutter drops, either the COMMIT itself or
        // the server's answer to it.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("serverAway"); // no new session after the cut
        QTest::addColumn<bool>("changed");    // the server holds the new password
        QTest::addColumn<QString>("boxText"); // empty: no box, told as changed
        using C = zuvtest::CommitCutter;
        // The COMMIT reached the server, so reading the row again shows the new hash. The change
        // is then treated as done, with no box and the usual notice.
        QTest::newRow("answer lost") << int(C::AnswerLost) << false << true << "";
        // The COMMIT never arrived, so reading again shows the old hash, and the box says nothing
        // was written.
        QTest::newRow("COMMIT lost") << int(C::CommitLost) << false << false
                                     << "Сервер не підтвердив запис змін. Перевірено на сервері: зміни не записано.";
        // refuseAfterCut(true) blocks every new session, so the row cannot be read again. The
        // words then send the user to try logging in.
        QTest::newRow("answer lost, the server away")
            << int(C::AnswerLost) << true << true
            << "Сервер не підтвердив зміну пароля, а перевірити її на сервері не вдалося: новий пароль, можливо, уже "
               "діє. Коли сервер відповідатиме, спробуйте увійти з новим паролем; якщо не вийде, діє старий.";
    }
    void answerLost()
    {
        QFETCH(int, mode);
        QFETCH(bool, serverAway);
        QFETCH(bool, changed);
        QFETCH(QString, boxText);
        // The cutter listens in front of the test server's port. Connections opened through it
        // pass their traffic along until the armed cut fires.
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(db->serverInfo().port));
        MsgSink sink;
        zuvtest::modal::Seen box;
        {
            // The dialog gets this relayed connection, while stored() keeps using the direct one.
            // That way the final check sees what the server really holds.
            QSqlDatabase relayed = cutter.open(*db, "relayed");
            QVERIFY(relayed.isOpen());
            QChangPass d(as(1), &relayed, &sink);
            d.findChild<QLineEdit *>("le_curent_pas")->setText("old");
            d.findChild<QLineEdit *>("le_new_pas")->setText("fresh");
            d.findChild<QLineEdit *>("le_new_pasconf")->setText("fresh");
            d.show();
            if (!boxText.isEmpty())
                zuvtest::modal::answer(QMessageBox::Ok, &box);
            // Both settings are made before chang(), because the cut happens during that call.
            cutter.refuseAfterCut(serverAway);
            cutter.arm(zuvtest::CommitCutter::Mode(mode));
            d.chang();
            // Exactly one cut per run shows the write really passed through the cutter.
            QCOMPARE(cutter.cuts(), 1);
            QCOMPARE(d.isVisible(), !boxText.isEmpty());
            // Closing the connection and leaving the scope drop every handle to "relayed". Qt's
            // removeDatabase expects no handle to still be using it.
            relayed.close();
        }
        QSqlDatabase::removeDatabase("relayed");
        QCOMPARE(box.text, boxText);
        // The words must never point the user to a list.
        QVERIFY2(!box.text.contains("список"), qPrintable(box.text));
        QCOMPARE(sink.shown(), boxText.isEmpty() ? QStringList{"2|Пароль змінено."} : QStringList());
        QCOMPARE(stored(1), md5(changed ? "fresh" : "old"));
    }

    // With the users table dropped, the first query of the change fails. The test expects a
    // Critical box titled as a query error, with no Latin text, and the dialog still open.
    void queryFailureShown()
    {
        QVERIFY(db->exec("DROP TABLE users"));
        QChangPass d(as(1), db->dbPtr(), nullptr);
        d.findChild<QLineEdit *>("le_curent_pas")->setText("old");
        d.findChild<QLineEdit *>("le_new_pas")->setText("n");
        d.findChild<QLineEdit *>("le_new_pasconf")->setText("n");
        d.show();
        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::Ok, &box);
        d.findChild<QPushButton *>("pb_change")->click();
        QVERIFY(box.seen);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QString("Помилка запиту"));
        QVERIFY2(!box.text.isEmpty() && !zuvtest::hasLatin(box.text), qPrintable(box.text));
        QVERIFY(d.isVisible());
    }
};

QTEST_MAIN(TestChangPass)
#include "test_changpass.moc"
