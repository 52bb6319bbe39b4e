// The tax tab (rates in hundredths, unchanged text writes nothing, view
// only, reload after another instance's change) and the read-only tabs
// (goods per shop, record kinds, header-only journal lists).
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTest>

#include "modal.h"
#include "tabcells.h"
#include "globaldb.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "setting/qcomands.h"
#include "tab_table/qtabdevices.h"
#include "tab_table/qtabjournal.h"
#include "tab_table/qtabslujbop.h"
#include "tab_table/qtabtax.h"

namespace {

using tabcells::model;

// Display text of every column in row r, as many as the model reports.
QStringList row(QWidget *tab, int r)
{
    QStringList out;
    for (int c = 0; c < model(tab)->columnCount(); ++c)
        out << model(tab)->index(r, c).data().toString();
    return out;
}

// Horizontal header titles, in column order.
QStringList headers(QWidget *tab)
{
    QStringList out;
    for (int c = 0; c < model(tab)->columnCount(); ++c)
        out << model(tab)->headerData(c, Qt::Horizontal).toString();
    return out;
}

// Types text into the cell's editor and commits it the way the view does.
void settle()
{
    // Each round delivers the deferred deletions posted so far and then other pending events,
    // which can post more work. Five rounds give chained work, such as an insert started by a
    // closing editor, room to finish.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The editor the view has open at (r, c), or null when none is open there.
QWidget *openEditor(QWidget *tab, int r, int c)
{
    auto *view = tab->findChild<QTableView *>();
    return view->indexWidget(model(tab)->index(r, c));
}

// Goes through the delegate, so no editor needs to be visible and no event loop needs to run.
void edit(QWidget *tab, int r, int c, const QString &text)
{
    tabcells::commitCell(tab, r, c, text);
}

} // namespace

// Each test gets a fresh GlobalDb with its seeded tables. The user is rebuilt per test with full
// tax and launch-command rights, and tests add others as needed.
class TestCatalogueTabs : public QObject
{
    Q_OBJECT
    std::unique_ptr<GlobalDb> g;
    QLoadedUser *m_user = nullptr;

private slots:
    void init()
    {
        // setUp returns an empty string on success, otherwise the error text.
        g.reset(new GlobalDb);
        const QString err = g->setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        m_user = new QLoadedUser(nullptr, nullptr);
        m_user->permis[PERM_TAB_TAX] = PL_FULL;
        m_user->permis[PERM_COMANDS] = PL_FULL;
    }
    // The tab delegates are children of the sink, not of the tabs, so they are deleted here before
    // g and its sink go.
    void cleanup()
    {
        delete m_user;
        m_user = nullptr;
        qDeleteAll(g->sink.findChildren<QTabTaxDelegate *>());
        qDeleteAll(g->sink.findChildren<QTabDevicesDelegate *>());
        g.reset();
    }

    void taxRates()
    {
        QTabTax tab(&g->db, m_user, &g->sink, nullptr, nullptr);
        QCOMPARE(headers(&tab), QStringList({"id", "Назва податку", "Ставка податку %", "Назва додаткового збору",
                                             "Ставка додаткового збору %"}));
        // The seed rate is shown with two decimals.
        QCOMPARE(row(&tab, 1), QStringList({"2", "ПДВ Б", "20.00", "ДОД Б", "5.00"}));
        QVERIFY(tab.findChild<QTableView *>()->editTriggers() != QAbstractItemView::NoEditTriggers);

        // "07.50" is stored as 750 hundredths and shown back as "7.50".
        edit(&tab, 0, 2, "07.50");
        QCOMPARE(g->scalar("SELECT pdv_proc FROM tax WHERE id=1").toInt(), 750);
        QCOMPARE(model(&tab)->index(0, 2).data().toString(), QString("7.50"));
        // A cleared field keeps only the mask's point: a rate of 0.
        edit(&tab, 1, 4, "");
        QCOMPARE(g->scalar("SELECT dod_proc FROM tax WHERE id=2").toInt(), 0);
        QCOMPARE(model(&tab)->index(1, 4).data().toString(), QString("0.00"));
        // A quote inside the name is stored unchanged.
        edit(&tab, 0, 1, "ПДВ O'А");
        QCOMPARE(g->scalar("SELECT name FROM tax WHERE id=1").toString(), QString("ПДВ O'А"));

        // The text shown, unchanged: nothing written.
        QVERIFY(g->exec("UPDATE tax SET data_update='2020-01-01 00:00:00' WHERE id=2"));
        // "20.00" is exactly what row 2 already shows.
        edit(&tab, 1, 2, "20.00");
        QCOMPARE(g->scalar("SELECT data_update FROM tax WHERE id=2").toDateTime().date().year(), 2020);
        QCOMPARE(g->sink.shown(), QStringList());
    }

