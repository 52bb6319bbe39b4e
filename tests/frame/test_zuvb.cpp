#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QIODevice>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <memory>

#include "qmessevent.h"
#include "setting/setting.h"
#include "modal.h"
#include "testsupport.h"
#include "updater/qupdater.h"
#include "zuvb.h"

// The window works in the program's own folder, which for this test is a
// folder of its own (see CMakeLists.txt): each case starts from a clean one.
class TestZUVb : public QObject
{
    Q_OBJECT

    QString folder() const { return QCoreApplication::applicationDirPath(); }
    QString ini() const { return folder() + "/ZUV.ini"; }

    // The window's connection goes to a port where nothing listens.
    void writeIni(int countMsg = 100, bool currentVersion = true)
    {
        QFile::remove(ini());
        QSettings s(ini(), QSettings::IniFormat);
        s.setValue("INTERFACE/COUNT_MSG", countMsg);
        s.setValue("MYSQL/IP", "127.0.0.1");
        s.setValue("MYSQL/PORT", 1);
        if (currentVersion)
            s.setValue("VERSION/VERSION", "3. 0. 0. 17");
        s.sync();
    }

    // The failed connection's one critical box is answered; then the window
    // has settled (its service menu is enabled for the settings).
    static void settle(ZUVb *w)
    {
        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::NoButton, &box, 60000);
        auto *service = w->findChild<QMenu *>("menu_service");
        QElapsedTimer t;
        t.start();
        while ((!service->isEnabled() || box.text.isEmpty()) && t.elapsed() < 60000)
            QTest::qWait(10);
        QVERIFY2(box.text.startsWith("Помилка з'єднання з БД. \n"), qPrintable(box.text));
    }

    std::unique_ptr<ZUVb> makeWindow(int countMsg = 100, bool currentVersion = true)
    {
        writeIni(countMsg, currentVersion);
        auto w = std::make_unique<ZUVb>();
        settle(w.get());
        w->show();
        QCoreApplication::sendPostedEvents(w.get(), QMessEvent::EventType);
        return w;
    }

    static QTextEdit *panel(ZUVb *w) { return w->findChild<QTextEdit *>("messagePanel"); }

    static void post(ZUVb *w, int level, const QString &text)
    {
        QCoreApplication::postEvent(w, new QMessEvent("In file: here line: 1", text, QMessEvent::ecritical(level)));
        QCoreApplication::sendPostedEvents(w, QMessEvent::EventType);
    }

    // Every character of the panel carries this background colour.
    static bool allBackground(QTextEdit *p, const QColor &c)
    {
        for (QTextBlock b = p->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().background().color() != c)
                    return false;
        return true;
    }

    // Posts until the panel starts afresh; afterwards the counter is 0.
    static void syncToFreshStart(ZUVb *w, int countMsg)
    {
        for (int i = 0; i < countMsg + 5; ++i) {
            const QString t = QString("sync %1").arg(i);
            post(w, QMessEvent::MSG_PLAIN, t);
            if (panel(w)->toPlainText() == t)
                return;
        }
        QFAIL("the panel never started afresh");
    }

