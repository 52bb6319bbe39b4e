// The client import against MariaDB: batches with their progress, levels
// raised and never lowered, repeated cards, the group filter, Стоп, cards
// that are no numbers, cards the server ignores, a second Старт, a failed
// connection that the next Старт retries, and the sums operation.
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QIODevice>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QPair>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTest>

#include "cashdrive/qdbf.h"
#include "cashdrive/qimportclient.h"
#include "cashdrive/qprocevent.h"
#include "permissions.h"
#include "cashdrivefixture.h"
#include "dbfwriter.h"

using namespace zuvtest;

namespace {

// Progress values posted to the tab, in order.
struct ProgressLog : QObject {
    // Progress values in the order they reached the tab. init clears them before every test.
    QList<int> values;
    // Records each import-progress event that passes the tab and returns false, so the tab still
    // receives it.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (int(e->type()) == QProcEvent::EVT_IMPORT_PROGRESS)
            values << static_cast<QProcEvent *>(e)->value;
        return false;
    }
};

// Card text is the group prefix followed by 10000+i. For example, "00002" and i = 0 give
// "0000210000", which is stored as id 210000 in shop group 2.
QList<QPair<QByteArray, QByteArray>> newCards(int n, const QByteArray &group = "00002", int level = 1)
{
    QList<QPair<QByteArray, QByteArray>> out;
    for (int i = 0; i < n; ++i)
        out << qMakePair(group + QByteArray::number(10000 + i), QByteArray::number(level));
    return out;
}

} // namespace

// A new fixture and tab come for each test. The tab holds pointers to g's settings and sink, so
// cleanup destroys the tab before g.
class TestImportClient : public QObject
{
    Q_OBJECT
    std::unique_ptr<cashdrivetest::Db> g;
    std::unique_ptr<QImportClient> tab;
    ProgressLog progress;

    // Writes the client file into the fixture's app directory and points the tab's path field at
    // it.
    void file(const QByteArray &bytes)
    {
        const QString path = g->app.filePath("clients.dbf");
        QVERIFY(writeFile(path, bytes));
        tab->findChild<QLineEdit *>("le_path")->setText(path);
    }
    // Starts the import and waits up to 30 s for it to end. processEvents then delivers the
    // progress and messages it posted, so label and bar can be read.
    void runToEnd()
    {
        tab->start();
        QTRY_VERIFY_WITH_TIMEOUT(!tab->running(), 30000);
        QCoreApplication::processEvents();
    }
    QString label() const { return tab->findChild<QLabel *>("tl_process")->text(); }
    int bar() const { return tab->findChild<QProgressBar *>("progressBar")->value(); }

private slots:
    void init()
    {
        zuvtest::renewOrFail(g);
        // The tab gets full import permission here, and refusedBelowFull lowers it.
        tab.reset(new QImportClient(g->set.get(), &g->sink, nullptr, g->permit(PERM_IMPORT_CLIENTS, PL_FULL, {})));
        progress.values.clear();
        tab->installEventFilter(&progress);
    }
    void cleanup()
    {
        tab.reset();
        g.reset();
    }

    // 2500 cards go in batches of 1000. Progress reports 999 and 1999 after the first two batches,
    // then the total of 2500.
    void batchesWithProgress()
    {
        file(clientDbf(newCards(2500)));
        runToEnd();
        QCOMPARE(g->sink.shown(), QStringList());
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM clients WHERE group_shop=2 AND id_procent=1").toInt(), 2500);
        QCOMPARE(progress.values, (QList<int>{999, 1999, 2500}));
        QCOMPARE(bar(), 100);
        QVERIFY2(label().startsWith("2500/2500 Час виконання: "), qPrintable(label()));
        // After a run, the import connection is removed and the file is closed.
        QVERIFY(!QSqlDatabase::contains("import_cln"));
        QVERIFY(!tab->reader()->isOpen());
    }