    void taxViewOnly()
    {
        m_user->permis[PERM_TAB_TAX] = PL_VIEW_ONLY;
        QTabTax tab(&g->db, m_user, &g->sink, nullptr, nullptr);
        // With view-only rights the view offers no way to edit, yet all five seed rows are listed.
        QCOMPARE(tab.findChild<QTableView *>()->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(model(&tab)->rowCount(), 5);
    }

    // Another instance changed the table since the load: the next write here
    // reloads, so the other change shows as well.
    void taxReloadsAfterOtherChange()
    {
        QTabTax tab(&g->db, m_user, &g->sink, nullptr, nullptr);
        // A second connection acting as another instance.
        QSqlDatabase other = g->tdb->openExtra("other");
        QSqlQuery q(other);
        QVERIFY(q.exec("UPDATE tax SET dod_name='Збір' WHERE id=5"));
        // The stamp is pushed one second ahead, so it is later than this tab's load even within
        // the same second.
        QVERIFY(q.exec("UPDATE updat SET updat=NOW() + INTERVAL 1 SECOND WHERE name='tax'"));
        // This write sees the newer stamp and reloads. Row 4 then shows the other instance's name,
        // and row 0 the new rate.
        edit(&tab, 0, 4, "01.00");
        QCOMPARE(model(&tab)->rowCount(), 5);
        QCOMPARE(model(&tab)->index(4, 3).data().toString(), QString("Збір"));
        QCOMPARE(model(&tab)->index(0, 4).data().toString(), QString("1.00"));
    }

    void serviceOperations()
    {
        m_user->permis[PERM_TAB_SLUJB_OP] = PL_FULL;
        QTabSlujbOp tab(&g->db, m_user, &g->sink, nullptr, nullptr);
        QCOMPARE(row(&tab, 0), QStringList({"1", "Службове внесення", "Внесення"}));
        QCOMPARE(row(&tab, 1), QStringList({"2", "Службове вилучення", "Вилучення"}));
        // The seeded rows never open (a dialog would wait here).
        tab.Edit(model(&tab)->index(0, 0));
        tab.Edit(model(&tab)->index(1, 1));

        // A new one is a withdrawal unless chosen otherwise.
        zuvtest::modal::onNext([](QWidget *d) {
            QCOMPARE(d->findChild<QComboBox *>("cb_type")->currentText(), QString("вилучення"));
            d->findChild<QLineEdit *>("le_name")->setText("Інкасація");
            d->findChild<QPushButton *>("pb_ok")->click();
        });
        tab.Add();
        QCOMPARE(row(&tab, 2), QStringList({"3", "Інкасація", "Вилучення"}));
        // A withdrawal is stored as plus_minus 0.
        QCOMPARE(g->scalar("SELECT plus_minus FROM slujb_op WHERE name='Інкасація'").toInt(), 0);

        // A taken name is refused by the server; the dialog stays open.
        bool stayed = false;
        zuvtest::modal::onNext([&](QWidget *d) {
            d->findChild<QLineEdit *>("le_name")->setText("Службове внесення");
            d->findChild<QPushButton *>("pb_ok")->click();
            stayed = d->isVisible();
            d->findChild<QPushButton *>("pb_cancel")->click();
        });
        tab.Edit(model(&tab)->index(2, 0));
        QVERIFY(stayed);
        const QStringList shown = g->sink.shown();
        // The server's refusal and then the cancel warning.
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.first().startsWith("0|Помилка запиту:\n") && shown.first().endsWith("Зміни не записано."),
                 qPrintable(shown.first()));
        QCOMPARE(shown.last(), QString("1|Зміни не внесені, відмінено користувачем!"));
        // Still 3 rows: the refused rename wrote nothing.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM slujb_op").toInt(), 3);
    }

