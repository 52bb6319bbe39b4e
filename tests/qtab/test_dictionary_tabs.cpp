// The three dictionaries edited in place (goods groups, shop groups, update
// days): listing, renaming and adding in the cells with the duplicate and
// empty-name checks, the change stamps in updat, and the reload when another
// connection changed the table. Every case runs on each of the three tabs.
#include <QAbstractItemModel>
#include <QApplication>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QLineEdit>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTime>
#include <QVariant>

#include "qloadeduser.h"
#include "qtab.h"
#include "qtabtest.h"
#include "tab_table/qtabdictionary.h"
#include "testsupport.h"

using qtabtest::settle;

class TestDictionaryTabs : public QObject, qtabtest::SchemaDb
{
    Q_OBJECT

    QTab *m_tab = nullptr;
    QNTableView *m_view = nullptr;
    QString m_table;

    static void addTabColumns()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("header");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<int>("permission");
        QTest::addColumn<QString>("trace");
    }
    void addTabRows()
    {
        addTabColumns();
        QTest::newRow("goods groups") << 0 << "group_goods" << "Назва групи" << 50
                                      << int(PERM_TAB_GROUP_GOODS) << "QTabGroup_Goods";
        QTest::newRow("shop groups") << 1 << "group_shop" << "Назва групи" << 50
                                     << int(PERM_TAB_GROUP_SHOPS) << "QTabGroup_Shops";
        QTest::newRow("update days") << 2 << "day_update" << "День оновлення" << 150
                                     << int(PERM_TAB_DAY_UPDATE) << "";
    }

    // Seeds the table as a new database has it, and opens its tab.
    void open(int level = PL_FULL)
    {
        QFETCH(int, kind);
        QFETCH(QString, table);
        QFETCH(int, permission);
        m_table = table;
        if (table == "day_update") {
            QVERIFY(m_tdb->exec("INSERT INTO day_update (id,name) VALUES (1,'Понеділок'),(2,'Вівторок'),"
                                "(3,'Середа'),(4,'Четвер'),(5,'П''ятниця'),(6,'Субота'),(7,'Неділя')"));
        } else {
            QVERIFY(m_tdb->exec("INSERT INTO " + table + " (id,name) VALUES (1,'default'),(2,'Друга')"));
        }
        // A fixed past stamp: any later stamp is newer, whatever the second.
        QVERIFY(m_tdb->exec("UPDATE updat SET updat='2020-01-01 00:00:00' WHERE name='" + table + "'"));
        m_user->permis[permission] = qint16(level);
        switch (kind) {
        case 0:
            m_tab = new QTabGroup_Goods(&m_db, m_user, &m_sink, nullptr, nullptr);
            break;
        case 1:
            m_tab = new QTabGroup_Shops(&m_db, m_user, &m_sink, nullptr, nullptr);
            break;
        default:
            m_tab = new QTabDay_Update(&m_db, m_user, &m_sink, nullptr, nullptr);
            break;
        }
        m_view = m_tab->findChild<QNTableView *>();
        QVERIFY(m_view);
        m_tab->resize(500, 400);
        m_tab->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_tab));
    }

    QAbstractItemModel *model() const { return m_view->model(); }
    int rows() const { return model()->rowCount(); }
    QString cell(int row, int column) const { return model()->index(row, column).data().toString(); }
    int rowOf(const QString &name) const
    {
        for (int r = 0; r < rows(); ++r)
            if (cell(r, 1) == name)
                return r;
        return -1;
    }
    QLineEdit *editorAt(int row, int column) const
    {
        return qobject_cast<QLineEdit *>(m_view->indexWidget(model()->index(row, column)));
    }
    // Types text into the open editor and confirms it with Enter.
    void commit(QLineEdit *editor, const QString &text)
    {
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Delete);
        qtabtest::typeText(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
    }
    void escape(QLineEdit *editor)
    {
        QVERIFY(editor);
        QTest::keyClick(editor, Qt::Key_Escape);
        settle();
    }
    // Opens the name editor of a saved row the way the edit action does.
    QLineEdit *editName(int row)
    {
        m_view->setCurrentIndex(model()->index(row, 1));
        m_tab->Edit();
        return editorAt(row, 1);
    }
    QStringList dbNames()
    {
        QStringList names;
        QSqlQuery q(m_db);
        q.exec("SELECT name FROM " + m_table + " ORDER BY id");
        while (q.next())
            names << q.value(0).toString();
        return names;
    }
    QVariant dbName(qulonglong id)
    {
        return qtabtest::scalar(m_db, "SELECT name FROM " + m_table + " WHERE id=" + QString::number(id));
    }
    QDateTime stamp(const QString &table = QString())
    {
        return qtabtest::scalar(m_db, "SELECT updat FROM updat WHERE name='" + (table.isEmpty() ? m_table : table) + "'")
            .toDateTime();
    }
    QDateTime readStamp()
    {
        return qtabtest::scalar(m_db, "SELECT updat FROM updat_tmp WHERE name='" + m_table + "'").toDateTime();
    }
    static QDateTime past() { return QDateTime(QDate(2020, 1, 1), QTime(0, 0)); }