    void cardsOfOneRun()
    {
        QVERIFY(g->exec("INSERT INTO clients(id,id_procent,group_shop) VALUES(200001,2,2),(200002,2,2)"));
        file(clientDbf({{"0000200001", "3 "},     // raised, trailing blank trimmed
                        {"0000200002", "1"},      // never lowered
                        {"0000200003", "2"},      // new...
                        {"0000200003", "4"},      // ...repeated: the highest level stays, reported
                        {"0000200003", "3"},
                        {"1 OR 1=1", "3"},        // no number: skipped, reported
                        {"0000200004", "9"},      // a level the chain does not have
                        {"0000900004", "1"},      // a group the chain does not have
                        {" 00003005", " 4"}}));  // blanks around the number do no harm
        runToEnd();
        // 200001 is raised from 2 to 3, and 200002 keeps 2 against the file's 1. 200003 ends at
        // its highest level, 4. " 00003005" becomes id 3005 in group 3. Level 9 and group 9 are
        // left out.
        QCOMPARE(g->rows("SELECT id,id_procent,group_shop FROM clients ORDER BY id"),
                 (QStringList{"3005|4|3", "200001|3|2", "200002|2|2", "200003|4|2"}));
        const QStringList shown = g->sink.shown();
        // Records are counted from 1: the non-numeric card is the sixth.
        QVERIFY2(shown.contains("1|Запис 6 пропущено: номер картки не є числом: 1 OR 1=1"), qPrintable(shown.join('\n')));
        // A card repeated in the file is no card the server refused.
        QVERIFY2(shown.contains("1|Повторів карток у файлі: 2"), qPrintable(shown.join('\n')));
        QVERIFY(!shown.join('\n').contains("Сервер не записав"));
        // The general skip count covers only the non-numeric card. Unknown level and unknown group
        // are counted apart.
        QVERIFY(shown.contains("1|Пропущено карток: 1"));
        QVERIFY(shown.contains("1|Пропущено карток з невідомою знижкою: 1"));
        QVERIFY(shown.contains("1|Пропущено карток з невідомою групою: 1"));
    }

    // Data after a field's NUL padding refuses its record, named by its
    // number; NUL padding alone reads as before.
    void dataAfterNul()
    {
        const QList<DbfField> fields{{"NAME", 'C', 20}, {"CARD", 'C', 12}, {"PHONE", 'C', 13}, {"SUMMA", 'N', 10},
                                     {"LEVEL", 'N', 3}};
        auto rec = [](const QByteArray &card, const QByteArray &level) {
            return QList<QByteArray>{"Клієнт", card, "0", "0", level};
        };
        // Card 1 has digits after its NUL padding, and card 3's level has a 3 after its NUL. Both
        // are refused. Cards 2 and 4, padded by NULs (and a blank), are read as before.
        file(dbfBytes(fields, {rec(QByteArray("10001\0\0\0\0\0" "12", 12), "1"),   // not card 10001
                               rec(QByteArray("0000200005\0\0", 12), QByteArray("2\0\0", 3)),
                               rec("0000200006", QByteArray("1\0" "3", 3)),           // not level 1
                               rec(QByteArray("0000200007\0 ", 12), QByteArray(" 3\0", 3))}));
        runToEnd();
        const QString shown = g->sink.shown().join('\n');
        // The NUL bytes appear in the message as U+FFFD.
        QVERIFY2(shown
                     == QString("1|Запис 1 пропущено: після NUL у полі картки є ще дані: 10001\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD12\n"
                         "1|Запис 3 пропущено: після NUL у полі знижки є ще дані: 1\uFFFD3\n"
                         "1|Пропущено карток: 2"),
                 qPrintable(shown));
        QCOMPARE(g->rows("SELECT id,id_procent,group_shop FROM clients ORDER BY id").join(' '),
                 QString("200005|2|2 200007|3|2"));
    }

    // Cards repeated within and across batches: counted as repeats; each
    // ends with the highest level the file gives it.
    void repeatsAcrossBatches()
    {
        // ids 210000..211499 come from newCards. The four extra records repeat existing cards:
        // 210000 is raised to 3, 210001 stays at 1, and 211499 takes the higher of 2 and 4.
        auto cards = newCards(1500);
        cards << qMakePair(QByteArray("0000210000"), QByteArray("3")) << qMakePair(QByteArray("0000210001"), QByteArray("1"))
              << qMakePair(QByteArray("0000211499"), QByteArray("2")) << qMakePair(QByteArray("0000211499"), QByteArray("4"));
        file(clientDbf(cards));
        runToEnd();
        QCOMPARE(g->sink.shown(), QStringList{"1|Повторів карток у файлі: 4"});
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM clients").toInt(), 1500);
        QCOMPARE(g->rows("SELECT id,id_procent FROM clients WHERE id IN (210000,210001,211499) ORDER BY id"),
                 (QStringList{"210000|3", "210001|1", "211499|4"}));
    }