    // Add, a name and Enter: stored without a kind, its id shown, and the
    // kind's box opens; the kind chosen is stored, "інше" as NULL; Escape
    // drops a pending row; a taken name keeps the old one.
    void deviceModels()
    {
        // Kind 2 is shown as "РРО" in the row check below.
        QVERIFY(g->exec("INSERT INTO devices(id,id_type_device,name) VALUES(1,2,'Datecs FP-320')"));
        m_user->permis[PERM_TAB_DEVICES] = PL_FULL;
        qtabdevices tab(&g->db, m_user, &g->sink, nullptr, nullptr);
        // The tab is shown so editors can open and key presses reach them.
        tab.resize(600, 400);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QCOMPARE(headers(&tab), QStringList({"id", "Назва, модель пристрою", "тип пристрою"}));
        QCOMPARE(row(&tab, 0), QStringList({"1", "Datecs FP-320", "РРО"}));

        // Add appends a pending row 1 with its name editor open.
        tab.Add();
        auto *name = qobject_cast<QLineEdit *>(openEditor(&tab, 1, 1));
        QVERIFY(name);
        name->setText("Hikvision DS-7608");
        // Return commits the name; settle() lets the editor's deletion drive the insert.
        QTest::keyClick(name, Qt::Key_Return);
        settle();
        const QString id = g->scalar("SELECT id FROM devices WHERE name='Hikvision DS-7608'").toString();
        QVERIFY(!id.isEmpty());
        // Stored with no kind, which the list shows as "інше".
        QVERIFY(g->scalar("SELECT id_type_device IS NULL FROM devices WHERE id=" + id).toBool());
        QCOMPARE(row(&tab, 1), QStringList({id, "Hikvision DS-7608", "інше"}));
        // Once the name is stored, the kind editor opens on the same row.
        auto *kind = qobject_cast<QComboBox *>(openEditor(&tab, 1, 2));
        QVERIFY(kind);
        kind->setCurrentText("Відеосервер");
        QTest::keyClick(kind, Qt::Key_Return);
        settle();
        // Choosing "Відеосервер" stores kind id 4.
        QCOMPARE(g->scalar("SELECT id_type_device FROM devices WHERE id=" + id).toInt(), 4);
        QCOMPARE(model(&tab)->index(1, 2).data().toString(), QString("Відеосервер"));

        // "інше" stores NULL.
        tab.findChild<QTableView *>()->setCurrentIndex(model(&tab)->index(0, 2));
        tab.Edit();
        kind = qobject_cast<QComboBox *>(openEditor(&tab, 0, 2));
        QVERIFY(kind);
        kind->setCurrentText("інше");
        QTest::keyClick(kind, Qt::Key_Return);
        settle();
        QVERIFY(g->scalar("SELECT id_type_device IS NULL FROM devices WHERE id=1").toBool());

        // Escape: the pending row goes, nothing stored.
        tab.Add();
        QCOMPARE(model(&tab)->rowCount(), 3);
        QTest::keyClick(openEditor(&tab, 2, 1), Qt::Key_Escape);
        settle();
        QCOMPARE(model(&tab)->rowCount(), 2);
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM devices").toInt(), 2);
        QCOMPARE(g->sink.shown(), QStringList());

        // A taken name: the server refuses, the cell keeps the old name.
        tab.findChild<QTableView *>()->setCurrentIndex(model(&tab)->index(1, 1));
        tab.Edit();
        name = qobject_cast<QLineEdit *>(openEditor(&tab, 1, 1));
        QVERIFY(name);
        name->setText("Datecs FP-320");
        QTest::keyClick(name, Qt::Key_Return);
        settle();
        // A kind editor may open after the refused name; Escape closes it if so.
        if (QWidget *next = openEditor(&tab, 1, 2))
            QTest::keyClick(next, Qt::Key_Escape);
        settle();
        // The refused rename leaves the name shown before.
        QCOMPARE(model(&tab)->index(1, 1).data().toString(), QString("Hikvision DS-7608"));
        QCOMPARE(model(&tab)->rowCount(), 2);
        const QStringList shown = g->sink.shown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith("0|Помилка запиту:\n") && shown.first().endsWith("Зміни не записано."),
                 qPrintable(shown.first()));
    }

