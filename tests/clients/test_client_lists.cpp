// The client cards and discount levels lists: count label and page limit,
// the card-number search with bound text, "Всі записи", the refresh after a
// dialog (one row, or everything when another instance stamped the table),
// view-only users, and both lists in the table of tabs.
#include "modal.h"
#include "clientsfixture.h"

#include "qupdatebd.h"
#include "tab_table/qaddedtcln.h"
#include "tab_table/qtabclients.h"
#include "tab_table/qtabdiscount.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

using namespace clientstest;

namespace {

// Reads the display text of column c for every row in order. An empty model gives an empty list.
QStringList column(QAbstractItemModel *m, int c)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, c).data().toString();
    return out;
}

// Reads one row's display text across all columns.
QStringList row(QAbstractItemModel *m, int r)
{
    QStringList out;
    for (int c = 0; c < m->columnCount(); ++c)
        out << m->index(r, c).data().toString();
    return out;
}

// Takes the first QNTableView child of the tab. A tab without one would crash here.
QAbstractItemModel *modelOf(QWidget *tab)
{
    return tab->findChild<QNTableView *>()->model();
}

// Answers the next modal dialog: fills it through fn, then saves or closes.
template <class Dialog>
void answer(std::function<void(Dialog *)> fn, bool save)
{
    // The callback acts on the next modal window only. Anything that is not a Dialog, such as a
    // message box, is closed without calling fn.
    zuvtest::modal::onNext([fn, save](QWidget *w) {
        auto *d = qobject_cast<Dialog *>(w);
        if (!d) {
            w->close();
            return;
        }
        fn(d);
        if (save)
            QMetaObject::invokeMethod(d, "btok");
        // A save that was refused leaves the dialog open; closing it then lets exec return.
        if (d->isVisible())
            d->close();
    });
}

} // namespace

// init renews the database and seeds the levels before each test function. Every list is built on
// the fixture's connection, user and message collector.
class TestClientLists : public QObject
{
    Q_OBJECT
    std::unique_ptr<ClientsDb> c;

    // These two helpers rely on the search field being created before the limit field.
    QLineEdit *search(QTabClients *t) { return t->findChildren<QLineEdit *>().at(0); }
    QLineEdit *limit(QTabClients *t) { return t->findChildren<QLineEdit *>().at(1); }
    QString label(QTabClients *t) { return t->findChild<QLabel *>()->text(); }

private slots:
    void init()
    {
        zuvtest::renewOrFail(c);
        QVERIFY(c->seedLevels());
    }

