// CSV export of a table view: byte-exact files in UTF-8 and Windows-1251
// (fixtures written independently of Qt's codecs), hidden columns left out,
// quoting of cells that would break the line, and the file replaced only by
// a completely written one.
#include <QAbstractItemModel>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QList>
#include <QObject>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "qtab.h"
#include "qtabtest.h"

#ifndef QTAB_FIXTURES
#error "QTAB_FIXTURES must name the fixture folder"
#endif


class TestCsvExport : public QObject
{
    Q_OBJECT

    MsgSink m_sink;
    QStandardItemModel *m_model = nullptr;
    std::unique_ptr<QTableView> m_view; // owns the model
    std::unique_ptr<QTemporaryDir> m_dir;

    static QByteArray fixture(const QString &name)
    {
        QFile f(QString(QTAB_FIXTURES) + "/" + name);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray("missing fixture ") + name.toUtf8();
        return f.readAll();
    }
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void fill(const QStringList &headers, const QList<QStringList> &rows)
    {
        m_model->clear();
        m_model->setHorizontalHeaderLabels(headers);
        for (const QStringList &r : rows) {
            QList<QStandardItem *> items;
            for (const QString &c : r)
                items << new QStandardItem(c);
            m_model->appendRow(items);
        }
    }
    // The goods-like list of the fixtures, with a hidden column in between.
    void fillGoods()
    {
        fill({"Код", "Назва", "Прихована", "Ціна", "Примітка"},
             {{"1", "Хліб білий", "x", "12.50", ""},
              {"2", "Молоко «Ферма» 2,5%", "y", "34.00", "Ґава — їжак, є"},
              {"10", "", "z", "0.99", "ok"}});
        m_view->setColumnHidden(2, true);
    }

private slots:
    void init()
    {
        m_model = new QStandardItemModel;
        m_view.reset(new QTableView);
        m_model->setParent(m_view.get());
        m_view->setModel(m_model);
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_sink.clear();
    }
    void cleanup()
    {
        m_view.reset();
        m_dir.reset();
        m_sink.clear();
    }