    // Adding while a device's name editor is open: the editor is saved (or
    // refused) and closed first; a rename stays a rename (it was written as
    // a new device), and the new row is the one that stays open.
    void deviceAddWhileEditing_data()
    {
        QTest::addColumn<QString>("open");   // which editor is open when Add comes
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("devices");
        QTest::addColumn<QStringList>("messages");
        // A rename of row 1 to "x" keeps a single device. An empty pending row is dropped with one
        // message.
        QTest::newRow("rename") << "rename" << "x" << QStringList{"x"} << QStringList();
        QTest::newRow("new row named") << "new" << "Hikvision" << QStringList{"Datecs FP-320", "Hikvision"}
                                       << QStringList();
        QTest::newRow("new row empty") << "new" << "" << QStringList{"Datecs FP-320"}
                                       << QStringList{"1|Поле не може бути пустим."};
    }
    void deviceAddWhileEditing()
    {
        QFETCH(QString, open);
        QFETCH(QString, typed);
        QFETCH(QStringList, devices);
        QFETCH(QStringList, messages);
        QVERIFY(g->exec("INSERT INTO devices(id,id_type_device,name) VALUES(1,2,'Datecs FP-320')"));
        m_user->permis[PERM_TAB_DEVICES] = PL_FULL;
        qtabdevices tab(&g->db, m_user, &g->sink, nullptr, nullptr);
        tab.resize(600, 400);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        auto *view = tab.findChild<QTableView *>();
        // Row of the open name editor: 0 for the rename, 1 for the pending new row.
        int row = 0;
        if (open == "rename") {
            view->setCurrentIndex(model(&tab)->index(0, 1));
            tab.Edit();
        } else {
            tab.Add();
            row = 1;
        }
        auto *name = qobject_cast<QLineEdit *>(openEditor(&tab, row, 1));
        QVERIFY(name);
        // Selecting all and deleting clears the old text, so the typed text replaces the whole
        // name.
        name->selectAll();
        QTest::keyClick(name, Qt::Key_Delete);
        QTest::keyClicks(name, typed);
        // Add arrives while the name editor is still open.
        tab.Add();
        settle();
        QCOMPARE(g->sink.shown(), messages);
        QCOMPARE(g->column("SELECT name FROM devices ORDER BY id"), devices);
        const int rows = model(&tab)->rowCount();
        // One more than stored: the new pending row.
        QCOMPARE(rows, devices.size() + 1);
        // The open editor is on the last row, the new one.
        QVERIFY(openEditor(&tab, rows - 1, 1));
        for (int r = 0; r < rows - 1; ++r)
            QCOMPARE(model(&tab)->index(r, 1).data().toString(), devices.at(r));
        // Escape drops that pending row, leaving only the stored devices.
        QTest::keyClick(openEditor(&tab, rows - 1, 1), Qt::Key_Escape);
        settle();
        QCOMPARE(model(&tab)->rowCount(), devices.size());
    }