private slots:
    void csvSuffix_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("no suffix") << "/tmp/goods" << "/tmp/goods.csv";
        QTest::newRow("csv") << "/tmp/goods.csv" << "/tmp/goods.csv";
        QTest::newRow("other suffix") << "/tmp/goods.txt" << "/tmp/goods.txt";
        QTest::newRow("dot in folder") << "/tmp/a.b/goods" << "/tmp/a.b/goods.csv";
        QTest::newRow("cancelled") << "" << "";
    }
    void csvSuffix()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        QCOMPARE(ZUVb::withCsvSuffix(typed), saved);
    }

    void init()
    {
        for (const QString f : {"ZUV.ini", "zuvb.log", "libcloak.so", "cloak.key"})
            QFile::remove(folder() + "/" + f);
    }

    void startState()
    {
        writeIni();
        auto w = std::make_unique<ZUVb>();
        QCOMPARE(w->windowTitle(), QString("ZUVb  База:user@testbase ver: 3. 0. 0. 17"));
        // Until the connection task has a result only "Редагування" and
        // "Допомога" are in the menu bar (its changes wait in the event queue).
        QStringList shown;
        for (QAction *a : w->menuBar()->actions())
            if (a->isVisible())
                shown << a->text();
        QCOMPARE(shown, (QStringList{"Редагування", "Допомога"}));
        QVERIFY(!w->findChild<QMenu *>("menu_service")->isEnabled());
        settle(w.get());
        w->show();
        QCoreApplication::sendPostedEvents(w.get(), QMessEvent::EventType);
        for (const char *name : {"add", "edit", "del"})
            QVERIFY(!w->findChild<QAction *>(name)->isEnabled());
        QVERIFY(!w->findChild<QMenu *>("menu_export")->isEnabled());
        QVERIFY(!w->findChild<QMenu *>("menu_import")->isEnabled());
        // Without the password library the settings warned, in the panel.
        QVERIFY(panel(w.get())->toPlainText().contains("Не вдалося завантажити криптографічну бібліотеку."));
    }

    void levels()
    {
        auto w = makeWindow();
        QTextEdit *p = panel(w.get());
        const QString before = p->toPlainText();

        // Critical: a box titled with the place; the panel is not touched.
        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::Ok, &box);
        post(w.get(), QMessEvent::MSG_CRITICAL, "Помилка запиту:");
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QString("In file: here line: 1"));
        QCOMPARE(box.text, QString("Помилка запиту:"));
        QCOMPARE(p->toPlainText(), before);

        // Debug and levels above 5: not in the panel.
        post(w.get(), QMessEvent::MSG_DEBUG, "debug");
        post(w.get(), 6, "six");
        post(w.get(), 200, "far");
        QCOMPARE(p->toPlainText(), before);

        const QColor yellowish(255, 250, 0, 130), greenish(30, 255, 0, 130);
        post(w.get(), QMessEvent::MSG_WARNING, "w1");
        QCOMPARE(p->toPlainText(), before + "\n\nw1");
        QVERIFY(allBackground(p, yellowish));
        post(w.get(), 3, "p3");
        post(w.get(), QMessEvent::MSG_PLAIN, "p5");
        QCOMPARE(p->toPlainText(), before + "\n\nw1\n\np3\n\np5");
        QVERIFY(allBackground(p, yellowish));
        post(w.get(), QMessEvent::MSG_INFO, "i1");
        QVERIFY(allBackground(p, greenish));
        post(w.get(), QMessEvent::MSG_PLAIN, "p6");
        QVERIFY(allBackground(p, greenish));
        // The newest message is in view.
        QCOMPARE(p->textCursor().position(), p->document()->characterCount() - 1);
        // Text is shown as it is, never as markup.
        post(w.get(), QMessEvent::MSG_PLAIN, "<b>x</b>");
        QVERIFY(p->toPlainText().endsWith("\n\n<b>x</b>"));
    }

    void countMsg_data()
    {
        QTest::addColumn<int>("countMsg");
        QTest::newRow("0") << 0;
        QTest::newRow("1") << 1;
        QTest::newRow("100") << 100;
        QTest::newRow("255") << 255;
        QTest::newRow("300") << 300;
    }
    void countMsg()
    {
        QFETCH(int, countMsg);
        auto w = makeWindow(countMsg);
        QTextEdit *p = panel(w.get());
        syncToFreshStart(w.get(), countMsg);
        QString expected = p->toPlainText();
        // COUNT_MSG + 1 messages are appended...
        for (int i = 0; i <= countMsg; ++i) {
            const QString t = QString("m%1").arg(i);
            post(w.get(), QMessEvent::MSG_PLAIN, t);
            expected += "\n\n" + t;
            QCOMPARE(p->toPlainText(), expected);
        }
        // ...and the next one starts the panel afresh, also beyond 255.
        post(w.get(), QMessEvent::MSG_PLAIN, "fresh");
        QCOMPARE(p->toPlainText(), QString("fresh"));
    }

    void mouseOnPanel()
    {
        auto w = makeWindow(3);
        QTextEdit *p = panel(w.get());
        syncToFreshStart(w.get(), 3);
        post(w.get(), QMessEvent::MSG_PLAIN, "a");
        post(w.get(), QMessEvent::MSG_PLAIN, "b");
        QTest::mouseDClick(p->viewport(), Qt::RightButton);
        QVERIFY(!p->toPlainText().isEmpty());
        QTest::mouseDClick(p->viewport(), Qt::LeftButton);
        QCOMPARE(p->toPlainText(), QString());
        // The count goes on: two more are appended, the third starts afresh.
        post(w.get(), QMessEvent::MSG_PLAIN, "c");
        QCOMPARE(p->toPlainText(), QString("\n\nc"));
        post(w.get(), QMessEvent::MSG_PLAIN, "d");
        QCOMPARE(p->toPlainText(), QString("\n\nc\n\nd"));
        post(w.get(), QMessEvent::MSG_PLAIN, "e");
        QCOMPARE(p->toPlainText(), QString("e"));

        // The right button toggles between one line and the full height.
        const int oneLine = p->maximumHeight();
        QVERIFY(oneLine < 100);
        QTest::mousePress(p->viewport(), Qt::RightButton);
        QCOMPARE(p->maximumHeight(), w->centralWidget()->height());
        QTest::mousePress(p->viewport(), Qt::MiddleButton);
        QCOMPARE(p->maximumHeight(), w->centralWidget()->height());
        QTest::mousePress(p->viewport(), Qt::RightButton);
        QCOMPARE(p->maximumHeight(), oneLine);
    }

    void closeRefusedWhileTabOpen()
    {
        auto w = makeWindow();
        auto *tabs = w->findChild<QTabWidget *>("tabWidget");
        auto *tab = new QWidget;
        tabs->addTab(tab, "Товари");
        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::Ok, &box);
        QVERIFY(!w->close());
        QVERIFY(w->isVisible());
        QCOMPARE(box.title, QString("Попередження."));
        QCOMPARE(box.text, QString("Перед виходом, закрийте всі вкладки!"));

        tabs->removeTab(0);
        delete tab;
        QVERIFY(w->close());
        QVERIFY(!w->isVisible());
    }

    void versionBanner_data()
    {
        QTest::addColumn<QString>("stored"); // "-": no VERSION key
        QTest::addColumn<bool>("banner");
        QTest::newRow("no version") << "-" << true;
        QTest::newRow("older version") << "3. 0. 0. 16" << true;
        QTest::newRow("current version") << "3. 0. 0. 17" << false;
    }
    void versionBanner()
    {
        QFETCH(QString, stored);
        QFETCH(bool, banner);
        QImage plain;
        {
            auto w = makeWindow(100, true);
            plain = w->findChild<QTabWidget *>("tabWidget")->grab().toImage();
        }
        QFile::remove(ini());
        if (stored != "-")
            QSettings(ini(), QSettings::IniFormat).setValue("VERSION/VERSION", stored);
        ZUVb w;
        settle(&w);
        w.show();
        QCOMPARE(setting::GetVersion(folder()), QString("3. 0. 0. 17"));
        const QImage shown = w.findChild<QTabWidget *>("tabWidget")->grab().toImage();
        QCOMPARE(shown.size(), plain.size());
        QCOMPARE(shown != plain, banner);
        // It stays for the whole run.
        QCOMPARE(w.findChild<QTabWidget *>("tabWidget")->grab().toImage() != plain, banner);
    }

    void menuEntriesDoNotFail()
    {
        auto w = makeWindow();
        for (QAction *a : w->findChildren<QAction *>()) {
            if (a->menu() || a->isSeparator() || a->objectName().isEmpty())
                continue;
            const QString name = a->objectName();
            if (name == "about" || name == "settings") {
                // the about box, or the settings dialog (rejected)
                zuvtest::modal::Seen box;
                zuvtest::modal::answer(QMessageBox::Ok, &box);
                a->trigger();
                if (name == "about")
                    QCOMPARE(box.text, QString("Версія: 3. 0. 0. 17\nРозробник: ZUV\nЗібрано у версії Qt ") + QT_VERSION_STR);
                else
                    QCOMPARE(box.title, QString("Налаштування"));
            } else {
                // Entries may open tabs, file dialogs and message boxes now:
                // every modal one is closed as it comes up.
                zuvtest::modal::Recorder closer(QMessageBox::NoButton, [](QWidget *m, QStringList &) {
                    if (auto *d = qobject_cast<QDialog *>(m))
                        d->reject();
                });
                a->trigger();
                // The failures they report (no database here) come up as boxes too.
                QCoreApplication::sendPostedEvents(w.get(), QMessEvent::EventType);
            }
        }
        auto *tabs = w->findChild<QTabWidget *>("tabWidget");
        for (int i = tabs->count() - 1; i >= 0; --i)
            emit tabs->tabCloseRequested(i);
        QCOMPARE(tabs->count(), 0);
        QVERIFY(w->close());
    }

    // A new start writes after what the log holds: the lines of the start
    // before, which may tell why the program was started again, stay.
    void logKeptAcrossStarts()
    {
        QFile before(folder() + "/zuvb.log");
        QVERIFY(before.open(QIODevice::WriteOnly));
        QVERIFY(before.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        QVERIFY(before.write("a line of the start before\n") > 0);
        before.close();
        auto w = makeWindow();
        emit w->findChild<QUpdater *>()->sigLog("Start process ");
        QFile log(folder() + "/zuvb.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString text = QString::fromLocal8Bit(log.readAll());
        QVERIFY2(text.startsWith("a line of the start before\n") && text.contains("\tStart process "),
                 qPrintable(text));
    }

    void updaterTextsGoToTheLog()
    {
        auto w = makeWindow();
        auto *upd = w->findChild<QUpdater *>();
        QVERIFY(upd);
        emit upd->sigLog("Start process ");
        emit upd->sigError("оновлювач комплексу ZUV вже запущено");
        QFile log(folder() + "/zuvb.log");
        QVERIFY(log.open(QIODevice::ReadOnly));
        // It may name what the updater met: no other account reads it.
        QCOMPARE(log.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // The logged-in user writes its own debug lines; the updater's are INFO.
        QStringList lines = QString::fromLocal8Bit(log.readAll()).split('\n', Qt::SkipEmptyParts);
        lines = lines.filter(QRegularExpression("^(?! DEBUG  \t)"));
        // The window's own connection, to no server here, logged as it failed.
        lines = lines.filter(QRegularExpression("^(?!.*\tПомилка запиту; connect )"));
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("  INFO  \t"));
        QVERIFY(lines[0].endsWith("\tStart process "));
        QVERIFY(lines[1].startsWith("  INFO  \t"));
        QVERIFY(lines[1].endsWith("\tоновлювач комплексу ZUV вже запущено"));
    }
};

QTEST_MAIN(TestZUVb)
#include "test_zuvb.moc"