    void encodings_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("fixture");
        QTest::newRow("utf8") << "" << "export_utf8.csv";
        QTest::newRow("cp1251") << "cp1251" << "export_cp1251.csv";
        QTest::newRow("any other code is 1251") << "Windows-1251" << "export_cp1251.csv";
    }
    void encodings()
    {
        QFETCH(QString, code);
        QFETCH(QString, fixture);
        fillGoods();
        const QString path = m_dir->filePath("goods.csv");
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), code, path);
        QCOMPARE(readAll(path), TestCsvExport::fixture(fixture));
        QVERIFY(m_sink.messages().isEmpty());
        QCOMPARE(m_sink.texts(QMessEvent::MSG_DEBUG),
                 (QStringList{"QTab::export_to_csv", "QTab::export_to_csv" + path}));

        // Again to the same name: the same file, not appended to.
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), code, path);
        QCOMPARE(readAll(path), TestCsvExport::fixture(fixture));
    }

    // A Ukrainian letter takes one byte in 1251 and two in UTF-8.
    void letterWidths()
    {
        fill({"ї"}, {{"Ї"}});
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), "", m_dir->filePath("u.csv"));
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), "cp1251", m_dir->filePath("w.csv"));
        QCOMPARE(readAll(m_dir->filePath("u.csv")), QByteArray("\xd1\x97;\n\xd0\x87;\n"));
        QCOMPARE(readAll(m_dir->filePath("w.csv")), QByteArray("\xbf;\n\xaf;\n"));
    }

    void quoting()
    {
        fill({"Назва", "Ціна; грн", "Про \"це\"", "Рядки"},
             {{"простий", "a;b", "say \"hi\"", "line1\nline2"},
              {"ще", "cr\rx", "\"", "кінець"}});
        const QString path = m_dir->filePath("q.csv");
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), "", path);
        QCOMPARE(readAll(path), fixture("export_quoted.csv"));
    }

    void hiddenColumns_data()
    {
        QTest::addColumn<QList<int>>("hidden");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("first and last") << QList<int>{0, 2} << QByteArray("b;\n2;\n");
        QTest::newRow("none") << QList<int>{} << QByteArray("a;b;c;\n1;2;3;\n");
        QTest::newRow("all") << QList<int>{0, 1, 2} << QByteArray("\n\n");
    }
    void hiddenColumns()
    {
        QFETCH(QList<int>, hidden);
        QFETCH(QByteArray, content);
        fill({"a", "b", "c"}, {{"1", "2", "3"}});
        for (int c : hidden)
            m_view->setColumnHidden(c, true);
        const QString path = m_dir->filePath("h.csv");
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), "", path);
        QCOMPARE(readAll(path), content);
    }

    // The file follows the order the user sorted the view in.
    void followsSortOrder()
    {
        fill({"n"}, {{"b"}, {"c"}, {"a"}});
        m_view->setSortingEnabled(true);
        m_view->sortByColumn(0, Qt::DescendingOrder);
        const QString path = m_dir->filePath("s.csv");
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), "", path);
        QCOMPARE(readAll(path), QByteArray("n;\nc;\nb;\na;\n"));
    }

    // No rows: nothing is written and an existing file stays as it was.
    void emptyModel()
    {
        fill({"a", "b"}, {});
        const QString path = m_dir->filePath("keep.csv");
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), "", path);
        QVERIFY(!QFile::exists(path));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), "cp1251", path);
        QCOMPARE(readAll(path), QByteArray("old"));
        QVERIFY(m_sink.messages().isEmpty());
        QCOMPARE(m_sink.texts(QMessEvent::MSG_DEBUG),
                 (QStringList{"QTab::export_to_csv", "QTab::export_to_csv"}));
    }

    // A file that cannot be created: one critical message with the system's
    // text; nothing else happens.
    void cannotCreate()
    {
        fillGoods();
        const QString path = m_dir->filePath("no/such/folder/out.csv");
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), "", path);
        const QList<qtabtest::Message> msgs = m_sink.messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].level, int(QMessEvent::MSG_CRITICAL));
        QVERIFY(!msgs[0].text.isEmpty());
        QVERIFY(!QFile::exists(path));
    }

    // The file could not be put in place (here a folder stands at its name):
    // reported as critical, and what was there is left alone.
    void cannotReplace()
    {
        fillGoods();
        const QString path = m_dir->filePath("taken");
        QVERIFY(QDir(m_dir->path()).mkdir("taken"));
        QFile inside(path + "/kept.txt");
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write("x");
        inside.close();
        QTab::export_to_csv(&m_sink, m_model, m_view.get(), "", path);
        const QList<qtabtest::Message> msgs = m_sink.messages();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].level, int(QMessEvent::MSG_CRITICAL));
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(readAll(path + "/kept.txt"), QByteArray("x"));
        // No temporary file is left behind.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

    // The tab's own slot exports its model through its view.
    void tabSlot()
    {
        QTab tab(nullptr, nullptr, &m_sink, nullptr, nullptr, nullptr, new QVBoxLayout);
        auto *view = tab.findChild<QNTableView *>();
        QAbstractItemModel *model = view->model();
        QVERIFY(model);
        QStringList names{"a", "b"};
        QTab::InsertColumns(&names, {}, model, view);
        model->insertRow(0);
        model->setData(model->index(0, 0), "1");
        model->setData(model->index(0, 1), "ї");
        view->setColumnHidden(0, true);
        const QString path = m_dir->filePath("tab.csv");
        tab.export_to_csv("cp1251", path);
        QCOMPARE(readAll(path), QByteArray("b;\n\xbf;\n"));
    }
};

QTEST_MAIN(TestCsvExport)
#include "test_csv_export.moc"
