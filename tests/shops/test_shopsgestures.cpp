// The shops and equipment lists in the tab registry: outside programs
// started by a right click and a drag (a stand-in script records its
// arguments), the drag from a shop row to that shop's equipment, the actions
// the user may use, and the CSV export of both lists.
#include <QAbstractItemModel>
#include <QByteArray>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QModelIndex>
#include <QObject>
#include <QPoint>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include "modal.h"
#include "shopsfixture.h"
#include "tab_table/qtabkass.h"
#include "tab_table/qtabshops.h"

namespace {

// A program in a folder whose name has a blank; it writes one argument per
// line into args.txt beside it (through a rename, so a reader never sees a
// half-written file).
struct StandIn {
    // The temporary directory is removed together with the struct, so each test's program and
    // record vanish after the test.
    QTemporaryDir dir;
    QString folder;
    QString program;
    QString output;
    StandIn()
    {
        // The blank in the folder name means the program path has to reach the launcher as a
        // single argument, or the start fails.
        folder = dir.filePath("stand in");
        QDir().mkpath(folder);
        program = folder + "/prog.sh";
        output = folder + "/args.txt";
        QFile f(program);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\n"
                "d=$(dirname \"$0\")\n"
                "printf '%s\\n' \"$@\" > \"$d/args.tmp\"\n"
                "mv \"$d/args.tmp\" \"$d/args.txt\"\n");
        f.close();
        // Without the owner's execute bit the script could not be started at all.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Waits for the program's record and takes it away.
    QStringList take()
    {
        // qWaitFor polls for up to 20000 ms. On timeout a marker list is returned, so the
        // comparison fails with a readable value instead of hanging.
        if (!QTest::qWaitFor([this]() { return QFile::exists(output); }, 20000))
            return {"<program did not run>"};
        QFile f(output);
        f.open(QIODevice::ReadOnly);
        // SkipEmptyParts drops the empty piece after the last newline. It would also drop an
        // argument that is itself empty.
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        f.close();
        // Removing the record makes the next take() wait for a fresh run.
        QFile::remove(output);
        return lines;
    }
};

// A fixture with a shown tab widget and the QTableBase registry. The two levels set the user's
// rights on the shops list and on the equipment list.
struct Window {
    ShopsFixture f;
    QTabWidget tabs;
    std::unique_ptr<QTableBase> base;
    explicit Window(int shopsLevel = PL_FULL, int kassLevel = PL_FULL)
        : f(shopsLevel, kassLevel)
    {
        // If the fixture could not be set up, base stays empty, and each test stops at
        // REQUIRE_FIXTURE before touching it.
        if (!f.ok())
            return;
        base.reset(new QTableBase(&tabs, &f.db, f.set.get(), f.user, &f.sink));
        tabs.resize(1000, 600);
        // The window is shown so that visualRect and the simulated mouse events work on real
        // geometry.
        tabs.show();
    }
    // The tab for that kind must already be open, or tab() gives nothing to search in.
    QTableView *view(QTableBase::TabKind kind) { return base->tab(kind)->findChild<QTableView *>(); }
    QAbstractItemModel *model(QTableBase::TabKind kind)
    {
        return view(kind)->model();
    }
    // Searches the model rows for the id in column 0 and gives -1 when it is absent. The result is
    // a model row, which the view's sorting does not change.
    int rowOf(QTableBase::TabKind kind, const QString &id)
    {
        for (int r = 0; r < model(kind)->rowCount(); ++r)
            if (model(kind)->index(r, 0).data().toString() == id)
                return r;
        return -1;
    }
    // The centre of a cell in view coordinates. The default column is 1.
    QPoint cell(QTableBase::TabKind kind, int row, int column = 1)
    {
        return view(kind)->visualRect(model(kind)->index(row, column)).center();
    }
    void rightClick(QTableBase::TabKind kind, QPoint at)
    {
        QTest::mousePress(view(kind)->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(view(kind)->viewport(), Qt::RightButton, Qt::NoModifier, at);
    }
    // A press followed by a release dx pixels to the right on the same line, with no moves in
    // between. A negative dx drags to the left.
    void drag(QTableBase::TabKind kind, QPoint from, int dx)
    {
        QTest::mousePress(view(kind)->viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseRelease(view(kind)->viewport(), Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
    }
};

// A missing file gives a marker instead of empty bytes, so a comparison fails visibly.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<no file>";
    return f.readAll();
}

} // namespace

class TestShopsGestures : public QObject
{
    Q_OBJECT
private slots:
    void kassRightClickAndDragStartPrograms_data();
    void kassRightClickAndDragStartPrograms();
    void kassProgramFailures();
    void shopRightClick_data();
    void shopRightClick();
    void shopDragOpensItsEquipment();
    void actionsByPermission_data();
    void actionsByPermission();
    void csvExportThroughRegistry();
};

void TestShopsGestures::kassRightClickAndDragStartPrograms_data()
{
    // type indexes the six-entry program and parameter lists. args is what the program should
    // receive, one item per argument.
    QTest::addColumn<bool>("drag");
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("args");

    const QString params = "-a \"two words\" --ip=[{IP}] [{IP}]";
    QTest::newRow("right click, till") << false << "1" << 2
                                       << QStringList{"-a", "two words", "--ip=10.0.1.11", "10.0.1.11"};
    QTest::newRow("right click, camera") << false << "2" << 3
                                         << QStringList{"-a", "two words", "--ip=10.0.1.12", "10.0.1.12"};
    QTest::newRow("drag, till") << true << "1" << 2 << QStringList{"-a", "two words", "--ip=10.0.1.11", "10.0.1.11"};
    // Device 3 has no type, so entry 0 is used. Its parameters lack [{IP}], so the program starts
    // without an address.
    QTest::newRow("drag, no type uses entry 0") << true << "3" << 0 << QStringList{"-a", "two words"};
}

void TestShopsGestures::kassRightClickAndDragStartPrograms()
{
    QFETCH(bool, drag);
    QFETCH(QString, device);
    QFETCH(int, type);
    Window w;
    REQUIRE_FIXTURE(w.f);
    StandIn prog;
    // The settings lists are bound by reference, so the gesture under test reads the values
    // written below.
    QStringList &paths = drag ? w.f.set->kassLMoveMousPathPrg : w.f.set->kassRMousPathPrg;
    QStringList &params = drag ? w.f.set->kassLMoveMousParamPrg : w.f.set->kassRMousParamPrg;
    // All six entries are emptied, so only the chosen type has a program to start.
    paths = QStringList{"", "", "", "", "", ""};
    params = paths;
    paths[type] = prog.program;
    // Entry 0 (no type) without the address: it starts without one.
    params[type] = type == 0 ? "-a \"two words\"" : "-a \"two words\" --ip=[{IP}] [{IP}]";
    w.base->kass();
    QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
    const int row = w.rowOf(QTableBase::TabKass, device);
    QVERIFY(row >= 0);
    if (drag)
        w.drag(QTableBase::TabKass, w.cell(QTableBase::TabKass, row, 1), 60);
    else
        w.rightClick(QTableBase::TabKass, w.cell(QTableBase::TabKass, row, 2));
    QTEST(prog.take(), "args");
    QCOMPARE(w.f.sink.shown(), QStringList());
}

// Failure paths of both gestures on the equipment list, driven through the tab's slots and through
// mouse events.
void TestShopsGestures::kassProgramFailures()
{
    Window w;
    REQUIRE_FIXTURE(w.f);
    w.f.set->kassRMousPathPrg = QStringList{"/no/such/folder/prog", "", "", "", "", ""};
    w.f.set->kassRMousParamPrg = QStringList{"[{IP}]", "", "", "", "", ""};
    w.f.set->kassLMoveMousPathPrg = QStringList{"", "", "/no/such/folder/prog", "", "", ""};
    w.f.set->kassLMoveMousParamPrg = QStringList{"", "", "x", "", "", ""};
    w.base->kass();
    auto *tab = static_cast<QTabKass *>(w.base->tab(QTableBase::TabKass));
    // Device 3 has no type and no address; a click below the rows acts alike.
    const int row3 = w.rowOf(QTableBase::TabKass, "3");
    // Device 3 resolves to entry 0, whose parameters need an address. The device has none, so the
    // address error comes before any path check.
    tab->RightClickSlot(w.model(QTableBase::TabKass)->index(row3, 0));
    QCOMPARE(w.f.sink.shown(), QStringList({"1|Помилка в IP адресі"}));
    w.f.sink.clear();
    // The click sits 3 pixels above the bottom edge of the viewport, below the rows. It is refused
    // with the same address error as a row without one.
    w.rightClick(QTableBase::TabKass, QPoint(5, w.view(QTableBase::TabKass)->viewport()->height() - 3));
    QCOMPARE(w.f.sink.shown(), QStringList({"1|Помилка в IP адресі"}));
    w.f.sink.clear();
    // A type with no program does nothing; the drag needs 50 pixels.
    const QModelIndex till = w.model(QTableBase::TabKass)->index(w.rowOf(QTableBase::TabKass, "1"), 0);
    // Device 1 is type 2, and right-click entry 2 has no program, so nothing happens. The drags of
    // 49 pixels and of 80 to the left start nothing either.
    tab->RightClickSlot(till);
    tab->LMoveMouse(49, till);
    tab->LMoveMouse(-80, till);
    QCOMPARE(w.f.sink.shown(), QStringList());
    // At exactly 50 pixels the drag tries drag entry 2 and reports the missing path.
    tab->LMoveMouse(50, till);
    QCOMPARE(w.f.sink.shown(), QStringList({"0|Не вірний шлях до програми: /no/such/folder/prog."}));
    w.f.sink.clear();
    // A type id beyond the six entries has no program.
    QVERIFY(w.f.tdb.exec("INSERT INTO type_device VALUES(6,'Other')"));
    QVERIFY(w.f.tdb.exec("UPDATE kassa SET id_type=6 WHERE id=1"));
    // The tab is reloaded so that its model carries the new type 6 of device 1.
    w.base->kass();
    w.f.set->kassLMoveMousPathPrg = QStringList{"/no/such/folder/prog", "/no/such/folder/prog",
                                                "/no/such/folder/prog", "/no/such/folder/prog",
                                                "/no/such/folder/prog", "/no/such/folder/prog"};
    // Even with all six entries set, type 6 falls outside the list, so nothing starts and nothing
    // is reported.
    tab->LMoveMouse(100, w.model(QTableBase::TabKass)->index(w.rowOf(QTableBase::TabKass, "1"), 0));
    QCOMPARE(w.f.sink.shown(), QStringList());
    // A file that cannot be run reports the start's failure.
    QTemporaryDir dir;
    const QString notRunnable = dir.filePath("data.txt");
    QFile file(notRunnable);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Device 2 is type 3. Entry 3 of both gestures now points to an empty file without execute
    // rights, and each gesture reports a failed start.
    w.f.set->kassLMoveMousPathPrg[3] = notRunnable;
    tab->LMoveMouse(100, w.model(QTableBase::TabKass)->index(w.rowOf(QTableBase::TabKass, "2"), 0));
    w.f.set->kassRMousPathPrg[3] = notRunnable;
    w.f.set->kassRMousParamPrg[3] = "[{IP}]";
    tab->RightClickSlot(w.model(QTableBase::TabKass)->index(w.rowOf(QTableBase::TabKass, "2"), 0));
    const QStringList shown = w.f.sink.shown();
    // There is one message per gesture. Only the prefix is checked, because the rest of the text
    // comes from the failed start.
    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown.at(1).startsWith("0|Помилка запуску зовнішньої програми. "), qPrintable(shown.join('\n')));
    QVERIFY2(shown.at(0).startsWith("0|Помилка запуску зовнішньої програми. "), qPrintable(shown.join('\n')));
}

void TestShopsGestures::shopRightClick_data()
{
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("params");
    // The gateway is stored for shop 1 before the list opens. An empty args means no program may
    // start, and shown lists the expected sink entries.
    QTest::addColumn<QStringList>("args"); // empty: refused
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("gateway substituted") << "10.0.1.1" << "--host [{IP}]" << QStringList{"--host", "10.0.1.1"}
                                         << QStringList{};
    QTest::newRow("leading zeros are decimal")
        << "010.000.001.009" << "[{IP}]" << QStringList{"10.0.1.9"} << QStringList{};
    // The quoted pair stays a single argument with the address inside it, so the address cannot
    // add arguments of its own.
    QTest::newRow("address cannot inject arguments")
        << "10.0.1.1" << "\"[{IP}] x\"" << QStringList{"10.0.1.1 x"} << QStringList{};
    QTest::newRow("untouched mask is no address") << "..." << "[{IP}]" << QStringList{}
                                                  << QStringList{"1|Помилка в IP адресі"};
    QTest::newRow("empty gateway") << "" << "[{IP}]" << QStringList{} << QStringList{"1|Помилка в IP адресі"};
    QTest::newRow("out of range") << "10.0.1.256" << "[{IP}]" << QStringList{}
                                  << QStringList{"1|Помилка в IP адресі"};
    // Parameters without [{IP}] need no address, so the program starts even with no gateway.
    QTest::newRow("no address wanted") << "" << "plain" << QStringList{"plain"} << QStringList{};
}

void TestShopsGestures::shopRightClick()
{
    QFETCH(QString, gateway);
    QFETCH(QString, params);
    QFETCH(QStringList, args);
    Window w;
    REQUIRE_FIXTURE(w.f);
    StandIn prog;
    // An empty gateway is written as NULL, and any other value as quoted text.
    QVERIFY(w.f.tdb.exec("UPDATE shops SET network_shop=" + (gateway.isEmpty() ? QString("NULL") : "'" + gateway + "'")
                         + " WHERE id=1"));
    w.f.set->shopRMousPathPrg = prog.program;
    w.f.set->shopRMousParamPrg = params;
    w.base->shops();
    QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
    QCOMPARE(w.view(QTableBase::TabShops)->contextMenuPolicy(), Qt::CustomContextMenu);
    const int row = w.rowOf(QTableBase::TabShops, "1");
    // Column 3 is clicked; any cell of the row identifies shop 1.
    w.rightClick(QTableBase::TabShops, w.cell(QTableBase::TabShops, row, 3));
    QTEST(w.f.sink.shown(), "shown");
    // The record is only awaited when a start is expected, so the refused rows do not sit through
    // the 20-second wait.
    if (!args.isEmpty())
        QCOMPARE(prog.take(), args);
}

void TestShopsGestures::shopDragOpensItsEquipment()
{
    Window w;
    REQUIRE_FIXTURE(w.f);
    w.base->shops();
    QVERIFY(QTest::qWaitForWindowExposed(&w.tabs));
    auto *shops = static_cast<QTabShops *>(w.base->tab(QTableBase::TabShops));
    QSignalSpy spy(shops, &QTabShops::MoveMouseSignal);
    const int row = w.rowOf(QTableBase::TabShops, "3");
    // The drag starts 3 pixels inside the top-left corner of row 3's first cell, so a short drag
    // stays in that row.
    const QPoint from = w.view(QTableBase::TabShops)->visualRect(w.model(QTableBase::TabShops)->index(row, 0)).topLeft()
                        + QPoint(3, 3);
    // Exactly 50 pixels, to the left, or into another row: nothing.
    w.drag(QTableBase::TabShops, from, 50);
    // A 120-pixel drag to the left, starting 200 pixels further right, does not count.
    w.drag(QTableBase::TabShops, from + QPoint(200, 0), -120);
    QTest::mousePress(w.view(QTableBase::TabShops)->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseRelease(w.view(QTableBase::TabShops)->viewport(), Qt::LeftButton, Qt::NoModifier,
                        w.cell(QTableBase::TabShops, w.rowOf(QTableBase::TabShops, "1"), 2));
    QCOMPARE(spy.count(), 0);
    // None of the three refused drags has opened the equipment tab.
    QCOMPARE(w.base->tab(QTableBase::TabKass), nullptr);
    // 51 pixels opens the equipment tab with that shop chosen.
    w.drag(QTableBase::TabShops, from, 51);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toUInt(), 3u);
    QTab *kass = w.base->tab(QTableBase::TabKass);
    QVERIFY(kass);
    QCOMPARE(w.tabs.currentWidget(), static_cast<QWidget *>(kass));
    QCOMPARE(w.tabs.tabText(w.tabs.currentIndex()), QString("Каси"));
    // The tab's second combo is set to shop 3, and the list is narrowed to one row whose id is 3.
    QCOMPARE(kass->findChildren<QComboBox *>().value(1)->currentData().toUInt(), 3u);
    QCOMPARE(w.model(QTableBase::TabKass)->rowCount(), 1);
    QCOMPARE(w.model(QTableBase::TabKass)->index(0, 0).data().toString(), QString("3"));
    // Back on the shops list, a drag on another shop reuses the open tab.
    w.tabs.setCurrentWidget(shops);
    // An 80-pixel drag on shop 1 reuses the equipment tab already open. No third tab appears, and
    // the filter switches to shop 1's two rows.
    w.drag(QTableBase::TabShops, w.cell(QTableBase::TabShops, w.rowOf(QTableBase::TabShops, "1"), 0), 80);
    QCOMPARE(w.base->tab(QTableBase::TabKass), kass);
    QCOMPARE(w.tabs.count(), 2);
    QCOMPARE(w.model(QTableBase::TabKass)->rowCount(), 2);
    // The menu entry shows the equipment of all permitted groups again.
    w.base->kass();
    QCOMPARE(w.model(QTableBase::TabKass)->rowCount(), 4);
    // Closed and reopened, the shops list still hands its shops over once.
    QVERIFY(w.base->closetab(w.tabs.indexOf(shops)));
    w.base->shops();
    auto *again = w.base->tab(QTableBase::TabShops);
    w.tabs.setCurrentWidget(again);
    w.drag(QTableBase::TabShops, w.cell(QTableBase::TabShops, w.rowOf(QTableBase::TabShops, "3"), 0), 70);
    QCOMPARE(w.tabs.currentWidget(), static_cast<QWidget *>(kass));
    QCOMPARE(w.model(QTableBase::TabKass)->rowCount(), 1);
    QCOMPARE(w.f.sink.shown(), QStringList());
}

void TestShopsGestures::actionsByPermission_data()
{
    // level is applied to both lists. edit and exp are the first two arguments the visible signal
    // is expected to carry.
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("exp");
    QTest::newRow("full") << int(PL_FULL) << true << false;
    QTest::newRow("view only: export still allowed") << int(PL_VIEW_ONLY) << false << true;
}

void TestShopsGestures::actionsByPermission()
{
    QFETCH(int, level);
    Window w(level, level);
    REQUIRE_FIXTURE(w.f);
    QSignalSpy spy(w.base.get(), &QTableBase::visible);
    w.base->shops();
    w.base->kass();
    for (QTableBase::TabKind kind : {QTableBase::TabShops, QTableBase::TabKass}) {
        spy.clear();
        // Each tab switch emits visible exactly once.
        QVERIFY(w.base->ChangeTab(w.tabs.indexOf(w.base->tab(kind))));
        QCOMPARE(spy.count(), 1);
        QTEST(spy.at(0).at(0).toBool(), "edit");
        QTEST(spy.at(0).at(1).toBool(), "exp");
    }
    // Deleting is refused on both.
    QVERIFY(!w.base->DelRecord());
    QCOMPARE(w.f.sink.shown(), QStringList({"1|Видалення заборонене!!!"}));
    // The edit action edits the current row; a view-only user cannot save.
    w.f.sink.clear();
    // The first equipment row is made current, so EditRecord has a row to open.
    w.view(QTableBase::TabKass)->setCurrentIndex(w.model(QTableBase::TabKass)->index(0, 0));
    // The callback clicks OK. At full level this saves and closes the dialog. A view-only user's
    // OK is disabled, so the dialog stays open, and cancel closes it, which posts the cancelled
    // message.
    zuvtest::modal::onNext([](QWidget *d) {
        QCOMPARE(d->windowTitle().left(20), QString("Редагування запису №"));
        d->findChild<QPushButton *>("bt_ok")->click();
        if (d->isVisible())
            d->findChild<QPushButton *>("bt_cancel")->click();
    });
    QVERIFY(w.base->EditRecord());
    if (level == PL_FULL)
        QCOMPARE(w.f.sink.shown(), QStringList());
    else
        QCOMPARE(w.f.sink.shown(), QStringList({"1|Зміни не внесені, відмінено користувачем!"}));
}

void TestShopsGestures::csvExportThroughRegistry()
{
    Window w;
    REQUIRE_FIXTURE(w.f);
    QTemporaryDir dir;
    w.base->shops();
    // The file follows the order the user sorted the list in.
    w.view(QTableBase::TabShops)->sortByColumn(0, Qt::AscendingOrder);
    const QString shopsCsv = dir.filePath("shops.csv");
    // With an empty codec name the file is expected in UTF-8, and it is read back that way. Each
    // field, the last included, ends with ';'.
    QVERIFY(w.base->export_to_csv("", shopsCsv));
    QCOMPARE(QString::fromUtf8(readAll(shopsCsv)),
             QString("id;Адреса магазину;Назва магазину;Шлюз;Блок;\n"
                     "1;Kyiv, Main 1;Main;10.0.1.1;Ні;\n"
                     "3;Lviv, Market 3;Market;10.0.3.1;Ні;\n"
                     "4;Warehouse North;Склад;;Ні;\n"));
    w.base->kass();
    // Sorting descending puts device 1 on the last line, which is the line checked below.
    w.view(QTableBase::TabKass)->sortByColumn(0, Qt::DescendingOrder);
    const QString kassCsv = dir.filePath("kass.csv");
    QVERIFY(w.base->export_to_csv("cp1251", kassCsv));
    const QByteArray bytes = readAll(kassCsv);
    // Five newlines mean a header plus four device rows.
    QCOMPARE(bytes.count('\n'), 5);
    // All seven columns, the width-0 "id_t" included, one byte per letter.
    QCOMPARE(bytes.left(bytes.indexOf('\n') + 1),
             QTextCodec::codecForName("Windows-1251")
                 ->fromUnicode("id;Адреса магазину;Рекламний рядок;IP адреса;тип;Блок;id_t;\n"));
    // The last line is compared as raw bytes, type and block cells included.
    QVERIFY(bytes.endsWith("\n1;Kyiv, Main 1;Kasa 1;10.0.1.11;\xd0\xd0\xce;\xcd\xB3;2;\n"));
    QCOMPARE(w.f.sink.shown(), QStringList());
}

QTEST_MAIN(TestShopsGestures)
#include "test_shopsgestures.moc"
