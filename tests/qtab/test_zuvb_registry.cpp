// The catalogue registry inside the main window: its visible() drives the
// window's edit actions and export/import menus, and the window hands menu
// entries, tab changes, closes and the edit actions to it.
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <memory>

#include "qmessevent.h"
#include "tab_table/qtablebase.h"
#include "modal.h"
#include "msgsink.h"
#include "testsupport.h"
#include "zuvb.h"

// Runs from a folder of its own (see CMakeLists.txt): the window's ZUV.ini
// and log go there. Its connection goes to a port where nothing listens.
class TestZUVbRegistry : public QObject
{
    Q_OBJECT

    std::unique_ptr<ZUVb> m_w;

    QAction *action(const char *name) { return m_w->findChild<QAction *>(name); }
    QMenu *menu(const char *name) { return m_w->findChild<QMenu *>(name); }
    QTabWidget *tabs() { return m_w->findChild<QTabWidget *>("tabWidget"); }
    QString panelText()
    {
        QCoreApplication::sendPostedEvents(m_w.get(), QMessEvent::EventType);
        return m_w->findChild<QTextEdit *>("messagePanel")->toPlainText();
    }
    // add, edit, del, import menu, export menu
    QList<bool> enabled()
    {
        return {action("add")->isEnabled(), action("edit")->isEnabled(), action("del")->isEnabled(),
                menu("menu_import")->isEnabled(), menu("menu_export")->isEnabled()};
    }

private slots:
    void init()
    {
        const QString folder = QCoreApplication::applicationDirPath();
        for (const QString f : {"ZUV.ini", "zuvb.log"})
            QFile::remove(folder + "/" + f);
        QSettings s(folder + "/ZUV.ini", QSettings::IniFormat);
        s.setValue("MYSQL/IP", "127.0.0.1");
        s.setValue("MYSQL/PORT", 1);
        s.setValue("VERSION/VERSION", "3. 0. 0. 17");
        s.sync();
        // The failed connection's critical box is answered; then the window
        // has settled (its service menu is enabled for the settings).
        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::NoButton, &box, 60000);
        m_w = std::make_unique<ZUVb>();
        auto *service = m_w->findChild<QMenu *>("menu_service");
        QElapsedTimer t;
        t.start();
        while ((!service->isEnabled() || box.text.isEmpty()) && t.elapsed() < 60000)
            QTest::qWait(10);
        QVERIFY2(box.text.startsWith("Помилка з'єднання з БД."), qPrintable(box.text));
        m_w->show();
        QCoreApplication::sendPostedEvents(m_w.get(), QMessEvent::EventType);
    }
    void cleanup()
    {
        tabs()->clear();
        m_w.reset();
    }

    void visibleDrivesActions_data()
    {
        QTest::addColumn<bool>("vis");
        QTest::addColumn<bool>("exp");
        QTest::addColumn<QList<bool>>("state");
        QTest::newRow("full") << true << false << QList<bool>{true, true, true, true, true};
        QTest::newRow("view only, export") << false << true << QList<bool>{false, false, false, false, true};
        QTest::newRow("view only") << false << false << QList<bool>{false, false, false, false, false};
    }
    void visibleDrivesActions()
    {
        QFETCH(bool, vis);
        QFETCH(bool, exp);
        QFETCH(QList<bool>, state);
        auto *reg = m_w->findChild<QTableBase *>();
        QVERIFY(reg);
        emit reg->visible(!vis, !exp);
        emit reg->visible(vis, exp);
        QCOMPARE(enabled(), state);
    }

    // A tab that is not the registry's: no editing, it is not closed by the
    // registry, and delete still answers with the refusal.
    void foreignTab()
    {
        auto *reg = m_w->findChild<QTableBase *>();
        emit reg->visible(true, true);
        tabs()->addTab(new QWidget, "чужа");
        tabs()->setCurrentIndex(0);
        QCOMPARE(enabled(), (QList<bool>{false, false, false, false, false}));
        emit tabs()->tabCloseRequested(0);
        QCOMPARE(tabs()->count(), 1);
        action("del")->setEnabled(true);
        action("del")->trigger();
        QVERIFY(panelText().endsWith("Видалення заборонене!!!"));
    }

    // A menu entry opens its tab once; the user (nobody logged in) may not
    // edit it; closing it through the tab widget deletes it.
    void dictionaryTabThroughWindow()
    {
        auto *reg = m_w->findChild<QTableBase *>();
        emit reg->visible(true, true);
        // Without a database the tab's load fails with one critical box.
        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::NoButton, &box);
        action("mt_group_goods")->trigger();
        QCoreApplication::sendPostedEvents(m_w.get(), QMessEvent::EventType);
        QCOMPARE(box.text, QString("Помилка запиту.\nНемає з'єднання з сервером: перевірте мережу й налаштування "
                                   "сервера. Дані не прочитано."));
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(tabs()->tabText(0), QString("Групи товарів"));
        QPointer<QTab> tab = reg->tab(QTableBase::TabGroupGoods);
        QVERIFY(tab);
        QCOMPARE(tabs()->currentWidget(), tab.data());
        QCOMPARE(enabled(), (QList<bool>{false, false, false, false, false}));

        action("mt_group_goods")->trigger();
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(reg->tab(QTableBase::TabGroupGoods), tab.data());

        emit tabs()->tabCloseRequested(0);
        QCOMPARE(tabs()->count(), 0);
        QVERIFY(tab.isNull());
        QVERIFY(!reg->tab(QTableBase::TabGroupGoods));
    }

    // A report's menu entry opens its tab once; while it is current only the
    // export is offered; closing its tab deletes it.
    void reportThroughWindow()
    {
        // Without a database the shop groups cannot be read: one critical box.
        zuvtest::modal::Seen box;
        zuvtest::modal::answer(QMessageBox::NoButton, &box);
        action("mz_zzvit")->trigger();
        QCoreApplication::sendPostedEvents(m_w.get(), QMessEvent::EventType);
        QVERIFY2(box.text.startsWith("Помилка запиту:\n") && !zuvtest::hasLatin(box.text), qPrintable(box.text));
        QCOMPARE(tabs()->count(), 1);
        QCOMPARE(tabs()->tabText(0), QString("Z - Звіти"));
        QPointer<QWidget> report = tabs()->currentWidget();
        QCOMPARE(enabled(), (QList<bool>{false, false, false, false, true}));
        action("mz_zzvit")->trigger();
        QCOMPARE(tabs()->count(), 1);
        emit tabs()->tabCloseRequested(0);
        QCOMPARE(tabs()->count(), 0);
        QVERIFY(report.isNull());
    }

    // Every row of the table of tabs names a menu entry of the window, the
    // entries never offered stay hidden, and an offered entry opens a tab
    // under its own words ("Каси" opens "Каси").
    void everyTabHasItsMenuEntry()
    {
        for (int k = 0; k < QTableBase::TabKindCount; ++k) {
            const QTableBase::TabEntry &e = QTableBase::entry(QTableBase::TabKind(k));
            QCOMPARE(int(e.kind), k);
            QAction *a = action(e.action);
            QVERIFY2(a, e.action);
            QVERIFY(e.slot);
            if (e.offer == QTableBase::OfferNever)
                QVERIFY2(!a->isVisible(), e.action);
            else
                QCOMPARE(QTableBase::tabTitle(e.kind), a->text());
        }
    }
};

QTEST_MAIN(TestZUVbRegistry)
#include "test_zuvb_registry.moc"