    // One card repeated among 2100 records: its highest level wherever its
    // records fall, in one batch of 1000 or across batches.
    void repeatedCard_data()
    {
        QTest::addColumn<QList<int>>("at");     // record indices of the card
        QTest::addColumn<QList<int>>("levels"); // its level at each
        QTest::addColumn<int>("stored");
        QTest::newRow("one batch, higher later") << QList<int>{10, 20} << QList<int>{1, 4} << 4;
        QTest::newRow("one batch, higher first") << QList<int>{10, 20} << QList<int>{4, 1} << 4;
        QTest::newRow("across batches, higher later") << QList<int>{10, 1500} << QList<int>{1, 4} << 4;
        QTest::newRow("across batches, higher first") << QList<int>{10, 1500} << QList<int>{4, 1} << 4;
        // Records 999 and 1000 fall on either side of the end of the first batch of 1000; 2050
        // lies in the third.
        QTest::newRow("both sides of a batch end") << QList<int>{999, 1000, 2050} << QList<int>{2, 4, 3} << 4;
        QTest::newRow("lower first, then two in a later batch") << QList<int>{5, 1200, 1300} << QList<int>{1, 3, 2}
                                                                << 3;
    }
    void repeatedCard()
    {
        QFETCH(QList<int>, at);
        QFETCH(QList<int>, levels);
        QFETCH(int, stored);
        auto cards = newCards(2100, "00003");
        // Overwrites the chosen records with card 0000212345, whose "00002" prefix puts it in
        // group 2 while the rest are in group 3.
        for (int i = 0; i < at.size(); ++i)
            cards[at[i]] = qMakePair(QByteArray("0000212345"), QByteArray::number(levels[i]));
        file(clientDbf(cards));
        runToEnd();
        QCOMPARE(g->sink.shown(), QStringList{QString("1|Повторів карток у файлі: %1").arg(at.size() - 1)});
        QCOMPARE(g->rows("SELECT id,id_procent,group_shop FROM clients WHERE id=212345"),
                 QStringList{QString("212345|%1|2").arg(stored)});
        // The overwritten records are gone and the card is stored once: 2100 - at.size() + 1 rows.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM clients").toInt(), 2100 - at.size() + 1);
    }

    // A client file written by another program (dBase III as such programs
    // write it: header date, decimal counts, a deleted record, 0x1A at the end).
    void otherWritersFile()
    {
        QFile in(QString(CASHDRIVE_FIXTURES) + "/clients_dbase3.dbf");
        QVERIFY(in.open(QIODevice::ReadOnly));
        file(in.readAll());
        runToEnd();
        QCOMPARE(g->rows("SELECT id,id_procent,group_shop FROM clients ORDER BY id"),
                 // 212345 twice (levels 2 and 3): the higher.
                 (QStringList{"212345|3|2", "212346|1|2", "312347|3|3", "312348|4|3"}));
        // The file's unknown-group card is reported before its repeated card.
        QCOMPARE(g->sink.shown(),
                 (QStringList{"1|Пропущено карток з невідомою групою: 1", "1|Повторів карток у файлі: 1"}));
    }

