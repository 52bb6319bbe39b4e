// The DBF reader on generated files: accepted and refused types, headers
// that do not fit the file, header texts, Windows-1251 text kept untrimmed,
// a second Open, Close, read-only and missing files (never created).
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "cashdrive/qdbf.h"
#include "dbfwriter.h"

using namespace zuvtest;

namespace {

QByteArray sample(char type = 3)
{
    return dbfBytes({{"NAME", 'C', 10}, {"CARD", 'C', 10}, {"N3", 'N', 3}, {"N4", 'C', 4}, {"LEVEL", 'N', 2}},
                    {{"ABC", "0000212345", "1", "x", " 3"}, {"\xCF\xF0\xE8", "0000312345", "2", "y", "5 "}}, -1,
                    type);
}

} // namespace

class TestDbf : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    QString file(const QByteArray &bytes, const QString &name = "t.dbf")
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        writeFile(path, bytes);
        return path;
    }

private slots:
    void open_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        const QByteArray good = sample();
        QTest::newRow("dBASE III, five fields") << good << qint64(0) << 6 << 2;
        QTest::newRow("no records") << dbfBytes({{"CARD", 'C', 10}}, {}) << qint64(0) << 2 << 0;
        QTest::newRow("with memo file") << sample(char(0x83)) << qint64(QDbf::NotSupported) << 0 << 0;
        QTest::newRow("dBASE IV") << sample(4) << qint64(QDbf::NotSupported) << 0 << 0;
        QTest::newRow("Visual FoxPro") << sample(0x30) << qint64(QDbf::NotSupported) << 0 << 0;
        QTest::newRow("empty file") << QByteArray() << qint64(QDbf::NotSupported) << 0 << 0;
        QTest::newRow("ends inside the header") << good.left(10) << qint64(QDbf::BadHeader) << 0 << 0;
        QTest::newRow("ends inside the descriptors") << good.left(70) << qint64(QDbf::BadHeader) << 0 << 0;
        QTest::newRow("last record cut short") << good.left(good.size() - 8) << qint64(QDbf::BadHeader) << 0 << 0;
        QByteArray huge = dbfBytes({{"CARD", 'C', 10}}, {{"1"}}, 0x80000000LL);
        QTest::newRow("tiny file declaring 2^31 records") << huge << qint64(QDbf::BadHeader) << 0 << 0;
        QByteArray more = dbfBytes({{"CARD", 'C', 10}}, {{"1"}}, 1000);
        QTest::newRow("more records than the file holds") << more << qint64(QDbf::BadHeader) << 0 << 0;
        QByteArray wide = good;
        putLe(wide, 10, 5, 2); // record length below the fields' widths
        QTest::newRow("fields wider than a record") << wide << qint64(QDbf::BadHeader) << 0 << 0;
        QByteArray full = good;
        putLe(full, 10, 1 + 10 + 10 + 3 + 4 + 2 - 1, 2); // the fields take the flag's byte too
        QTest::newRow("fields fill the whole record") << full << qint64(QDbf::BadHeader) << 0 << 0;
        QByteArray longHeader = good;
        putLe(longHeader, 8, 0xffff, 2);
        QTest::newRow("header past the file") << longHeader << qint64(QDbf::BadHeader) << 0 << 0;
    }
    void open()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, code);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QDbf dbf(this);
        QCOMPARE(dbf.GetStrError(), QString("No error"));
        QCOMPARE(dbf.Open(file(bytes)), code);
        QCOMPARE(dbf.error(), code);
        QVERIFY(dbf.isOpen());
        if (code != 0)
            QVERIFY(dbf.GetStrError() != "No error.");
        QCOMPARE(dbf.GetModel()->columnCount(), columns);
        QCOMPARE(dbf.GetModel()->rowCount(), rows);
        dbf.Close();
        QVERIFY(!dbf.isOpen());
        QCOMPARE(dbf.GetModel()->columnCount(), 0);
        QCOMPARE(dbf.GetStrError(), QString("No error."));
    }

    // A file shorter than its header says: refused with what it holds.
    void shortFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        const QByteArray two = sample(); // records of 30 bytes, then 0x1A
        const QString mismatch = "DBF header does not match the file!";
        QTest::newRow("last record cut") << two.left(two.size() - 8)
                                         << mismatch + " Записів у заголовку: 2, цілих записів у файлі: 1.";
        QTest::newRow("no end mark: whole") << two.left(two.size() - 1) << QString("No error.");
        QByteArray more = dbfBytes({{"CARD", 'C', 10}}, QList<QList<QByteArray>>() << QList<QByteArray>{"1"}, 1000);
        QTest::newRow("1000 declared, one held") << more
                                                 << mismatch + " Записів у заголовку: 1000, цілих записів у файлі: 1.";
        QTest::newRow("header only") << dbfBytes({{"CARD", 'C', 10}}, {}, 500)
                                     << mismatch + " Записів у заголовку: 500, цілих записів у файлі: 0.";
    }
    void shortFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QDbf dbf(this);
        dbf.Open(file(bytes));
        QCOMPARE(dbf.GetStrError(), text);
    }

    void fieldsAndTexts()
    {
        QDbf dbf(this);
        QCOMPARE(dbf.Open(file(sample())), qint64(0));
        QDbfModel *m = dbf.GetModel();
        QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QString("D C(1)"));
        QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QString("NAME C 10"));
        QCOMPARE(m->headerData(5, Qt::Horizontal).toString(), QString("LEVEL N 2"));
        QVERIFY(!m->headerData(6, Qt::Horizontal).isValid());
        QCOMPARE(m->headerData(0, Qt::Vertical).toString(), QString("1"));
        QVERIFY(!m->headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
        // Untrimmed, decoded from Windows-1251.
        QCOMPARE(m->data(m->index(0, 1)).toString(), QString("ABC       "));
        QCOMPARE(m->data(m->index(1, 1)).toString(), QString("При       "));
        QCOMPARE(m->data(m->index(0, 0)).toString(), QString(" "));
        QCOMPARE(dbf.dataArray(1, 2), QByteArray("0000312345"));
        QCOMPARE(dbf.dataArray(1, 5), QByteArray("5 "));
        QCOMPARE(dbf.dataArray(0, 5), QByteArray(" 3"));
        QVERIFY(!m->data(m->index(0, 1), Qt::ToolTipRole).isValid());
        QVERIFY(!m->data(m->index(2, 1)).isValid());
        QVERIFY(!m->data(m->index(0, 6)).isValid());
        // Past the records read: nothing, never another record's bytes.
        QCOMPARE(dbf.dataArray(2, 2), QByteArray());
        QCOMPARE(dbf.dataArray(-1, 2), QByteArray());
        QCOMPARE(dbf.dataArray(0, 9), QByteArray());
    }

    void secondOpenAndClose()
    {
        QDbf dbf(this);
        dbf.Close(); // never opened: harmless
        QCOMPARE(dbf.GetStrError(), QString("No error."));
        QCOMPARE(dbf.Open(file(sample())), qint64(0));
        QCOMPARE(dbf.Open(file(dbfBytes({{"X", 'C', 1}}, {}), "other.dbf")), qint64(QDbf::AlreadyOpen));
        QCOMPARE(dbf.GetStrError(), QString("File is already open!"));
        QCOMPARE(dbf.GetModel()->columnCount(), 6);
        QCOMPARE(dbf.GetModel()->rowCount(), 2);
        dbf.Close();
        QCOMPARE(dbf.Open(dir.filePath("other.dbf")), qint64(0));
        QCOMPARE(dbf.GetModel()->columnCount(), 2);
    }

    void filesOnDisk()
    {
        // Read only is enough: a client file is never written.
        const QString path = file(sample(), "ro.dbf");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QDbf dbf(this);
        QCOMPARE(dbf.Open(path), qint64(0));
        dbf.Close();
        QCOMPARE(QDbf::GetCountRecord(path, this), 2);

        // A missing path is reported and not created.
        const QString missing = dir.filePath("missing.dbf");
        QCOMPARE(dbf.Open(missing), qint64(QFileDevice::OpenError));
        QVERIFY(!dbf.GetStrError().isEmpty());
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(QDbf::GetCountRecord(missing, this), -1);
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(QDbf::GetCountRecord(file(sample(4), "iv.dbf"), this), -1);
    }
};

QTEST_MAIN(TestDbf)
#include "test_dbf.moc"