    void launchCommands_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("warning");
        // The test program's own path exists, so it serves as a program that is found.
        const QString program = QCoreApplication::applicationFilePath();
        QTest::newRow("saved") << "Пінг" << program << "";
        QTest::newRow("empty name") << "" << program << "Назва не може бути пустою";
        QTest::newRow("empty path") << "Пінг" << "" << "Шлях прогамми, не може бути пустим";
        QTest::newRow("no such program") << "Пінг" << "/nonexistent/ping" << "Файд прогамми, не знайдено";
    }
    void launchCommands()
    {
        QFETCH(QString, name);
        QFETCH(QString, path);
        QFETCH(QString, warning);
        QComands list(&g->db, m_user, &g->sink, nullptr, nullptr);
        QCOMPARE(headers(&list), QStringList({"id", "назва"}));
        // The launch-command list starts empty.
        QCOMPARE(model(&list)->rowCount(), 0);
        bool stayed = false;
        zuvtest::modal::onNext([&](QWidget *d) {
            d->findChild<QLineEdit *>("le_name")->setText(name);
            d->findChild<QPlainTextEdit *>("pte_path")->setPlainText(path);
            d->findChild<QPlainTextEdit *>("pte_param")->setPlainText("-c 1 [{IP}]");
            d->findChild<QPushButton *>("pb_save")->click();
            stayed = d->isVisible();
            // Cancel is only clicked when a warning kept the dialog open.
            if (stayed)
                d->findChild<QPushButton *>("pb_cancel")->click();
        });
        list.AddRecord();
        // The second takeTexts below holds only the delete text, so taking the texts also empties
        // the sink.
        const QStringList shown = g->sink.takeTexts();
        if (warning.isEmpty()) {
            QVERIFY(!stayed);
            QCOMPARE(shown, QStringList());
            const QString id = g->scalar("SELECT id FROM comands WHERE name='Пінг'").toString();
            QCOMPARE(row(&list, 0), QStringList({id, "Пінг"}));
            // The parameters are stored as typed, brackets included.
            QCOMPARE(g->scalar("SELECT param FROM comands").toString(), QString("-c 1 [{IP}]"));
        } else {
            QVERIFY(stayed);
            QCOMPARE(shown, QStringList({warning, "Запис не додано, відмінено користувачем!"}));
            QCOMPARE(g->scalar("SELECT COUNT(*) FROM comands").toInt(), 0);
        }
        // Delete is not carried out; it only shows a text, in every row of the data.
        list.DelRecord();
        QCOMPARE(g->sink.takeTexts(), QStringList({"Видалення не реалізоване!"}));
    }

    void readOnlyTabs()
    {
        // One shop, one good and its counts: 1500 in the hall and 9 in the store, both shown
        // unformatted.
        QVERIFY(g->exec("INSERT INTO group_shop(id,name) VALUES(2,'Північ');\n"
                        "INSERT INTO shops(id,address,group_shop,day_update,block) VALUES(1,'Київ 1',2,1,0);\n"
                        "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES(1,'Хліб',100,1,1,1,0);\n"
                        "INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable) VALUES(1,1,1500,9)"));
        QTabGoodsShops goods(&g->db, m_user, &g->sink, nullptr, nullptr);
        QCOMPARE(headers(&goods), QStringList({"Назва магазину", "Назва товару", "Кількість в торговому залі",
                                               "Кількість на складі"}));
        QCOMPARE(row(&goods, 0), QStringList({"Київ 1", "Хліб", "1500", "9"}));

        QTabTypeTrans kinds(&g->db, m_user, &g->sink, nullptr, nullptr);
        // Ten seeded record kinds, numbered 1 to 10.
        QCOMPARE(model(&kinds)->rowCount(), 10);
        QCOMPARE(row(&kinds, 0), QStringList({"1", "Продаж товару"}));
        QCOMPARE(row(&kinds, 9), QStringList({"10", "Z-Звіт"}));

        QTabTransaction records(&g->db, m_user, &g->sink, nullptr, nullptr);
        QTabZZvit shifts(&g->db, m_user, &g->sink, nullptr, nullptr);
        // Both journal lists build their full headers with no rows.
        QCOMPARE(headers(&records).size(), 13);
        QCOMPARE(headers(&records).at(7), QString("Товар/Клієнт/Операція"));
        QCOMPARE(headers(&shifts).size(), 18);
        QCOMPARE(headers(&shifts).last(), QString("Дата та час"));
        // Both journal lists are empty, and loading them shows no message.
        QCOMPARE(model(&records)->rowCount() + model(&shifts)->rowCount(), 0);
        QCOMPARE(g->sink.shown(), QStringList());
    }
};

QTEST_MAIN(TestCatalogueTabs)
#include "test_catalogue_tabs.moc"