    // A header that does not count the records the file holds is refused
    // with both numbers; nothing is written.
    void shortFile_data()
    {
        QTest::addColumn<int>("cut");       // bytes taken off the end
        QTest::addColumn<int>("declared");  // record count put in the header, 0: as written
        QTest::addColumn<QString>("message");
        // Six records of 66 bytes and the end mark.
        const QString head = "1|Вибраний файл має неправильну структуру! ";
        // Taking 10 bytes off the last 66-byte record leaves 5 whole records against the 6
        // declared.
        QTest::newRow("last record cut") << 10 << 0 << head + "Записів у заголовку: 6, цілих записів у файлі: 5.";
        QTest::newRow("1000 declared") << 0 << 1000 << head + "Записів у заголовку: 1000, цілих записів у файлі: 6.";
        // The header counts fewer than the file holds: no record is guessed at.
        QTest::newRow("4 declared, 6 held") << 0 << 4 << head + "Записів у заголовку: 4, цілих записів у файлі: 6.";
    }
    void shortFile()
    {
        QFETCH(int, cut);
        QFETCH(int, declared);
        QFETCH(QString, message);
        QFile in(QString(CASHDRIVE_FIXTURES) + "/clients_dbase3.dbf");
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        bytes.chop(cut);
        // Bytes 4-7 hold the header's record count, little-endian.
        if (declared)
            putLe(bytes, 4, quint32(declared), 4);
        file(bytes);
        // The refusal happens inside start(), so running() is already false with no wait.
        tab->start();
        QVERIFY(!tab->running());
        QCOMPARE(g->sink.shown(), QStringList{message});
        QVERIFY(!tab->reader()->isOpen());
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM clients").toInt(), 0);
    }

