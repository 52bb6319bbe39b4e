// The cash desk's main window without a cash-desk id (no worker): keys,
// status lamp and buttons on the worker's events, messages, first start.
#include <QApplication>
#include <QChar>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTest>

#include "modal.h"
#include "qmessevent.h"
#include "testsupport.h"
#include "qsetting.h"
#include "zuvf.h"
#include "qsetting.h"
#include "sale/qcalccash.h"

namespace {

// The three lamp states are compared as exact style-sheet strings, so any change to the style text
// the window gives lb_syncstatus must be made here too.
const char kRed[] = "background-color: #FF3333";
const char kYellow[] = "background-color: #FFFF33";
const char kGreen[] = "background-color: #33FF33";

// Reads the whole log from the temporary application folder, or returns an empty string when the
// file cannot be opened, so callers' contains() checks then fail instead of crashing.
QString readLog(const zuvtest::TempAppDir &app)
{
    QFile f(app.filePath("zuvf.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}

// The sale action asks who sells first: cancel that prompt.
void cancelNextLogin()
{
    // Registers a handler for the next modal widget only and invokes its "canc" slot by name, so a
    // renamed slot shows up only at run time, with the prompt left open.
    zuvtest::modal::onNext([](QWidget *w) { QMetaObject::invokeMethod(w, "canc"); });
}

} // namespace

// init() gives each test a fresh folder and a window with no cash-desk id, so no worker thread
// runs. The tests drive the window only through events, keys and clicks.
class TestZuvfWindow : public QObject
{
    Q_OBJECT

    zuvtest::TempAppDir *m_app = nullptr;
    // Created in init() and deleted in cleanup() before the folder it was given.
    ZUVf *m_w = nullptr;

    // findChild returns null when no child has that object name, so a widget renamed in the form
    // crashes the calling test instead of failing it.
    QPushButton *button(const char *name) { return m_w->findChild<QPushButton *>(name); }
    QLabel *label(const char *name) { return m_w->findChild<QLabel *>(name); }
    // The lamp colour is read from the status label's style sheet, which is where the window
    // records it.
    QString lamp() { return label("lb_syncstatus")->styleSheet(); }
    // The base class's show: the window's own one asks for a cash-desk id first.
    void showPlain()
    {
        // The cast selects QWidget::show rather than ZUVf's own show, which would first stop and
        // ask for the missing cash-desk id.
        static_cast<QWidget *>(m_w)->show();
        // A QVERIFY inside a helper returns only from the helper, so a failure here is reported
        // but the calling test keeps running.
        QVERIFY(QTest::qWaitForWindowExposed(m_w));
    }
    void post(int type)
    {
        // sendEvent delivers synchronously, so the window's handler has run before post() returns.
        // The event can live on the stack because sendEvent does not take ownership of it.
        QEvent ev{QEvent::Type(type)};
        QCoreApplication::sendEvent(m_w, &ev);
    }

private slots:
    void init()
    {
        m_app = new zuvtest::TempAppDir;
        // If the folder cannot be prepared, the test stops here before any window exists.
        QVERIFY(m_app->installCloak());
        m_w = new ZUVf(nullptr, m_app->path());
        // Every test in this file relies on this premise: without an id, constructing the window
        // starts no worker.
        QVERIFY(!m_w->isWorkerRunning());
    }
    void cleanup()
    {
        delete m_w;
        delete m_app;
    }

    // Each row gives worker event types sent in order, the lamp expected afterwards, and whether
    // sale and service are enabled.
    void lampAndButtonsFollowWorkerEvents_data()
    {
        QTest::addColumn<QList<int>>("events");
        QTest::addColumn<QString>("lampAfter");
        QTest::addColumn<bool>("saleEnabled");
        // With no events the window stays as constructed: a red lamp and enabled buttons.
        QTest::newRow("none") << QList<int>{} << kRed << true;
        QTest::newRow("started") << QList<int>{EVT_SYNC_STARTED} << kRed << false;
        // EVT_SYNC_CONNECTED after started leaves the same state as started alone.
        QTest::newRow("connected is not handled")
            << QList<int>{EVT_SYNC_STARTED, EVT_SYNC_CONNECTED} << kRed << false;
        QTest::newRow("sale ready") << QList<int>{EVT_SYNC_STARTED, EVT_SYNC_SALE_READY} << kYellow << true;
        QTest::newRow("complete")
            << QList<int>{EVT_SYNC_STARTED, EVT_SYNC_SALE_READY, EVT_SYNC_COMPLETE} << kGreen << true;
        // Finished without sale-ready or complete turns the buttons back on but leaves the lamp
        // red.
        QTest::newRow("failed sync: finished only") << QList<int>{EVT_SYNC_STARTED, EVT_SYNC_FINISHED} << kRed << true;
        // A start after a complete turns the buttons off again but keeps the green lamp.
        QTest::newRow("restarted after green")
            << QList<int>{EVT_SYNC_STARTED, EVT_SYNC_COMPLETE, EVT_SYNC_STARTED} << kGreen << false;
    }
    void lampAndButtonsFollowWorkerEvents()
    {
        QFETCH(QList<int>, events);
        QFETCH(QString, lampAfter);
        QFETCH(bool, saleEnabled);
        // Checks the starting colour first, so each row's result comes from its own events alone.
        QCOMPARE(lamp(), QString(kRed));
        for (int e : events)
            post(e);
        QCOMPARE(lamp(), lampAfter);
        QCOMPARE(button("pb_sale")->isEnabled(), saleEnabled);
        // The service-operations button follows the same flag as sale.
        QCOMPARE(button("pb_slujb_op")->isEnabled(), saleEnabled);
        // The other buttons never follow the synchronisation.
        for (const char *b : {"pb_send", "pb_setting", "pb_exit", "pb_calc"})
            QVERIFY2(button(b)->isEnabled(), b);
    }

    void messagesGoToStatusLineOrBox()
    {
        // Each level below critical replaces the status line. The text carries the level's number,
        // so every pass expects a different string.
        for (auto level : {QMessEvent::MSG_WARNING, QMessEvent::MSG_INFO, QMessEvent::MSG_DEBUG,
                           QMessEvent::MSG_PLAIN}) {
            const QString text = QString("повідомлення %1").arg(int(level));
            QMessEvent m("In file: x line: 1", text, level);
            // A true result means the window reports the event as handled.
            QVERIFY(QCoreApplication::sendEvent(m_w, &m));
            QCOMPARE(label("lb_statbar")->text(), text);
        }
        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::Ok, &box);
        // The critical level goes to a message box instead: the first argument becomes its title
        // and the second its text.
        QMessEvent critical("In file: base/x.cpp line: 7", "Щось зламалось", QMessEvent::MSG_CRITICAL);
        QVERIFY(QCoreApplication::sendEvent(m_w, &critical));
        QCOMPARE(box.title, QString("In file: base/x.cpp line: 7"));
        QCOMPARE(box.text, QString("Щось зламалось"));
        // A box does not touch the status line; the log has the place and the text.
        QCOMPARE(label("lb_statbar")->text(), QString("повідомлення 5"));
        QVERIFY(readLog(*m_app).contains("CRITICAL"));
        // The log joins the place and the text with no separator, as the expected substring shows.
        QVERIFY(readLog(*m_app).contains("In file: base/x.cpp line: 7Щось зламалось"));
    }

    // Whatever the status line says, the window keeps its size: a long
    // message, one without blanks, or many lines, is fitted to the window.
    void longStatusKeepsTheWindowsSize_data()
    {
        QTest::addColumn<QString>("text");
        const QString words = QString("Немає з'єднання з глобальним сервером 192.168.100.200:3306. ").repeated(20);
        QTest::newRow("long line of words") << words;
        // Six hundred copies of one character with no blank between them give no point at which a
        // wrap could break the line.
        QTest::newRow("one long word") << QString(600, QChar(0x0416));
        QTest::newRow("many lines") << QString("рядок\n").repeated(40);
    }
    void longStatusKeepsTheWindowsSize()
    {
        QFETCH(QString, text);
        showPlain();
        // Size and size hint are taken after the window is shown and before the message, so any
        // change comes from the message alone.
        const QSize size = m_w->size();
        const int hintWidth = m_w->sizeHint().width();
        QMessEvent m("In file: x line: 1", text, QMessEvent::MSG_WARNING);
        QVERIFY(QCoreApplication::sendEvent(m_w, &m));
        // Lets queued layout requests run before the sizes are compared; otherwise a layout change
        // would show only later.
        QCoreApplication::processEvents();
        QCOMPARE(label("lb_statbar")->text(), text);
        QCOMPARE(m_w->size(), size);
        QCOMPARE(m_w->sizeHint().width(), hintWidth);
        // If the minimum size hint were larger than the current size, a layout could push the
        // window bigger.
        QVERIFY(m_w->minimumSizeHint().width() <= size.width());
        QVERIFY(m_w->minimumSizeHint().height() <= size.height());
    }

    // A long message shows its beginning at the top of the status line and
    // goes on below it, wrapped.
    void longStatusShowsItsBeginningOnSeveralLines()
    {
        showPlain();
        QLabel *status = label("lb_statbar");
        // One line of the label's font; the grabbed rectangles below are measured in it.
        const int line = status->fontMetrics().lineSpacing();
        const QString first = "Немає з'єднання з глобальним сервером.";
        // Covers the first word plus 2 pixels at the label's top left, so identical pixels mean
        // the text neither moved, was centred nor scrolled.
        const QRect start(0, 0, status->fontMetrics().horizontalAdvance("Немає") + 2, line);
        auto show = [&](const QString &text) {
            QMessEvent m("In file: x line: 1", text, QMessEvent::MSG_WARNING);
            QVERIFY(QCoreApplication::sendEvent(m_w, &m));
            QCoreApplication::processEvents();
        };
        show(first);
        const QImage alone = status->grab(start).toImage();
        show(first + QString(" Сервер 192.168.100.200:3306 не відповів.").repeated(20));
        QCOMPARE(status->grab(start).toImage(), alone);
        // Something is drawn on the second line.
        const QImage second = status->grab(QRect(0, line, status->width(), line)).toImage();
        bool drawn = false;
        // Any pixel that differs from the top-left one counts as drawn text; a blank line gives
        // uniform pixels.
        for (int y = 0; y < second.height() && !drawn; ++y)
            for (int x = 0; x < second.width() && !drawn; ++x)
                drawn = second.pixel(x, y) != second.pixel(0, 0);
        QVERIFY(drawn);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("button"); // made unavailable first, when not empty
        QTest::addColumn<bool>("hide");      // hidden instead of disabled
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("sells");
        QTest::newRow("6 closes") << int(Qt::Key_6) << "" << false << true << false;
        QTest::newRow("Escape closes") << int(Qt::Key_Escape) << "" << false << true << false;
        // With exit disabled, neither 6 nor Escape closes the window.
        QTest::newRow("6, exit disabled") << int(Qt::Key_6) << "pb_exit" << false << false << false;
        QTest::newRow("Escape, exit disabled") << int(Qt::Key_Escape) << "pb_exit" << false << false << false;
        // Hidden but still enabled, exit still closes, so for this button only its enabled state
        // counts.
        QTest::newRow("6, exit hidden but enabled") << int(Qt::Key_6) << "pb_exit" << true << true << false;
        QTest::newRow("1 sells") << int(Qt::Key_1) << "" << false << false << true;
        QTest::newRow("1, sale disabled") << int(Qt::Key_1) << "pb_sale" << false << false << false;
        // Unlike exit, a hidden sale button alone is enough to stop key 1.
        QTest::newRow("1, sale hidden") << int(Qt::Key_1) << "pb_sale" << true << false << false;
        QTest::newRow("Return") << int(Qt::Key_Return) << "" << false << false << false;
        QTest::newRow("other digit") << int(Qt::Key_3) << "" << false << false << false;
        QTest::newRow("letter") << int(Qt::Key_A) << "" << false << false << false;
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(QString, button);
        QFETCH(bool, hide);
        QFETCH(bool, closes);
        QFETCH(bool, sells);
        showPlain();
        // The helper is reached through this-> because the fetched QString named button hides it.
        if (!button.isEmpty()) {
            if (hide)
                this->button(button.toLatin1())->hide();
            else
                this->button(button.toLatin1())->setEnabled(false);
        }
        // The sale first asks for a login, so the cancel handler must be registered before the
        // key; otherwise the prompt would block the test.
        if (sells)
            cancelNextLogin();
        QTest::keyClick(m_w, Qt::Key(key));
        QCOMPARE(!m_w->isVisible(), closes);
        // The sale is detected only by its entry line in the log.
        QCOMPARE(readLog(*m_app).contains("In ZUVf::sale\n"), sells);
    }

    // Return and Enter never click a button; the keys go on to the window.
    void enterNeverClicksAButton()
    {
        showPlain();
        for (const char *name : {"pb_sale", "pb_slujb_op", "pb_send", "pb_setting", "pb_exit", "pb_calc"}) {
            QPushButton *b = button(name);
            // If the spy counts zero after both keys and the window is still visible, neither key
            // clicked the button nor closed the window.
            QSignalSpy clicked(b, &QPushButton::clicked);
            b->setFocus();
            QTest::keyClick(b, Qt::Key_Return);
            QTest::keyClick(b, Qt::Key_Enter);
            QCOMPARE(clicked.count(), 0);
            QVERIFY2(m_w->isVisible(), name);
        }
        // Key 1 with a button focused still reaches the window.
        button("pb_exit")->setFocus();
        cancelNextLogin();
        // Key 1 sent to the focused exit button still reaches the window's sale handling, as the
        // log shows.
        QTest::keyClick(button("pb_exit"), Qt::Key_1);
        QVERIFY(readLog(*m_app).contains("In ZUVf::sale\n"));
        QVERIFY(m_w->isVisible());
    }

    void hidingTheButtons()
    {
        showPlain();
        const QStringList buttons{"pb_sale", "pb_slujb_op", "pb_send", "pb_setting", "pb_exit", "pb_calc"};
        const QStringList labels{"lb_syncstatus", "lb_statbar_title", "lb_statbar", "lb_version"};
        // Hides and disables all six buttons and hides the four labels.
        m_w->setEnableBootoms(false);
        for (const QString &b : buttons) {
            QVERIFY2(!button(b.toLatin1())->isVisible(), qPrintable(b));
            QVERIFY2(!button(b.toLatin1())->isEnabled(), qPrintable(b));
        }
        for (const QString &l : labels)
            QVERIFY2(!label(l.toLatin1())->isVisible(), qPrintable(l));
        // Nothing reacts while the buttons are away.
        QTest::keyClick(m_w, Qt::Key_6);
        QTest::keyClick(m_w, Qt::Key_1);
        QVERIFY(m_w->isVisible());
        QVERIFY(!readLog(*m_app).contains("In ZUVf::sale\n"));

        // Started disables sale and service, yet setEnableBootoms(true) then enables all six
        // buttons regardless of the synchronisation state.
        post(EVT_SYNC_STARTED);
        m_w->setEnableBootoms(true);
        for (const QString &b : buttons) {
            QVERIFY2(button(b.toLatin1())->isVisible(), qPrintable(b));
            QVERIFY2(button(b.toLatin1())->isEnabled(), qPrintable(b));
        }
        for (const QString &l : labels)
            QVERIFY2(label(l.toLatin1())->isVisible(), qPrintable(l));
    }

    // A new sale or service operation starts with an empty status line: a
    // message of an earlier one (before a Z report, say) does not linger.
    void newOperationClearsTheStatusLine_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("sale") << int(Qt::Key_1);
        // Key 2 starts the service operation, which also opens with a login prompt that is
        // cancelled here.
        QTest::newRow("service") << int(Qt::Key_2);
    }
    void newOperationClearsTheStatusLine()
    {
        QFETCH(int, key);
        showPlain();
        QMessEvent old("In file: x line: 1", "старе повідомлення", QMessEvent::MSG_WARNING);
        QVERIFY(QCoreApplication::sendEvent(m_w, &old));
        QCOMPARE(label("lb_statbar")->text(), QString("старе повідомлення"));
        cancelNextLogin();
        QTest::keyClick(m_w, Qt::Key(key));
        // The line is empty even though the login was cancelled, so it is cleared before the
        // prompt appears.
        QCOMPARE(label("lb_statbar")->text(), QString());
    }

    // A sale window already open (its connection exists): no second one.
    void secondSaleWindowRefused()
    {
        showPlain();
        // A connection named "LSale" is taken as an open sale window; adding it without opening it
        // is enough.
        QSqlDatabase::addDatabase("QMYSQL", "LSale");
        QTest::keyClick(m_w, Qt::Key_1); // no login prompt comes up
        QSqlDatabase::removeDatabase("LSale");
        QVERIFY(readLog(*m_app).contains("In ZUVf::sale Вікно продажу вже відкрито!"));
        // The refusal reaches the status line as a posted message event, so it must be delivered
        // before the label is checked.
        QCoreApplication::sendPostedEvents(m_w, QMessEvent::EventType);
        QVERIFY(label("lb_statbar")->text().contains("Вікно продажу вже відкрито!"));
        QVERIFY(button("pb_sale")->isVisible() && button("pb_sale")->isEnabled());
    }

    // Key 9 and the calculator button open the one calculator, whose counts
    // stay from one opening to the next; the buttons are away meanwhile.
    void calculatorFromKeyAndButton()
    {
        showPlain();
        m_w->settings()->iface.fullScreenMode = false;
        QCalcCash *calc = m_w->calculator();
        QVERIFY(calc);
        QStringList seen;
        auto typeIn = [&](const QString &digits) {
            zuvtest::modal::onNext([&, digits](QWidget *modal) {
                // Each record has three parts: "1" when the modal is the calculator, the pb_calc
                // visibility, then the 500 field's text. For example, "100" means calculator,
                // button hidden, field "0".
                seen << QString::number(modal == calc) + QString::number(button("pb_calc")->isVisible())
                            + calc->findChild<QLineEdit *>("le_count_bill_500")->text();
                for (QChar c : digits)
                    QTest::keyClick(calc->focusWidget(), Qt::Key(Qt::Key_0 + c.digitValue()));
                QTest::keyClick(calc->focusWidget(), Qt::Key_Backspace);
            });
        };
        typeIn("3");
        QTest::keyClick(m_w, Qt::Key_9);
        QVERIFY(button("pb_calc")->isVisible() && button("pb_sale")->isEnabled());
        typeIn("1");
        button("pb_calc")->click();
        // The field read "0" at the first opening and "3" at the second, and holds "31" after the
        // second, so the counts carry over between openings.
        QCOMPARE(seen, (QStringList{"100", "103"}));
        QCOMPARE(calc->findChild<QLineEdit *>("le_count_bill_500")->text(), QString("31"));
        QVERIFY(button("pb_exit")->isVisible());
    }

    void firstStartAsksForTheCashDeskId()
    {
        zuvtest::modal::Seen box;
        bool promptCancelled = false;
        // Then the settings dialog asks who is there: cancelled, it opens nothing.
        zuvtest::modal::answer(QMessageBox::Ok, &box, 5000, [&] {
            zuvtest::modal::onNext([&](QWidget *prompt) {
                promptCancelled = prompt->objectName() == "QSelUser";
                if (auto *b = prompt->findChild<QPushButton *>("pb_cancel"))
                    b->click();
            });
        });
        // This time ZUVf's own show runs, so the first-start path is taken.
        m_w->show();
        QVERIFY(promptCancelled);
        QCOMPARE(box.title, QString("Інформація"));
        QCOMPARE(box.text, QString("Перший запуск. Встановіть id каси."));
        QVERIFY(m_w->isVisible());
        const QString log = readLog(*m_app);
        QVERIFY(log.contains("In ZUVf::show Перший запуск. Встановіть id каси."));
        // The same text is logged twice: once after the "In ZUVf::show" prefix and once after a
        // tab.
        QVERIFY(log.contains("\tПерший запуск. Встановіть id каси."));
        // No worker without an id: the window closes at once.
        QVERIFY(m_w->close());
    }

    // The settings button runs the settings dialog: login prompt, then the
    // form (the local database is unreachable here, so anybody may).
    void settingsButtonOpensTheDialog()
    {
        qsetting *set = m_w->settings();
        set->kassa.identify = false;
        bool formShown = false;
        // No printer driver in this folder: the printer page reports it.
        zuvtest::modal::Recorder boxes;
        zuvtest::modal::onNext([&](QWidget *prompt) {
            QVERIFY(prompt->objectName() == "QSelUser");
            prompt->findChild<QLineEdit *>("le_user")->setText("kasyr");
            // Registered before OK is clicked, so the handler is in place when the settings form
            // appears.
            zuvtest::modal::whenShown(set, [&] {
                formShown = true;
                set->findChild<QPushButton *>("pb_cancel")->click();
            });
            prompt->findChild<QPushButton *>("pb_ok")->click();
        });
        button("pb_setting")->click();
        QVERIFY(formShown);
        // Takes the part before the first '|' of the first recorded box.
        QCOMPARE(boxes.take().value(0).section('|', 0, 0), QString("Помилка завантаження бібліотеки принтера!"));
        // With the settings cancelled, no worker was started and the lamp stays red.
        QVERIFY(!m_w->isWorkerRunning());
        QCOMPARE(lamp(), QString(kRed));
    }

    void versionAndLamp()
    {
        QCOMPARE(label("lb_version")->text(), QString("3. 0. 0. 13"));
        QCOMPARE(label("lb_version")->font().weight(), int(QFont::Black));
        QCOMPARE(lamp(), QString(kRed));
        QCOMPARE(m_w->windowTitle(), QString("ZUVf"));
    }

    // The till's log may hold a card's digits: no other account reads it.
    void logReadByTheOwnerOnly()
    {
        // Every group and other bit; masking the log's permissions with these must leave nothing.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                          | QFile::WriteOther | QFile::ExeOther;
        // The log already exists right after construction, before any message is written.
        QVERIFY(QFile::exists(m_app->filePath("zuvf.log")));
        QCOMPARE(QFile::permissions(m_app->filePath("zuvf.log")) & others, QFile::Permissions());
    }
};

// Widgets are used, so the test entry point must create a full QApplication.
QTEST_MAIN(TestZuvfWindow)
#include "test_zuvf_window.moc"