private slots:
    void init()
    {
        const QString err = openDb();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        m_sink.clear();
    }
    void cleanup()
    {
        delete m_tab;
        m_tab = nullptr;
        m_view = nullptr;
        closeDb();
    }

    void lists_data() { addTabRows(); }
    void lists()
    {
        QFETCH(QString, header);
        QFETCH(int, maxLength);
        QFETCH(QString, trace);
        open();
        QCOMPARE(model()->columnCount(), 2);
        QCOMPARE(model()->headerData(0, Qt::Horizontal).toString(), QString("id"));
        QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), header);
        for (int c = 0; c < 2; ++c) {
            QVERIFY(!m_view->isColumnHidden(c));
            QCOMPARE(m_view->columnWidth(c),
                     m_view->fontMetrics().horizontalAdvance(model()->headerData(c, Qt::Horizontal).toString()) + 40);
        }
        const QStringList names = dbNames();
        QCOMPARE(rows(), names.size());
        for (int r = 0; r < rows(); ++r)
            QCOMPARE(cell(r, 1), names.at(cell(r, 0).toInt() - 1));
        QCOMPARE(m_view->selectionBehavior(), QAbstractItemView::SelectItems);
        QVERIFY(m_sink.messages().isEmpty());
        const QStringList traces = m_sink.texts(QMessEvent::MSG_DEBUG);
        QCOMPARE(traces.contains("In constructor " + trace), !trace.isEmpty());
        // The load took the table's stamp as read.
        QCOMPARE(readStamp(), past());

        QLineEdit *editor = editName(0);
        QVERIFY(editor);
        QCOMPARE(editor->maxLength(), maxLength);
        qtabtest::typeText(editor, QString(maxLength + 10, QChar(0x0457))); // ї
        QCOMPARE(editor->text().size(), maxLength);
        escape(editor);
    }

    void editTriggers_data()
    {
        addTabColumns();
        QTest::addColumn<int>("level");
        const int perms[] = {PERM_TAB_GROUP_GOODS, PERM_TAB_GROUP_SHOPS, PERM_TAB_DAY_UPDATE};
        const char *tables[] = {"group_goods", "group_shop", "day_update"};
        for (int k = 0; k < 3; ++k)
            for (int level : {int(PL_FULL), int(PL_VIEW_ONLY)})
                QTest::newRow(qPrintable(QString("%1 level %2").arg(tables[k]).arg(level)))
                    << k << QString(tables[k]) << QString() << 0 << perms[k] << QString() << level;
    }
    // Only full permission lets the mouse or the keyboard open an editor.
    void editTriggers()
    {
        QFETCH(int, level);
        open(level);
        const bool full = level == PL_FULL;
        QCOMPARE(m_view->editTriggers(),
                 full ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            | QAbstractItemView::AnyKeyPressed
                      : QAbstractItemView::EditTriggers(QAbstractItemView::NoEditTriggers));
        const QModelIndex name = model()->index(1, 1);
        qtabtest::doubleClick(m_view->viewport(), Qt::LeftButton, m_view->visualRect(name).center());
        QCOMPARE(editorAt(1, 1) != nullptr, full);
        if (full)
            escape(editorAt(1, 1));
        m_view->setCurrentIndex(name);
        QTest::keyClick(m_view, Qt::Key_F2);
        QCOMPARE(editorAt(1, 1) != nullptr, full);
        if (full)
            escape(editorAt(1, 1));
        QTest::keyClick(m_view, Qt::Key_X);
        QCOMPARE(editorAt(1, 1) != nullptr, full);
        if (full)
            escape(editorAt(1, 1));
        // The saved id never gets an editor, not even through the edit action.
        qtabtest::doubleClick(m_view->viewport(), Qt::LeftButton,
                              m_view->visualRect(model()->index(1, 0)).center());
        QVERIFY(!editorAt(1, 0));
        m_view->setCurrentIndex(model()->index(1, 0));
        m_tab->Edit();
        QVERIFY(!editorAt(1, 0));
        QVERIFY(m_sink.messages().isEmpty());
    }

    void rename_data() { addTabRows(); }
    void rename()
    {
        open();
        const QStringList before = dbNames();
        const int row = rowOf(before.at(1));
        const qulonglong id = cell(row, 0).toULongLong();

        // Another row's name: refused, nothing written.
        commit(editName(row), before.at(0));
        QCOMPARE(m_sink.texts(), QStringList{"Такий запис вже існує в базі!"});
        QCOMPARE(dbNames(), before);
        QCOMPARE(cell(row, 1), before.at(1));
        QCOMPARE(stamp(), past());

        // Its own name: nothing written, nothing said.
        m_sink.clear();
        commit(editName(row), before.at(1));
        QVERIFY(m_sink.messages().isEmpty());
        QCOMPARE(stamp(), past());

        // Empty: refused, the row stays.
        commit(editName(row), "");
        QCOMPARE(m_sink.texts(), QStringList{"Поле не може бути пустим."});
        QCOMPARE(rows(), before.size());
        QCOMPARE(cell(row, 1), before.at(1));

        // A new name with a quote is bound, written, shown and stamped, and
        // the list is not reloaded.
        m_sink.clear();
        const QString name = "Нова 'назва' \"x\"";
        commit(editName(row), name);
        QVERIFY(m_sink.messages().isEmpty());
        QVERIFY(m_sink.texts(QMessEvent::MSG_DEBUG).filter("In QTab::ShowData").isEmpty());
        QCOMPARE(dbName(id).toString(), name);
        QCOMPARE(cell(row, 1), name);
        QVERIFY(stamp() > past());
        // Our own stamp is taken as read: the next save does not reload.
        QCOMPARE(readStamp(), stamp());

        // Only the case changes: the row's own name is no duplicate.
        m_sink.clear();
        commit(editName(row), name.toUpper());
        QVERIFY(m_sink.messages().isEmpty());
        QCOMPARE(dbName(id).toString(), name.toUpper());
        QCOMPARE(cell(row, 1), name.toUpper());
    }

    // The seeded rows are renamed like any other (none can be deleted).
    void renameSeed_data() { addTabRows(); }
    void renameSeed()
    {
        open();
        const int row = rowOf(dbNames().at(0));
        commit(editName(row), "renamed seed");
        QCOMPARE(dbName(1).toString(), QString("renamed seed"));
    }

    void addWithServerId_data() { addTabRows(); }
    void addWithServerId()
    {
        open();
        const int count = rows();
        const qulonglong next = qtabtest::scalar(m_db, "SELECT MAX(id) FROM " + m_table).toULongLong() + 1;
        m_tab->Add();
        QCOMPARE(rows(), count + 1);
        QLineEdit *idEditor = editorAt(count, 0);
        QVERIFY(idEditor);
        QVERIFY(idEditor->inputMask().startsWith("000000000"));
        commit(idEditor, "");
        QLineEdit *nameEditor = editorAt(count, 1);
        QVERIFY(nameEditor);
        commit(nameEditor, "Нова");
        QVERIFY(m_sink.messages().isEmpty());
        QCOMPARE(rows(), count + 1);
        QCOMPARE(cell(count, 0), QString::number(next));
        QCOMPARE(cell(count, 1), QString("Нова"));
        QCOMPARE(dbName(next).toString(), QString("Нова"));
        QVERIFY(stamp() > past());
        QCOMPARE(readStamp(), stamp());

        // After the add, the edit of a saved row is a rename again.
        commit(editName(count), "Нова2");
        QCOMPARE(dbName(next).toString(), QString("Нова2"));
        QCOMPARE(rows(), count + 1);
    }

    void addWithTypedId_data() { addTabRows(); }
    void addWithTypedId()
    {
        open();
        const int count = rows();
        m_tab->Add();
        QLineEdit *idEditor = editorAt(count, 0);
        QVERIFY(idEditor);
        // Digits only, nine at most.
        QTest::keyClicks(idEditor, "12a3b");
        QCOMPARE(idEditor->text(), QString("123"));
        QTest::keyClicks(idEditor, "4567890123");
        QCOMPARE(idEditor->text(), QString("123456789"));
        commit(idEditor, "123");
        commit(editorAt(count, 1), "Сто двадцять три");
        QVERIFY(m_sink.messages().isEmpty());
        QCOMPARE(cell(count, 0), QString("123"));
        QCOMPARE(dbName(123).toString(), QString("Сто двадцять три"));
    }

    // Tab out of the new row's id cell goes on to its name, and the row is
    // written as a new one (it was lost with "Запис не знайдено в базі!").
    void addLeavingTheIdWithTab_data() { addTabRows(); }
    void addLeavingTheIdWithTab()
    {
        open();
        for (const QString &id : {QString(), QString("77")}) {
            const int count = rows();
            const qulonglong next = qtabtest::scalar(m_db, "SELECT MAX(id) FROM " + m_table).toULongLong() + 1;
            m_tab->Add();
            QLineEdit *idEditor = editorAt(count, 0);
            QVERIFY(idEditor);
            qtabtest::typeText(idEditor, id);
            QTest::keyClick(idEditor, Qt::Key_Tab);
            settle();
            QCOMPARE(rows(), count + 1);
            const QString name = ("Нова з Tab " + id).trimmed();
            commit(editorAt(count, 1), name);
            QVERIFY2(m_sink.messages().isEmpty(), qPrintable(id));
            const qulonglong written = id.isEmpty() ? next : id.toULongLong();
            QCOMPARE(rows(), count + 1);
            QCOMPARE(cell(count, 0), QString::number(written));
            QCOMPARE(dbName(written).toString(), name);
        }
    }

    void addRefused_data()
    {
        addTabColumns();
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");   // "@0": the name of the first row
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("message");
        const int perms[] = {PERM_TAB_GROUP_GOODS, PERM_TAB_GROUP_SHOPS, PERM_TAB_DAY_UPDATE};
        const char *tables[] = {"group_goods", "group_shop", "day_update"};
        for (int k = 0; k < 3; ++k) {
            auto row = [&](const char *what) {
                return &(QTest::newRow(qPrintable(QString("%1 %2").arg(tables[k], what)))
                         << k << QString(tables[k]) << QString() << 0 << perms[k] << QString());
            };
            // the list's own label, whichever list
            *row("taken id") << "1" << "Інша" << int(QMessEvent::MSG_CRITICAL)
                             << "Помилка запиту:\nПоле «id»: значення «1» уже має інш";
            *row("taken name") << "" << "@0" << int(QMessEvent::MSG_WARNING) << "Такий запис вже існує в базі!";
            *row("empty name") << "55" << "" << int(QMessEvent::MSG_WARNING) << "Поле не може бути пустим.";
        }
    }
    // A refused or failed add leaves neither a row in the list nor one in
    // the table, and the next edit is a rename again.
    void addRefused()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(int, level);
        QFETCH(QString, message);
        open();
        const QStringList before = dbNames();
        const int count = rows();
        if (name == "@0")
            name = before.at(0);
        m_tab->Add();
        commit(editorAt(count, 0), id);
        commit(editorAt(count, 1), name);
        const QList<qtabtest::Message> msgs = m_sink.messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].level, level);
        QVERIFY2(msgs[0].text.startsWith(message), qPrintable(msgs[0].text));
        QCOMPARE(rows(), count);
        QCOMPARE(dbNames(), before);
        QVERIFY(!editorAt(count, 1));

        m_sink.clear();
        commit(editName(0), "після відмови");
        QVERIFY(m_sink.messages().isEmpty());
        QCOMPARE(rows(), count);
        QCOMPARE(dbName(cell(0, 0).toULongLong()).toString(), QString("після відмови"));
    }

    void addEscaped_data() { addTabRows(); }
    void addEscaped()
    {
        open();
        const QStringList before = dbNames();
        const int count = rows();
        // Escape in the id editor.
        m_tab->Add();
        escape(editorAt(count, 0));
        QCOMPARE(rows(), count);
        QVERIFY(!editorAt(count, 1));
        // Escape in the name editor.
        m_tab->Add();
        commit(editorAt(count, 0), "77");
        QVERIFY(editorAt(count, 1));
        escape(editorAt(count, 1));
        QCOMPARE(rows(), count);
        QCOMPARE(dbNames(), before);
        QVERIFY(m_sink.messages().isEmpty());
        // A rename afterwards is written with UPDATE (no row is added).
        commit(editName(1), "оновлено");
        QCOMPARE(rows(), count);
        QCOMPARE(dbNames().size(), before.size());
        QCOMPARE(dbName(cell(1, 0).toULongLong()).toString(), QString("оновлено"));
    }

    // Adding while a cell editor is open: the editor is saved (or refused)
    // and closed before the new row comes, in every way a clerk gets there
    // (the menu's add does not leave the cell first). The view used to
    // commit it in the middle of the add, against a row already removed.
    void addWhileEditing_data()
    {
        addTabColumns();
        QTest::addColumn<QString>("sequence");
        const int perms[] = {PERM_TAB_GROUP_GOODS, PERM_TAB_GROUP_SHOPS, PERM_TAB_DAY_UPDATE};
        const char *tables[] = {"group_goods", "group_shop", "day_update"};
        for (int k = 0; k < 3; ++k)
            for (const char *sequence : {"rename by F2", "rename by double click", "new id then add",
                                         "new name typed then add", "new id typed then add"})
                QTest::newRow(qPrintable(QString("%1: %2").arg(tables[k], sequence)))
                    << k << QString(tables[k]) << QString() << 0 << perms[k] << QString() << QString(sequence);
    }
    void addWhileEditing()
    {
        QFETCH(QString, sequence);
        open();
        const QStringList before = dbNames();
        const int count = rows();
        const qulonglong next = qtabtest::scalar(m_db, "SELECT MAX(id) FROM " + m_table).toULongLong() + 1;
        QStringList expectedNames = before;
        QStringList expectedMessages;
        if (sequence.startsWith("rename")) {
            const int row = 1;
            const QModelIndex name = model()->index(row, 1);
            if (sequence.endsWith("F2")) {
                m_view->setFocus();
                m_view->setCurrentIndex(name);
                QTest::keyClick(m_view, Qt::Key_F2);
            } else {
                qtabtest::doubleClick(m_view->viewport(), Qt::LeftButton, m_view->visualRect(name).center());
            }
            QLineEdit *editor = editorAt(row, 1);
            QVERIFY(editor);
            QTest::keyClick(editor, Qt::Key_X);
            const QString typed = editor->text();
            QVERIFY(typed.contains('x'));
            m_tab->Add();
            expectedNames[cell(row, 0).toInt() - 1] = typed;
            QCOMPARE(cell(row, 1), typed);
        } else {
            m_tab->Add();
            QLineEdit *idEditor = editorAt(count, 0);
            QVERIFY(idEditor);
            if (sequence == "new id typed then add") {
                qtabtest::typeText(idEditor, "55");
            } else {
                commit(idEditor, sequence == "new id then add" ? "77" : "");
                QLineEdit *nameEditor = editorAt(count, 1);
                QVERIFY(nameEditor);
                if (sequence == "new name typed then add") {
                    qtabtest::typeText(nameEditor, "Перша");
                    expectedNames << "Перша";
                } else {
                    expectedMessages << "Поле не може бути пустим.";
                }
            }
            m_tab->Add();
        }
        settle();
        QCOMPARE(m_sink.texts(), expectedMessages);
        QCOMPARE(dbNames(), expectedNames);
        // Only the new row is open, at the end of the saved ones, in its id.
        const int saved = expectedNames.size();
        QCOMPARE(rows(), saved + 1);
        QVERIFY(editorAt(saved, 0));
        QVERIFY(!editorAt(saved - 1, 1));
        QCOMPARE(cell(saved, 0), QString());
        for (int r = 0; r < saved; ++r)
            QCOMPARE(cell(r, 1), dbName(cell(r, 0).toULongLong()).toString());

        // And the new row is added as ever.
        m_sink.clear();
        commit(editorAt(saved, 0), "");
        commit(editorAt(saved, 1), "Ще одна");
        QVERIFY(m_sink.messages().isEmpty());
        QCOMPARE(rows(), saved + 1);
        QCOMPARE(dbNames(), expectedNames << "Ще одна");
        QCOMPARE(cell(saved, 1), QString("Ще одна"));
        QVERIFY(cell(saved, 0).toULongLong() >= next);
    }

    // Another connection changed and stamped the table after our load: our
    // save still stamps, and the list is reloaded with the other's row.
    void reloadAfterOtherConnection_data() { addTabRows(); }
    void reloadAfterOtherConnection()
    {
        open();
        QSqlDatabase other = m_tdb->openExtra("dict_other");
        QVERIFY(other.isOpen());
        QSqlQuery q(other);
        QVERIFY(q.exec("INSERT INTO " + m_table + " (id,name) VALUES (500,'чужий')"));
        QVERIFY(QUpdateBD::update(m_table, other, &m_sink));
        QVERIFY(rowOf("чужий") < 0);

        commit(editName(0), "наш");
        QVERIFY(rowOf("чужий") >= 0);
        QVERIFY(rowOf("наш") >= 0);
        QCOMPARE(rows(), dbNames().size());
        QCOMPARE(readStamp(), stamp());

        // The same through an add.
        QVERIFY(q.exec("INSERT INTO " + m_table + " (id,name) VALUES (501,'ще чужий')"));
        QVERIFY(q.exec("UPDATE updat SET updat=NOW() + INTERVAL 1 DAY WHERE name='" + m_table + "'"));
        m_tab->Add();
        commit(editorAt(rows() - 1, 0), "");
        commit(editorAt(rows() - 1, 1), "наш новий");
        QVERIFY(rowOf("ще чужий") >= 0);
        QVERIFY(rowOf("наш новий") >= 0);
        QCOMPARE(rows(), dbNames().size());
        QVERIFY(m_sink.messages().isEmpty());
    }
};

QTEST_MAIN(TestDictionaryTabs)
#include "test_dictionary_tabs.moc"