    // A three-digit filter imports nothing, although every card begins with it.
    void groupFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("imported");
        QTest::newRow("all") << "" << 30;
        QTest::newRow("five digits") << "00003" << 10;
        QTest::newRow("three digits") << "000" << 0;
    }
    void groupFilter()
    {
        QFETCH(QString, filter);
        QFETCH(int, imported);
        file(clientDbf(newCards(20, "00002") + newCards(10, "00003")));
        tab->findChild<QLineEdit *>("le_param")->setText(filter);
        runToEnd();
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM clients").toInt(), imported);
        if (imported == 10)
            QCOMPARE(g->scalar("SELECT COUNT(*) FROM clients WHERE group_shop=3").toInt(), 10);
    }

    // Below full level neither the import nor the sums write: the import
    // runs on its own connection, so the table itself is compared.
    void refusedBelowFull_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("forbidden") << int(PL_FORBIDDEN);
        QTest::newRow("view only") << int(PL_VIEW_ONLY);
    }
    // The level is lowered after the tab was built, and both Старт and the sums must still refuse
    // without changing a row.
    void refusedBelowFull()
    {
        QFETCH(int, level);
        QVERIFY(g->exec("INSERT INTO clients(id,id_procent,group_shop) VALUES(200001,2,2)"));
        const QStringList before = g->rows("SELECT id,id_procent,group_shop,summ FROM clients ORDER BY id");
        g->user.permis[PERM_IMPORT_CLIENTS] = qint16(level);
        file(clientDbf({{"0000200001", "3"}, {"0000200002", "1"}}));
        runToEnd();
        QVERIFY(!tab->SetSumClnt());
        QCoreApplication::processEvents();
        QCOMPARE(g->rows("SELECT id,id_procent,group_shop,summ FROM clients ORDER BY id"), before);
        // One refusal each: the first from the import, the second from SetSumClnt.
        QCOMPARE(g->sink.shown(), (QStringList{"1|У доступі відмовлено!", "1|У доступі відмовлено!"}));
    }

    // 50000 cards keep the run busy. A second Старт and SetSumClnt are both refused with the same
    // text, and stop ends the run after the first batch of 1000 is written.
    void stopAndSecondStart()
    {
        file(clientDbf(newCards(50000)));
        tab->start();
        // Another Старт and the sums leave the run alone.
        tab->start();
        QVERIFY(!tab->SetSumClnt());
        tab->stop();
        QVERIFY(!tab->running());
        QCoreApplication::processEvents();
        const QStringList shown = g->sink.shown();
        QCOMPARE(shown.count("1|Процес імпорту вже запущений."), 2);
        QVERIFY2(shown.contains("2|Імпорт зупинено на записі 1000 з 50000."), qPrintable(shown.join('\n')));
        // Only the batch finished before stop stays in the table.
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM clients").toInt(), 1000);
        QVERIFY2(label().startsWith("1000/50000 "), qPrintable(label()));
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        // Each refusal heads with the same text and says what is wrong.
        const QString structure = "1|Вибраний файл має неправильну структуру! ";
        QTest::newRow("no path") << QByteArray() << "" << "1|Файл не вибрано. Виберіть файл для імпорту.";
        QTest::newRow("four fields") << dbfBytes(clientFields().mid(0, 4), {}) << "f.dbf"
                                     << structure + "Полів у файлі: 4, потрібно 5 (картка в другому, знижка в п'ятому).";
        QTest::newRow("six fields") << dbfBytes(clientFields() + QList<DbfField>{{"X", 'C', 1}}, {}) << "f.dbf"
                                    << structure + "Полів у файлі: 6, потрібно 5 (картка в другому, знижка в п'ятому).";
        QTest::newRow("missing") << QByteArray() << "missing.dbf"
                                 << structure + "Файл не відкривається: No such file or directory";
        QTest::newRow("empty") << QByteArray("") << "empty.dbf" << structure + "Файл порожній.";
        QTest::newRow("dBASE IV") << dbfBytes(clientFields(), {}, -1, 4) << "f.dbf"
                                  << structure + "Тип файлу 0x04 не підтримується, потрібен dBASE III (0x03).";
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, path);
        QFETCH(QString, message);
        // The missing file is never written, and the no-path row leaves the field empty.
        if (!path.isEmpty() && path != "missing.dbf")
            QVERIFY(writeFile(g->app.filePath(path), bytes));
        tab->findChild<QLineEdit *>("le_path")->setText(path.isEmpty() ? path : g->app.filePath(path));
        tab->start();
        QVERIFY(!tab->running());
        QCOMPARE(g->sink.shown(), QStringList{message});
        QVERIFY(!tab->reader()->isOpen());
        // A refused open must not create the missing file.
        QVERIFY(path != "missing.dbf" || !QFile::exists(g->app.filePath(path)));
    }

    // Port 1 makes the first run fail with one message. With the port restored, the next Старт
    // connects again and writes only the 7 cards of the new file.
    void failedConnectionIsRetried()
    {
        file(clientDbf(newCards(5)));
        const int port = g->set->dbPort;
        g->set->dbPort = 1;
        runToEnd();
        const QStringList shown = g->sink.takeTexts();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().startsWith("Помилка з'єднання з БД. \n"));
        g->set->dbPort = port;
        file(clientDbf(newCards(7)));
        runToEnd();
        QCOMPARE(g->sink.shown(), QStringList());
        QCOMPARE(g->scalar("SELECT COUNT(*) FROM clients").toInt(), 7);
    }

    // cards hold id|summ|fiksed. Each card gets its level's threshold: 0, 1000 and 5000. Level 4,
    // not auto, gets 0 and fiksed 1. Any non-zero sum, or a level the levels table lacks, refuses
    // the whole operation and changes nothing.
    void sums_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("cards");
        QTest::newRow("levels") << "" << QStringList()
                                << QStringList{"1|0|0", "2|1000|0", "3|5000|0", "4|0|1"};
        QTest::newRow("a sum already") << "UPDATE clients SET summ=150 WHERE id=1"
                                       << QStringList{"1|В таблиці вже є не нульові суми!"}
                                       << QStringList{"1|150|0", "2|0|0", "3|0|0", "4|0|0"};
        // Foreign key checks are switched off so that level 8, absent from procent, can be stored.
        QTest::newRow("a level missing") << "SET FOREIGN_KEY_CHECKS=0;\nUPDATE clients SET id_procent=8 WHERE id=1"
                                         << QStringList{"1|Таблиця транзакцій містить не всі знижки які присутні в "
                                                        "таблиці клієнтів!"}
                                         << QStringList{"1|0|0", "2|0|0", "3|0|0", "4|0|0"};
    }
    void sums()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, cards);
        QVERIFY(g->exec("INSERT INTO clients(id,id_procent,group_shop) VALUES(1,1,2),(2,2,2),(3,3,2),(4,4,2)"));
        if (!setup.isEmpty())
            QVERIFY(g->exec(setup));
        // SetSumClnt returns true only in the row that expects no message.
        QCOMPARE(tab->SetSumClnt(), shown.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(g->sink.shown(), shown);
        QCOMPARE(g->rows("SELECT id,summ,fiksed FROM clients ORDER BY id"), cards);
        if (shown.isEmpty())
            QCOMPARE(progress.values, (QList<int>{1, 2, 3, 4}));
    }
};

QTEST_MAIN(TestImportClient)
#include "test_importclient.moc"
