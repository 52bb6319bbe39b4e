// The generic tab on a real database: loading with and without a limit,
// the refresh after a dialog (one row, or everything when another
// connection stamped the table), the header set-up, the column length
// lookup and the permission filters (the pure helpers: test_qtab_pure).
#include <QApplication>
#include <QBrush>
#include <QChar>
#include <QComboBox>
#include <QDate>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QList>
#include <QMetaType>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTime>
#include <QVariant>
#include <QVBoxLayout>
#include <climits>

#include "failurelog.h"
#include "qloadeduser.h"
#include "qtab.h"
#include "qtabtest.h"
#include "testsupport.h"


// A tab over one table, its members open to the test.
class PlainTab : public QTab
{
public:
    // Runs QTab and its static helpers against a test database made fresh for each test function
    // by zuvtest::TestDatabase and qtabtest::createSchema. PlainTab opens the protected model,
    // view and query of a QTab over one table, and ColouredTab colours rows through decorateRow so
    // that reloads can be checked for left-over colours. Messages from the code under test go to
    // m_sink, which init and cleanup empty, and some tests also capture the log with
    // zuvtest::FailureLog. Stamps in the updat table are set by hand to fixed past times, so
    // whether QUpdateBD counts a table as changed does not hang on the clock.
    PlainTab(QSqlDatabase *db, QObject *receiver, const QString &table, const QString &query,
             const QStringList &columns)
        : QTab(db, nullptr, receiver, nullptr, nullptr, nullptr, new QVBoxLayout)
    {
        // The table, statement and column names are set before InsertColumns, so the model has its
        // named columns before any ShowData call fills them by position.
        m_table = table;
        m_query = query;
        m_columns = columns;
        InsertColumns(&m_columns, m_widths);
    }
    using QTab::m_model;
    using QTab::m_query;
    using QTab::m_view;

    QString cell(int row, int column) const
    {
        // A cell that was never set gives an invalid QVariant, whose toString() is empty, so such
        // cells read as "".
        return m_model->index(row, column).data().toString();
    }
    QStringList column(int c) const
    {
        // Texts of one column from the top row down, in model order.
        QStringList out;
        for (int r = 0; r < m_model->rowCount(); ++r)
            out << cell(r, c);
        return out;
    }
};

// Colours the rows whose name is "g001", as the shops list colours states.
class ColouredTab : public PlainTab
{
public:
    using PlainTab::PlainTab;

protected:
    void decorateRow(int row, const QSqlQuery &qr) override
    {
        // Column 1 of the result is the name in the statements used with this class; only a row
        // named g001 gets a red background, and only in column 0.
        if (qr.value(1).toString() == "g001")
            m_model->setData(m_model->index(row, 0), QBrush(Qt::red), Qt::BackgroundRole);
    }
};

class TestQTab : public QObject
{
    Q_OBJECT

    std::unique_ptr<zuvtest::TestDatabase> m_tdb;
    // Tests read user-facing messages with messages() and debug traces with texts(MSG_DEBUG);
    // tests that expect a debug trace and an empty messages() at once rely on messages() leaving
    // debug traces out.
    MsgSink m_sink;

    QSqlDatabase db() { return m_tdb->db(); }
    bool exec(const QString &sql) { return m_tdb->exec(sql); }
    // Inserts ids 1 to count with names zero-padded to three digits, so 7 gives "g007" and 30
    // gives "g030"; a failed QVERIFY2 returns only from this helper, not from the calling test.
    void fillGoodsGroups(int count)
    {
        QSqlQuery q(db());
        for (int i = 1; i <= count; ++i)
            QVERIFY2(q.exec(QString("INSERT INTO group_goods (id,name) VALUES (%1,'g%2')").arg(i).arg(i, 3, 10, QChar('0'))),
                     qPrintable(q.lastError().text()));
    }
    // Sets the table's stamp in updat to a fixed past time, so that a later
    // stamp by anyone is strictly newer whatever the clock's second.
    void pastStamp(const QString &table)
    {
        // The table name is pasted into the statement; the callers here pass fixed names only.
        QVERIFY(exec("UPDATE updat SET updat='2020-01-01 00:00:00' WHERE name='" + table + "'"));
    }

private slots:
    void init()
    {
        // A new database for each test function, so every test starts from the schema alone.
        m_tdb.reset(new zuvtest::TestDatabase);
        QVERIFY2(m_tdb->isOpen(), qPrintable(m_tdb->error()));
        const QString err = qtabtest::createSchema(db(), &m_sink);
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Drops whatever the schema set-up sent, so each test sees only its own messages.
        m_sink.clear();
    }
    void cleanup()
    {
        m_sink.clear();
        m_tdb.reset();
    }