    // The header still has 14 columns with no rows.
    void emptyTable()
    {
        QTabClients t(&c->db, &c->user, &c->sink, nullptr, nullptr);
        QCOMPARE(label(&t), QString("Кількість записів 0"));
        QCOMPARE(modelOf(&t)->rowCount(), 0);
        // The 14 columns match the 14 values in rowShowsNamesAndMoney.
        QCOMPARE(modelOf(&t)->columnCount(), 14);
        QVERIFY(c->sink.shown().isEmpty());
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<QString>("count");
        QTest::addColumn<QStringList>("ids");
        // Ids that contain "12", in ascending order, out of the 25 inserted ids.
        const QStringList twelve{"12", "112", "120", "1200"};
        // The count label gives all matches, so the limit caps only the rows shown. A limit of 0
        // or one past int shows no rows while the count stays 4.
        QTest::newRow("all, first 20") << "" << "20" << "25" << QStringList();
        QTest::newRow("contains 12") << "12" << "20" << "4" << twelve;
        QTest::newRow("contains 12, limit 2") << "12" << "2" << "4" << QStringList(twelve.mid(0, 2));
        QTest::newRow("limit 0") << "12" << "0" << "4" << QStringList();
        QTest::newRow("limit past int") << "12" << "9999999999" << "4" << QStringList();
        // A quote, % and _ are matched as plain text. As LIKE wildcards, % would match all 25 ids
        // and 1_ several of them.
        QTest::newRow("quote") << "1'" << "20" << "0" << QStringList();
        QTest::newRow("percent") << "%" << "20" << "0" << QStringList();
        QTest::newRow("underscore") << "1_" << "20" << "0" << QStringList();
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QString, limit);
        QFETCH(QString, count);
        QFETCH(QStringList, ids);
        QStringList values{"(12,1)", "(112,1)", "(120,1)", "(1200,1)"};
        for (int i = 0; i < 21; ++i)
            values << QString("(%1,1)").arg(9990 + i); // no "12" in 9990..10010
        QVERIFY(c->exec("INSERT INTO clients(id,group_shop) VALUES" + values.join(',')));
        QTabClients t(&c->db, &c->user, &c->sink, nullptr, nullptr);
        this->limit(&t)->setText(limit);
        search(&t)->setText(text);
        // The cases with text rely on setting the search text to reload the list. The empty case
        // calls load itself to apply the limit.
        if (text.isEmpty())
            t.load();
        // The label counts the matches, independent of how many rows are shown.
        QCOMPARE(label(&t), "Кількість записів " + count);
        if (text.isEmpty())
            QCOMPARE(modelOf(&t)->rowCount(), 20);
        else
            QCOMPARE(column(modelOf(&t), 0), ids);
        QVERIFY(c->sink.shown().isEmpty());
    }

    void rowShowsNamesAndMoney()
    {
        QVERIFY(c->exec("INSERT INTO clients(id,id_procent,bonus_summ,summ,bonus_discount,fiksed,group_shop,name,"
                        "telephone,email,birthday,block,info,send) VALUES(7,3,1250,5,1,1,2,'Іра','050','i@x.ua',"
                        "'1990-05-17',0,'VIP',1)"));
        QTabClients t(&c->db, &c->user, &c->sink, nullptr, nullptr);
        // Sums are stored in hundredths: 1250 shows as 12.50 and 5 as 0.05. Ids become names:
        // level 3 as Золота, group 2 as Київ, and flags as Так/Ні.
        QCOMPARE(row(modelOf(&t), 0), QStringList({"7", "Золота", "12.50", "0.05", "Бонус", "Так", "Київ", "Іра",
                                                   "050", "i@x.ua", "1990-05-17", "Ні", "VIP", "Так"}));
    }

    void allRecordsAndLimitField()
    {
        QStringList values;
        for (int i = 1; i <= 30; ++i)
            values << QString("(%1,1)").arg(i);
        QVERIFY(c->exec("INSERT INTO clients(id,group_shop) VALUES" + values.join(',')));
        QTabClients t(&c->db, &c->user, &c->sink, nullptr, nullptr);
        // The default limit shows 20 of the 30 rows.
        QCOMPARE(modelOf(&t)->rowCount(), 20);
        auto *all = t.findChild<QCheckBox *>();
        all->setChecked(true);
        // "Всі записи" writes -1 into the limit and locks the field.
        QCOMPARE(limit(&t)->text(), QString("-1"));
        QVERIFY(limit(&t)->isReadOnly());
        QCOMPARE(modelOf(&t)->rowCount(), 20); // takes effect at the next load
        t.load();
        QCOMPARE(modelOf(&t)->rowCount(), 30);
        all->setChecked(false);
        QCOMPARE(limit(&t)->text(), QString("20"));
        QVERIFY(!limit(&t)->isReadOnly());
        // An emptied limit becomes 1 when left.
        limit(&t)->clear();
        // The focus-out event is sent directly, so the field does not need real focus in the test.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(limit(&t), &out);
        QCOMPARE(limit(&t)->text(), QString("1"));
    }

    void editRefreshesOneRow()
    {
        // The list is loaded with only 5 and 6; 8 is added after that.
        QVERIFY(c->exec("INSERT INTO clients(id,group_shop,name) VALUES(5,1,'А'),(6,1,'Б')"));
        QTabClients t(&c->db, &c->user, &c->sink, nullptr, nullptr);
        // A row that appears behind our back stays unseen by a one-row refresh.
        QVERIFY(c->exec("INSERT INTO clients(id,group_shop,name) VALUES(8,1,'В')"));
        answer<QAddEdtCln>([](QAddEdtCln *d) { d->findChild<QLineEdit *>("le_name")->setText("Бета"); }, true);
        // Edits the second row, id 6; the column given does not matter.
        t.Edit(modelOf(&t)->index(1, 3));
        QCOMPARE(column(modelOf(&t), 7), QStringList({"А", "Бета"}));

        // Another instance stamps clients: the next save reloads everything.
        QTest::qWait(1100); // stamps have whole seconds
        // A second connection stamps clients after this tab's load, which makes the next save
        // reload the whole list.
        QSqlDatabase other = c->tdb->openExtra("other");
        QVERIFY(QUpdateBD::update("clients", other, &c->sink));
        answer<QAddEdtCln>([](QAddEdtCln *d) { d->findChild<QLineEdit *>("le_name")->setText("Альфа"); }, true);
        t.Edit(modelOf(&t)->index(0, 0));
        // The full reload brings in 8, which the one-row refresh had skipped.
        QCOMPARE(column(modelOf(&t), 7), QStringList({"Альфа", "Бета", "В"}));
        QVERIFY(c->sink.shown().isEmpty());

        answer<QAddEdtCln>([](QAddEdtCln *) {}, false);
        t.Edit(modelOf(&t)->index(0, 0));
        // Closing without saving leaves this one message.
        QCOMPARE(c->sink.shown(), QStringList({"1|Зміни не внесені, відмінено користувачем!"}));
    }

    void addCountsNewCards()
    {
        // The proposed first number is 3+1 = 4, so ten cards give 4..13.
        QVERIFY(c->exec("INSERT INTO clients(id,group_shop) VALUES(1,1),(2,1),(3,1)"));
        QTabClients t(&c->db, &c->user, &c->sink, nullptr, nullptr);
        search(&t)->setText("2");
        QCOMPARE(label(&t), QString("Кількість записів 1"));
        answer<QAddEdtCln>([](QAddEdtCln *d) { d->findChild<QLineEdit *>("le_count")->setText("10"); }, true);
        t.Add();
        // After the add, the label shows all 13 cards and not the filtered count, while the view
        // keeps its single filtered row.
        QCOMPARE(label(&t), QString("Кількість записів 13"));
        QCOMPARE(modelOf(&t)->rowCount(), 1);
        QCOMPARE(c->rows("SELECT MIN(id),MAX(id) FROM clients WHERE id>3"), QStringList({"4|13"}));
    }

    void viewOnlyOpensNothing()
    {
        QVERIFY(c->exec("INSERT INTO clients(id,group_shop) VALUES(1,1)"));
        QVERIFY(c->exec("INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(9,'Дев',1,1,1,0)"));
        // Both lists are opened with view-only rights on their own tables.
        c->user.permis[PERM_TAB_CLIENTS] = PL_VIEW_ONLY;
        c->user.permis[PERM_TAB_DISCOUNT] = PL_VIEW_ONLY;
        QTabClients clients(&c->db, &c->user, &c->sink, nullptr, nullptr);
        QTabDiscount levels(&c->db, &c->user, &c->sink, nullptr, nullptr);
        // Every dialog or box that comes up while they run is noted and closed.
        zuvtest::modal::Recorder opened(QMessageBox::Ok, [](QWidget *m, QStringList &seen) {
            // The class name of every modal window that comes up is recorded, so any opened dialog
            // or box shows up in boxes.
            seen << m->metaObject()->className();
            m->close();
        });
        // Two double-clicks, Edit, and two Adds: five attempts that must give exactly three
        // refusal messages and no window.
        emit clients.findChild<QNTableView *>()->doubleClicked(modelOf(&clients)->index(0, 0));
        emit levels.findChild<QNTableView *>()->doubleClicked(modelOf(&levels)->index(0, 0));
        clients.findChild<QNTableView *>()->setCurrentIndex(modelOf(&clients)->index(0, 0));
        clients.Edit();
        clients.Add();
        levels.Add();
        // Each refusal has come; whatever they left queued runs now, still watched.
        QTRY_COMPARE_WITH_TIMEOUT(c->sink.shown(), QStringList({"1|У доступі відмовлено!", "1|У доступі відмовлено!", "1|У доступі відмовлено!"}), 60000);
        // The wait up to 60 seconds lets queued refusals arrive, and this lets anything still
        // queued run while the recorder watches.
        QCoreApplication::processEvents();
        QCOMPARE(opened.boxes, QStringList());
    }

    void failingCountLeavesTabInert()
    {
        // With clients gone the count query fails at construction.
        QVERIFY(c->exec("DROP TABLE clients"));
        QTabClients t(&c->db, &c->user, &c->sink, nullptr, nullptr);
        QCOMPARE(label(&t), QString("Кількість записів невідома"));
        const QStringList shown = c->sink.shown();
        QCOMPARE(shown.size(), 1);
        // The message has the query-error prefix and no Latin letters, so the server's own English
        // text is not shown to the clerk.
        QVERIFY2(shown.first().startsWith("1|Помилка запиту:\n") && !zuvtest::hasLatin(shown.first()),
                 qPrintable(shown.first()));
        // A new search and a click on the first button add no message, so the tab sends no further
        // query.
        search(&t)->setText("1");
        t.findChild<QPushButton *>()->click();
        QVERIFY(c->sink.shown().size() == 1);
    }

    void levelsList()
    {
        // Amounts are in hundredths: discount 5 shows as 0.05, and sum 0 as 0.00.
        QVERIFY(c->exec("INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(4,'Мала',5,0,0,1)"));
        QTabDiscount t(&c->db, &c->user, &c->sink, nullptr, nullptr);
        QCOMPARE(modelOf(&t)->rowCount(), 4);
        QCOMPARE(row(modelOf(&t), 3), QStringList({"4", "Мала", "0.05", "0.00", "Ні", "Так"}));
        // Level 3: 1000 shows as 10.00 and 500000 as 5000.00, with auto on and not blocked.
        QCOMPARE(row(modelOf(&t), 2), QStringList({"3", "Золота", "10.00", "5000.00", "Так", "Ні"}));

        // A new level with an empty code: the next id, as the last row.
        answer<QAddEdtDiscount>([](QAddEdtDiscount *d) {
            d->findChild<QLineEdit *>("le_disc")->setText("12.5");
            d->findChild<QLineEdit *>("le_name")->setText("Платина");
        }, true);
        // With no code typed, the new level gets 4+1 = 5 and is appended as the last row. It
        // defaults to auto and not blocked.
        t.Add();
        QCOMPARE(modelOf(&t)->rowCount(), 5);
        QCOMPARE(row(modelOf(&t), 4), QStringList({"5", "Платина", "12.50", "0.00", "Так", "Ні"}));

        // An edit keeps the row in its place.
        answer<QAddEdtDiscount>([](QAddEdtDiscount *d) { d->findChild<QLineEdit *>("le_sumdisc")->setText("99,5"); },
                                true);
        // A comma is accepted as the decimal sign: 99,5 is stored as 99.50.
        t.Edit(modelOf(&t)->index(1, 2));
        QCOMPARE(row(modelOf(&t), 1), QStringList({"2", "Срібна", "5.00", "99.50", "Так", "Так"}));

        // Cancelling an add leaves the five rows and one message.
        answer<QAddEdtDiscount>([](QAddEdtDiscount *) {}, false);
        t.Add();
        QCOMPARE(c->sink.shown(), QStringList({"1|Запис не додано, відмінено користувачем!"}));
        QCOMPARE(modelOf(&t)->rowCount(), 5);
    }

    // Both lists are entries of the table of tabs.
    void registry_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("title");
        QTest::newRow("clients") << int(QTableBase::TabClients) << int(PERM_TAB_CLIENTS) << "Клієнти";
        QTest::newRow("levels") << int(QTableBase::TabDiscount) << int(PERM_TAB_DISCOUNT) << "Знижки";
    }
    void registry()
    {
        QFETCH(int, kind);
        QFETCH(int, permission);
        QFETCH(QString, title);
        QTabWidget tabs;
        // A registry of tabs that puts each opened list into the given QTabWidget.
        QTableBase reg(&tabs, &c->db, nullptr, &c->user, &c->sink);
        QSignalSpy visible(&reg, &QTableBase::visible);
        QTab *t = reg.openTab(QTableBase::TabKind(kind));
        QVERIFY(t);
        QCOMPARE(tabs.tabText(0), title);
        // Opening the same kind again returns the open tab instead of adding a second one.
        QCOMPARE(reg.openTab(QTableBase::TabKind(kind)), t);
        QCOMPARE(tabs.count(), 1);
        visible.clear();
        QVERIFY(reg.ChangeTab(0));
        c->user.permis[permission] = PL_VIEW_ONLY;
        QVERIFY(reg.ChangeTab(0));
        QCOMPARE(visible.size(), 2);
        // With full rights the first value is true, and with view-only it is false. The second
        // value is false in both cases.
        QCOMPARE(visible.at(0), QVariantList({true, false}));
        QCOMPARE(visible.at(1), QVariantList({false, false}));
        c->sink.clear();
        // Deleting is refused with a message, while exporting to a temporary file succeeds without
        // one.
        QVERIFY(!reg.DelRecord());
        QVERIFY(reg.export_to_csv(QString(), QDir::temp().filePath("none.csv")));
        QCOMPARE(c->sink.shown(), QStringList({"1|Видалення заборонене!!!"}));
        QVERIFY(reg.closetab(0));
        // After closing, the registry holds no tab of that kind.
        QVERIFY(!reg.tab(QTableBase::TabKind(kind)));
    }
};

// Creates the application, runs every private slot with its data rows, and includes the moc output
// for the class declared here.
QTEST_MAIN(TestClientLists)
#include "test_client_lists.moc"