    void showDataLimit_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("shown");
        // Both -1 and 0 are expected to load every row; a limit above the row count shows all
        // rows, and one below shows exactly the limit.
        QTest::newRow("all, -1") << 30 << -1 << 30;
        QTest::newRow("all, 0") << 30 << 0 << 30;
        QTest::newRow("limit above count") << 3 << 10 << 3;
        QTest::newRow("limit below count") << 30 << 10 << 10;
        QTest::newRow("limit equal count") << 10 << 10 << 10;
        QTest::newRow("empty table") << 0 << -1 << 0;
    }
    // A reload reuses the rows it shows again: their texts and colours are
    // those of the new rows only.
    void reloadReusesRows()
    {
        fillGoodsGroups(3);
        QSqlDatabase d = db();
        ColouredTab tab(&d, &m_sink, "group_goods", "SELECT id, name FROM group_goods ORDER BY id",
                        {"id", "name"});
        tab.ShowData();
        QCOMPARE(tab.column(1), QStringList({"g001", "g002", "g003"}));
        // After the first load only row 0, g001, carries a background.
        QVERIFY(tab.m_model->index(0, 0).data(Qt::BackgroundRole).isValid());
        // Removing id 1 moves g002 up to row 0, the row that was coloured before.
        QVERIFY(exec("DELETE FROM group_goods WHERE id=1"));
        tab.ShowData();
        QCOMPARE(tab.column(1), QStringList({"g002", "g003"}));
        for (int r = 0; r < 2; ++r)
            QVERIFY(!tab.m_model->index(r, 0).data(Qt::BackgroundRole).isValid());
        // g001 comes back first under ORDER BY id and is coloured again, while g004 fills a new
        // row 3 with no colour.
        QVERIFY(exec("INSERT INTO group_goods (id,name) VALUES (1,'g001'),(4,'g004')"));
        tab.ShowData();
        QCOMPARE(tab.column(1), QStringList({"g001", "g002", "g003", "g004"}));
        QVERIFY(tab.m_model->index(0, 0).data(Qt::BackgroundRole).isValid());
        QVERIFY(!tab.m_model->index(3, 0).data(Qt::BackgroundRole).isValid());
    }

    void showDataLimit()
    {
        QFETCH(int, rows);
        QFETCH(int, limit);
        QFETCH(int, shown);
        fillGoodsGroups(rows);
        QSqlDatabase d = db();
        PlainTab tab(&d, &m_sink, "group_goods", "SELECT id, name FROM group_goods ORDER BY id",
                     {"id", "name"});
        tab.ShowData(limit);
        QCOMPARE(tab.m_model->rowCount(), shown);
        for (int r = 0; r < shown; ++r) {
            // Ids start at 1 in order, so row 9 shows "10" and "g010".
            QCOMPARE(tab.cell(r, 0), QString::number(r + 1));
            QCOMPARE(tab.cell(r, 1), QString("g%1").arg(r + 1, 3, 10, QChar('0')));
        }
        QVERIFY(m_sink.messages().isEmpty());
        // A reload replaces the rows instead of adding to them.
        tab.ShowData(limit);
        QCOMPARE(tab.m_model->rowCount(), shown);
    }

    // Result columns go to model columns by position; extra result columns
    // are dropped, extra model columns stay empty; NULL gives an empty cell.
    void showDataColumns()
    {
        // One NULL name and one name outside Latin letters, to check how empty and non-ASCII
        // values reach the cells.
        QVERIFY(exec("INSERT INTO group_goods (id,name) VALUES (5,NULL),(6,'шість')"));
        QSqlDatabase d = db();
        PlainTab narrow(&d, &m_sink, "group_goods", "SELECT id, name, data_update FROM group_goods",
                        {"id"});
        narrow.ShowData();
        // One named column: the model keeps one column although the statement returns three.
        QCOMPARE(narrow.m_model->columnCount(), 1);
        QCOMPARE(narrow.column(0), (QStringList{"5", "6"}));

        PlainTab wide(&d, &m_sink, "group_goods", "SELECT id, name FROM group_goods",
                      {"id", "name", "extra"});
        wide.ShowData();
        // The NULL name shows as empty text.
        QCOMPARE(wide.column(1), (QStringList{"", "шість"}));
        QCOMPARE(wide.column(2), (QStringList{"", ""}));
        // The extra model column holds no data at all, not an empty string.
        QVERIFY(!wide.m_model->index(0, 2).data(Qt::EditRole).isValid());
    }

    // An empty statement reads the whole table; editadd keeps that statement.
    void showDataDefaultQuery()
    {
        fillGoodsGroups(2);
        QSqlDatabase d = db();
        // A null statement: ShowData then reads the whole table without storing a statement in
        // m_query.
        PlainTab tab(&d, &m_sink, "group_goods", QString(), {"id", "name"});
        tab.ShowData();
        QCOMPARE(tab.m_model->rowCount(), 2);
        QVERIFY(tab.m_query.isEmpty());
        QVERIFY(exec("UPDATE group_goods SET name='renamed' WHERE id=2"));
        // The key field here is the bare "id"; editadd is expected to fill m_query with the
        // whole-table statement and show the renamed row in place.
        tab.editadd("id", "2", tab.m_model->index(1, 0), false, 0);
        QCOMPARE(tab.m_query, QString("SELECT * FROM group_goods"));
        QCOMPARE(tab.cell(1, 1), QString("renamed"));
    }

    void showDataFailure()
    {
        fillGoodsGroups(3);
        QSqlDatabase d = db();
        PlainTab tab(&d, &m_sink, "group_goods", "SELECT id, name FROM group_goods", {"id", "name"});
        tab.ShowData();
        QCOMPARE(tab.m_model->rowCount(), 3);
        // Sets a past stamp, takes it as read through reRead, then stamps the table newer, so it
        // counts as changed before the failing load.
        pastStamp("group_goods");
        QVERIFY(QUpdateBD::reRead("group_goods", d, &m_sink));
        QVERIFY(exec("UPDATE updat SET updat='2021-01-01 00:00:00' WHERE name='group_goods'"));
        m_sink.clear();

        // An unknown column makes the next load fail on the server.
        tab.m_query = "SELECT id, nosuchcolumn FROM group_goods";
        const zuvtest::FailureLog log;
        // With a limit of 5 the logged statement ends in " LIMIT 5", as the log check below
        // expects.
        tab.ShowData(5);
        // After the failure the model is empty, not left with the three earlier rows.
        QCOMPARE(tab.m_model->rowCount(), 0);
        const QList<qtabtest::Message> msgs = m_sink.messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].level, int(QMessEvent::MSG_CRITICAL));
        // The user's text starts with a fixed heading and has no Latin letters, so the server's
        // own words stay out of it and go to the log only.
        QVERIFY2(msgs[0].text.startsWith("Помилка запиту.\n") && !zuvtest::hasLatin(msgs[0].text),
                 qPrintable(msgs[0].text));
        // the statement and the server's words go to the log
        QVERIFY2(log.text().contains("SELECT id, nosuchcolumn FROM group_goods LIMIT 5  Unknown column"),
                 qPrintable(log.text()));
        QVERIFY(msgs[0].place.contains("qtab"));
        // The newer stamp was not taken as read: the table still counts as changed.
        QVERIFY(QUpdateBD::isUpdate("group_goods", d, &m_sink));
    }

    // After a full load, an edit re-reads the one row; another row that
    // appeared meanwhile without a stamp stays unseen.
    void editaddSingleRow()
    {
        fillGoodsGroups(3);
        QSqlDatabase d = db();
        PlainTab tab(&d, &m_sink, "group_goods", "SELECT id, name FROM group_goods", {"id", "name"});
        // A past stamp before the load, so the stamp written by the edit is strictly newer.
        pastStamp("group_goods");
        tab.ShowData();
        QCOMPARE(tab.m_model->rowCount(), 3);

        QVERIFY(exec("UPDATE group_goods SET name='edited' WHERE id=2"));
        // Row 9 is added without touching the stamp, so nothing tells the tab about it.
        QVERIFY(exec("INSERT INTO group_goods (id,name) VALUES (9,'unstamped')"));
        // With the flag false and the row's index, only row 2 is read again and written in place;
        // row 9 stays unseen.
        tab.editadd("group_goods.id", "2", tab.m_model->index(1, 0), false, 0);
        QCOMPARE(tab.column(1), (QStringList{"g001", "edited", "g003"}));
        QVERIFY(m_sink.messages().isEmpty());
        QVERIFY(m_sink.texts(QMessEvent::MSG_DEBUG).contains("Оновлення одного запису id=2"));
        // The table was stamped and the stamp taken as read.
        QVERIFY(qtabtest::scalar(d, "SELECT updat FROM updat WHERE name='group_goods'").toDateTime()
                > QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
        // The tab stamped the table and took its own stamp as read, so the table no longer counts
        // as changed.
        QVERIFY(!QUpdateBD::isUpdate("group_goods", d, &m_sink));

        // A new row appended with its id unconverted in column 0.
        QVERIFY(exec("INSERT INTO group_goods (id,name) VALUES (10,'added')"));
        // With an invalid index and the flag true the row is appended; column 0 holds the id as
        // the integer 10, not text.
        tab.editadd("group_goods.id", "10", QModelIndex(), true, 0);
        QCOMPARE(tab.m_model->rowCount(), 4);
        QCOMPARE(tab.m_model->index(3, 0).data(Qt::EditRole).toInt(), 10);
        QCOMPARE(tab.cell(3, 1), QString("added"));
    }

    // Another connection stamped the table since the last load: every row is
    // reloaded and the single row is not read.
    void editaddAfterOtherConnection()
    {
        fillGoodsGroups(3);
        QSqlDatabase d = db();
        PlainTab tab(&d, &m_sink, "group_goods", "SELECT id, name FROM group_goods ORDER BY id",
                     {"id", "name"});
        pastStamp("group_goods");
        tab.ShowData();

        // A second connection to the same database, standing for another running instance.
        QSqlDatabase other = m_tdb->openExtra("qtab_other");
        QVERIFY(other.isOpen());
        QSqlQuery q(other);
        QVERIFY(q.exec("INSERT INTO group_goods (id,name) VALUES (7,'other')"));
        // The stamp from the other connection makes the tab's next editadd reload every row.
        QVERIFY(QUpdateBD::update("group_goods", other, &m_sink));

        QVERIFY(exec("UPDATE group_goods SET name='edited' WHERE id=2"));
        m_sink.clear();
        tab.editadd("group_goods.id", "2", tab.m_model->index(1, 0), false, 0);
        // The full reload brings in the other connection's row 7, last under ORDER BY id, along
        // with the edited row 2.
        QCOMPARE(tab.column(1), (QStringList{"g001", "edited", "g003", "other"}));
        const QStringList traces = m_sink.texts(QMessEvent::MSG_DEBUG);
        QVERIFY(traces.contains("Повне оновлення таблиці"));
        QVERIFY(!traces.filter("Оновлення одного запису").size());
        // After the full reload the other connection's stamp counts as read.
        QVERIFY(!QUpdateBD::isUpdate("group_goods", d, &m_sink));
    }

    void editaddRowGoneOrUnreadable()
    {
        fillGoodsGroups(2);
        QSqlDatabase d = db();
        PlainTab tab(&d, &m_sink, "group_goods", "SELECT id, name FROM group_goods", {"id", "name"});
        tab.ShowData();
        // Stamps from long ago: this edit's own stamp is then surely newer.
        QVERIFY(exec("UPDATE updat SET updat='2020-01-01 00:00:00' WHERE name='group_goods';\n"
                     "UPDATE updat_tmp SET updat='2020-01-01 00:00:00' WHERE name='group_goods'"));
        m_sink.clear();

        // Id 99 is not in the table: one message for the user and no row added.
        tab.editadd("group_goods.id", "99", QModelIndex(), true, 0);
        QCOMPARE(m_sink.texts(), QStringList{"Запис не знайдено в базі!"});
        QCOMPARE(tab.m_model->rowCount(), 2);
        // The tab's own stamp must not pass for another instance's change.
        QVERIFY(!QUpdateBD::isUpdate("group_goods", d, &m_sink));

        m_sink.clear();
        // A statement cut off after OR, so reading the single row fails on the server.
        tab.m_query = "SELECT id, name FROM group_goods WHERE nosuch=1 OR";
        // The failure gives one warning with a fixed heading, and the shown texts stay as they
        // were.
        tab.editadd("group_goods.id", "1", tab.m_model->index(0, 0), false, 0);
        const QList<qtabtest::Message> msgs = m_sink.messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].level, int(QMessEvent::MSG_WARNING));
        QVERIFY2(msgs[0].text.startsWith("Помилка при зчитуванні запису.\n") && !zuvtest::hasLatin(msgs[0].text),
                 qPrintable(msgs[0].text));
        QCOMPARE(tab.column(1), (QStringList{"g001", "g002"}));
    }

    // The id is bound as a number: a text that is not one never reaches the
    // statement and the saved row is shown by a full reload.
    void editaddIdIsChecked()
    {
        fillGoodsGroups(2);
        QSqlDatabase d = db();
        PlainTab tab(&d, &m_sink, "group_goods", "SELECT id, name FROM group_goods ORDER BY id",
                     {"id", "name"});
        tab.ShowData();
        QVERIFY(exec("INSERT INTO group_goods (id,name) VALUES (3,'new')"));
        m_sink.clear();
        // Text that is not a number: no single-row read, but a full reload, which shows the new
        // row 3 and sends no user message.
        tab.editadd("group_goods.id", "1 OR 1=1", QModelIndex(), true, 0);
        QCOMPARE(tab.column(1), (QStringList{"g001", "g002", "new"}));
        QVERIFY(m_sink.texts(QMessEvent::MSG_DEBUG).contains("Повне оновлення таблиці"));
        QVERIFY(m_sink.messages().isEmpty());
    }

    void insertColumns_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<int>>("expected"); // -1: header text width + 40
        // One width for three names: the first column gets 120, the other two their header text
        // width plus 40.
        QTest::newRow("one given width") << QStringList{"Адреса", "Назва", "id"} << QList<int>{120}
                                         << QList<int>{120, -1, -1};
        QTest::newRow("all given") << QStringList{"a", "b"} << QList<int>{10, 300} << QList<int>{10, 300};
        QTest::newRow("no widths") << QStringList{"Назва групи"} << QList<int>{} << QList<int>{-1};
        // Widths beyond the number of names are ignored.
        QTest::newRow("more widths than names") << QStringList{"x"} << QList<int>{50, 60} << QList<int>{50};
    }
    void insertColumns()
    {
        QFETCH(QStringList, names);
        QFETCH(QList<int>, widths);
        QFETCH(QList<int>, expected);
        QStandardItemModel model;
        QTableView view;
        view.setModel(&model);
        // A minimum section size of 1 keeps the header from raising the width of 10 in "all given"
        // to its default minimum.
        view.horizontalHeader()->setMinimumSectionSize(1);
        QTab::InsertColumns(&names, widths, &model, &view);
        QCOMPARE(model.columnCount(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(model.headerData(i, Qt::Horizontal).toString(), names[i]);
            const int want = expected[i] >= 0 ? expected[i]
                                              : view.fontMetrics().horizontalAdvance(names[i]) + 40;
            QCOMPARE(view.columnWidth(i), want);
        }
    }
    void insertColumnsNullNames()
    {
        QStandardItemModel model;
        QTableView view;
        view.setModel(&model);
        // With no names there are no columns, and the width list goes unused.
        QTab::InsertColumns(nullptr, {100}, &model, &view);
        QCOMPARE(model.columnCount(), 0);
    }

    void getMaxChar_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("length");
        // Text columns give their declared length, a numeric column gives 0, and a missing table
        // or column gives INT_MAX.
        QTest::newRow("goods group name") << "group_goods" << "name" << 50;
        QTest::newRow("update day name") << "day_update" << "name" << 150;
        QTest::newRow("numeric column") << "group_goods" << "id" << 0;
        QTest::newRow("no such column") << "group_goods" << "nosuch" << INT_MAX;
        QTest::newRow("no such table") << "nosuch" << "name" << INT_MAX;
        // The quote is taken as part of a table name, which is then not found, so INT_MAX.
        QTest::newRow("quote in name is data") << "group_goods' OR '1'='1" << "name" << INT_MAX;
    }
    void getMaxChar()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, length);
        QSqlDatabase d = db();
        QCOMPARE(QTab::GetMaxChar(&d, &m_sink, table, column), length);
        // A missing column is no user message, only the debug trace checked below.
        QVERIFY(m_sink.messages().isEmpty());
        if (length == INT_MAX)
            QVERIFY(m_sink.texts(QMessEvent::MSG_DEBUG).contains("QTab::GetMaxChar not found data"));
    }
    // Another database on the server with a table of the same name and a
    // different length does not count.
    void getMaxCharCurrentDatabaseOnly()
    {
        // A second schema on the same server with a group_goods whose name is 7 characters long.
        zuvtest::TestDatabase other("qtab_other_schema");
        QVERIFY2(other.isOpen(), qPrintable(other.error()));
        QVERIFY(other.exec("CREATE TABLE group_goods (id INT, name CHAR(7))"));
        QVERIFY(other.exec("CREATE TABLE only_there (name CHAR(9))"));
        QSqlDatabase d = db();
        // Asked three times in a row, the current connection answers 50 every time, never the
        // other schema's 7.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(QTab::GetMaxChar(&d, &m_sink, "group_goods", "name"), 50);
        // A table that exists only in the other schema is not found from this connection.
        QCOMPARE(QTab::GetMaxChar(&d, &m_sink, "only_there", "name"), INT_MAX);
        QSqlDatabase o = other.db();
        // From a connection to the other schema its own length, 7, is found.
        QCOMPARE(QTab::GetMaxChar(&o, &m_sink, "group_goods", "name"), 7);
    }
    void getMaxCharLongText()
    {
        QVERIFY(exec("CREATE TABLE longtext_t (t LONGTEXT, m MEDIUMTEXT)"));
        QSqlDatabase d = db();
        // LONGTEXT's length does not fit in an int, and INT_MAX is expected for it; MEDIUMTEXT's
        // 16777215 does fit and is returned as is.
        QCOMPARE(QTab::GetMaxChar(&d, &m_sink, "longtext_t", "t"), INT_MAX);
        QCOMPARE(QTab::GetMaxChar(&d, &m_sink, "longtext_t", "m"), 16777215);
    }
    void getMaxCharFailure()
    {
        // A connection that is added but never opened, so the lookup fails.
        QSqlDatabase closed = QSqlDatabase::addDatabase("QMYSQL", "qtab_closed");
        QCOMPARE(QTab::GetMaxChar(&closed, &m_sink, "group_goods", "name"), INT_MAX);
        const QList<qtabtest::Message> msgs = m_sink.messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].level, int(QMessEvent::MSG_WARNING));
        QVERIFY(msgs[0].text.startsWith(
            "Помилка при запиті отримання максимального розміру поля name в таблиці group_goods.\n"));
        // The handle is released before removeDatabase, which expects no QSqlDatabase copy of the
        // connection to be in use.
        closed = QSqlDatabase();
        QSqlDatabase::removeDatabase("qtab_closed");
    }

    void strLstGroup_data()
    {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("withDefault");
        QTest::addColumn<QString>("condition");
        // Groups come out in reverse order, joined by OR in parentheses; without the default, "AND
        // field<>1" follows, so group 1 is treated as the default group.
        QTest::newRow("two groups, default left out")
            << QStringList{"1", "3"} << "shops.group_shop" << false
            << " ( shops.group_shop=3 OR shops.group_shop=1 ) AND shops.group_shop<>1";
        QTest::newRow("two groups, with default")
            << QStringList{"1", "3"} << "shops.group_shop" << true
            << " ( shops.group_shop=3 OR shops.group_shop=1 )";
        QTest::newRow("one group") << QStringList{"4"} << "g" << true << " ( g=4 )";
        // With no groups the condition compares the field with an empty string.
        QTest::newRow("no group") << QStringList{} << "shops.group_shop" << false
                                  << " shops.group_shop='' AND shops.group_shop<>1";
        QTest::newRow("no group, with default") << QStringList{} << "f" << true << " f=''";
        // Entries that are not numbers are dropped, so of three entries only "2" is kept.
        QTest::newRow("free text dropped") << QStringList{"2", "1) OR (1=1", "x"} << "g" << true << " ( g=2 )";
        // With no numeric entry left, the condition is the same as for an empty list.
        QTest::newRow("only free text") << QStringList{"1 OR 1=1"} << "g" << true << " g=''";
    }
    void strLstGroup()
    {
        QFETCH(QStringList, groups);
        QFETCH(QString, field);
        QFETCH(bool, withDefault);
        QFETCH(QString, condition);
        QLoadedUser user(nullptr, nullptr);
        user.lstGroup = groups;
        QCOMPARE(QTab::GetStrLstGroupFromPermis(&user, field, withDefault), condition);
    }
    // The condition really selects the permitted rows (and none for nobody).
    void strLstGroupOnShops()
    {
        QVERIFY(exec("INSERT INTO group_shop (id,name) VALUES (1,'default'),(2,'b'),(3,'c')"));
        QVERIFY(exec("INSERT INTO shops (id,address,group_shop) VALUES (1,'a1',1),(2,'a2',2),(3,'a3',3),(4,'a4',2)"));
        QLoadedUser user(nullptr, nullptr);
        auto ids = [&](bool withDefault) {
            QSqlQuery q(db());
            QStringList out;
            // The condition begins with a space, so it can follow WHERE directly.
            if (!q.exec("SELECT id FROM shops WHERE"
                        + QTab::GetStrLstGroupFromPermis(&user, "shops.group_shop", withDefault)
                        + " ORDER BY id"))
                return QStringList{"error: " + q.lastError().text()};
            while (q.next())
                out << q.value(0).toString();
            return out;
        };
        user.lstGroup = QStringList{"1", "2"};
        // Groups 1 and 2 with the default left out leave group 2, whose shops are 2 and 4.
        QCOMPARE(ids(false), (QStringList{"2", "4"}));
        // With the default, shop 1 of group 1 is added.
        QCOMPARE(ids(true), (QStringList{"1", "2", "4"}));
        user.lstGroup.clear();
        // With no groups the empty-string comparison matches no shop here, with or without the
        // default.
        QCOMPARE(ids(false), QStringList());
        QCOMPARE(ids(true), QStringList());
    }

    void groupShopList_data()
    {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<bool>("withDefault");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<uint>>("ids");
        // Groups 1, 2 and 5 without the default give the names of groups 2 and 5; group 3 is never
        // asked for.
        QTest::newRow("default left out") << QStringList{"1", "2", "5"} << false
                                          << QStringList{"Північ", "Захід"} << QList<uint>{2, 5};
        QTest::newRow("with default") << QStringList{"1", "2"} << true
                                      << QStringList{"default", "Північ"} << QList<uint>{1, 2};
        QTest::newRow("no group") << QStringList{} << true << QStringList{} << QList<uint>{};
        QTest::newRow("free text dropped") << QStringList{"5", "0 OR 1=1"} << false
                                           << QStringList{"Захід"} << QList<uint>{5};
    }
    void groupShopList()
    {
        QFETCH(QStringList, groups);
        QFETCH(bool, withDefault);
        QFETCH(QStringList, names);
        QFETCH(QList<uint>, ids);
        QVERIFY(exec("INSERT INTO group_shop (id,name) VALUES (1,'default'),(2,'Північ'),(3,'Південь'),(5,'Захід')"));
        QLoadedUser user(nullptr, nullptr);
        user.lstGroup = groups;
        QComboBox box;
        // An item already in the box before the call, to show that found groups are appended after
        // it.
        box.addItem("Група", 0u);
        QSqlDatabase d = db();
        const QStringList got = QTab::GetLstGroupShopFromPermis(&d, &user, &m_sink, withDefault, &box);
        // Both lists are sorted before comparing, so the order of the result is not checked.
        QStringList sortedGot = got;
        sortedGot.sort();
        QStringList sortedNames = names;
        sortedNames.sort();
        QCOMPARE(sortedGot, sortedNames);
        QCOMPARE(box.count(), 1 + names.size()); // not cleared first
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(box.itemText(i + 1), got[i]);
            const QVariant data = box.itemData(i + 1);
            // Item data is stored as uint, and for "Захід" it is 5.
            QCOMPARE(data.userType(), int(QMetaType::UInt));
            QCOMPARE(data.toUInt(), ids[names.indexOf(got[i])]);
        }
        QVERIFY(m_sink.messages().isEmpty());
        // Without a box only the list.
        QCOMPARE(QTab::GetLstGroupShopFromPermis(&d, &user, &m_sink, withDefault, nullptr).size(), names.size());
    }
    void groupShopListFailure()
    {
        // Foreign key checks are turned off so that the referenced table can be dropped.
        QVERIFY(exec("SET FOREIGN_KEY_CHECKS=0"));
        QVERIFY(exec("DROP TABLE group_shop"));
        QLoadedUser user(nullptr, nullptr);
        user.lstGroup = QStringList{"2"};
        QComboBox box;
        QSqlDatabase d = db();
        const zuvtest::FailureLog log;
        QVERIFY(QTab::GetLstGroupShopFromPermis(&d, &user, &m_sink, false, &box).isEmpty());
        // On failure nothing is added to the box.
        QCOMPARE(box.count(), 0);
        const QStringList msgs = m_sink.texts(QMessEvent::MSG_CRITICAL);
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(msgs[0].startsWith("Помилка запиту:\n") && !zuvtest::hasLatin(msgs[0]), qPrintable(msgs[0]));
        // The logged statement shows the condition text for group 2 without the default.
        QVERIFY2(log.text().contains("SELECT name,id FROM group_shop WHERE ( id=2 ) AND id<>1  "), qPrintable(log.text()));
    }

    void shopList_data()
    {
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QString>("ownShop");
        QTest::addColumn<QStringList>("addresses");
        // Shop 2 has two cash desks: listed once for each.
        QTest::newRow("group 2") << QStringList{"2"} << "" << QStringList{"a2", "a2", "a4"};
        // Own shop 3 is listed although its group 3 is not among the groups.
        QTest::newRow("group 2 and own shop 3") << QStringList{"2"} << "3" << QStringList{"a2", "a2", "a3", "a4"};
        QTest::newRow("own shop only") << QStringList{} << "1" << QStringList{"a1"};
        QTest::newRow("nothing") << QStringList{} << "" << QStringList{};
        // An own shop that is not a number lists nothing.
        QTest::newRow("own shop not a number") << QStringList{} << "1 OR 1=1" << QStringList{};
    }
    void shopList()
    {
        QFETCH(QStringList, groups);
        QFETCH(QString, ownShop);
        QFETCH(QStringList, addresses);
        QVERIFY(exec("INSERT INTO group_shop (id,name) VALUES (1,'default'),(2,'b'),(3,'c')"));
        QVERIFY(exec("INSERT INTO shops (id,address,group_shop) VALUES (1,'a1',1),(2,'a2',2),(3,'a3',3),(4,'a4',2)"));
        QVERIFY(exec("INSERT INTO kassa (id,id_shop) VALUES (1,2),(2,2),(3,3)"));
        QLoadedUser user(nullptr, nullptr);
        user.lstGroup = groups;
        user.idShop = ownShop;
        QComboBox box;
        QSqlDatabase d = db();
        QStringList got = QTab::GetLstShopFromPermis(&d, &user, &m_sink, QString(), &box);
        QCOMPARE(box.count(), got.size());
        for (int i = 0; i < box.count(); ++i)
            QCOMPARE(box.itemData(i).toUInt(), box.itemText(i).mid(1).toUInt());
        got.sort();
        QCOMPARE(got, addresses);
        QVERIFY(m_sink.messages().isEmpty());
    }
    void shopListFailure()
    {
        QVERIFY(exec("SET FOREIGN_KEY_CHECKS=0"));
        QVERIFY(exec("DROP TABLE kassa"));
        QLoadedUser user(nullptr, nullptr);
        // Groups 5 and 2 and own shop 7: the logged condition below has group_shop.id=0 first, the
        // groups in ascending order, and shops.id=7 last.
        user.lstGroup = QStringList{"5", "2"};
        user.idShop = "7";
        QSqlDatabase d = db();
        const zuvtest::FailureLog log;
        QVERIFY(QTab::GetLstShopFromPermis(&d, &user, &m_sink, QString(), nullptr).isEmpty());
        const QStringList msgs = m_sink.texts(QMessEvent::MSG_CRITICAL);
        QCOMPARE(msgs.size(), 1);
        QVERIFY2(!zuvtest::hasLatin(msgs[0]), qPrintable(msgs[0]));
        QVERIFY2(log.text().contains(" LEFT JOIN kassa ON kassa.id_shop=shops.id WHERE (group_shop.id=0"
                                     " OR group_shop.id=2 OR group_shop.id=5 OR shops.id=7)  "),
                 qPrintable(log.text()));
    }
};

QTEST_MAIN(TestQTab)
#include "test_qtab.moc"
