// The DBF reader on generated files: accepted and refused types, headers
// that do not fit the file (each with its reason), header texts, Windows-1251 text kept untrimmed,
// a second Open, Close, read-only and missing files (never created).
#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include "cashdrive/qdbf.h"
#include "dbfwriter.h"

using namespace zuvtest;

namespace {

// Field widths 10+10+3+4+2 plus the deletion flag give 30-byte records. The header takes 32 + 5×32
// + 1 = 193 bytes, so two records and the 0x1A mark make 254 bytes. The second name is raw
// Windows-1251 bytes. The last argument is the type byte, which the refused-type rows vary.
QByteArray sample(char type = 3)
{
    return dbfBytes({{"NAME", 'C', 10}, {"CARD", 'C', 10}, {"N3", 'N', 3}, {"N4", 'C', 4}, {"LEVEL", 'N', 2}},
                    {{"ABC", "0000212345", "1", "x", " 3"}, {"\xCF\xF0\xE8", "0000312345", "2", "y", "5 "}}, -1,
                    type);
}

} // namespace

// Each case writes its bytes into a temporary directory that lives as long as the test object.
class TestDbf : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // Removes any earlier file of that name before writing, so a path can be reused between cases.
    QString file(const QByteArray &bytes, const QString &name = "t.dbf")
    {
        const QString path = dir.filePath(name);
        QFile::remove(path);
        writeFile(path, bytes);
        return path;
    }

private slots:
    // Every refusal names its reason for the user.
    void open_data()
    {
        // code is 0 on success or a QDbf error. columns counts the deletion-flag column, so five
        // fields give 6. reason is the text meant for the user.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("code");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("reason");
        const QByteArray good = sample(); // header of 193 bytes, records of 30, then 0x1A: 254 bytes
        const QString counts = "Записів у заголовку: %1, цілих записів у файлі: %2.";
        const QString type = "Тип файлу 0x%1 не підтримується, потрібен dBASE III (0x03).";
        QTest::newRow("dBASE III, five fields") << good << qint64(0) << 6 << 2 << "";
        QTest::newRow("no records") << dbfBytes({{"CARD", 'C', 10}}, {}) << qint64(0) << 2 << 0 << "";
        // A file without the closing 0x1A still opens with both records.
        QTest::newRow("no end mark") << good.left(good.size() - 1) << qint64(0) << 6 << 2 << "";
        // 0x83 (with memo), 0x04 and 0x30 are all refused, and the reason shows the byte in hex.
        QTest::newRow("with memo file") << sample(char(0x83)) << qint64(QDbf::NotSupported) << 0 << 0 << type.arg("83");
        QTest::newRow("dBASE IV") << sample(4) << qint64(QDbf::NotSupported) << 0 << 0 << type.arg("04");
        QTest::newRow("Visual FoxPro") << sample(0x30) << qint64(QDbf::NotSupported) << 0 << 0 << type.arg("30");
        QTest::newRow("empty file") << QByteArray() << qint64(QDbf::NotSupported) << 0 << 0 << "Файл порожній.";
        // 10 bytes cannot hold even the 32-byte fixed header.
        QTest::newRow("ends inside the header") << good.left(10) << qint64(QDbf::BadHeader) << 0 << 0
                                                << "Файл (10 байт) коротший за заголовок (32 байти).";
        // The declared 193-byte header does not fit into the 70 bytes kept.
        QTest::newRow("ends inside the descriptors")
            << good.left(70) << qint64(QDbf::BadHeader) << 0 << 0
            << "Довжина заголовка 193 байт не відповідає файлу розміром 70 байт.";
        // 254-8 = 246 bytes, and 246-193 = 53 leave one whole 30-byte record against the two
        // declared.
        QTest::newRow("last record cut short") << good.left(good.size() - 8) << qint64(QDbf::BadHeader) << 0 << 0
                                               << counts.arg(2).arg(1);
        // The declared count 2^31 is printed as 2147483648, not folded into a negative int.
        QByteArray huge = dbfBytes({{"CARD", 'C', 10}}, {{"1"}}, 0x80000000LL);
        QTest::newRow("tiny file declaring 2^31 records") << huge << qint64(QDbf::BadHeader) << 0 << 0
                                                          << counts.arg(2147483648LL).arg(1);
        QByteArray more = dbfBytes({{"CARD", 'C', 10}}, {{"1"}}, 1000);
        QTest::newRow("more records than the file holds") << more << qint64(QDbf::BadHeader) << 0 << 0
                                                          << counts.arg(1000).arg(1);
        QTest::newRow("header only, 500 declared") << dbfBytes({{"CARD", 'C', 10}}, {}, 500) << qint64(QDbf::BadHeader)
                                                   << 0 << 0 << counts.arg(500).arg(0);
        // The header lost count of records the file holds.
        QByteArray fewer = dbfBytes({{"CARD", 'C', 10}}, {{"1"}, {"2"}, {"3"}}, 2);
        QTest::newRow("fewer records than the file holds") << fewer << qint64(QDbf::BadHeader) << 0 << 0
                                                           << counts.arg(2).arg(3);
        QTest::newRow("fewer, without end mark") << fewer.left(fewer.size() - 1) << qint64(QDbf::BadHeader) << 0 << 0
                                                 << counts.arg(2).arg(3);
        QTest::newRow("none declared, one held") << dbfBytes({{"CARD", 'C', 10}}, {{"1"}}, 0) << qint64(QDbf::BadHeader)
                                                 << 0 << 0 << counts.arg(0).arg(1);
        QByteArray wide = good;
        // Bytes 10-11 hold the record length, little-endian. 5 is below the 30 the fields and the
        // flag need.
        putLe(wide, 10, 5, 2); // record length below the fields' widths
        QTest::newRow("fields wider than a record")
            << wide << qint64(QDbf::BadHeader) << 0 << 0
            << "Поля разом із позначкою вилучення займають 30 байт, а довжина запису в заголовку — 5 байт.";
        QByteArray full = good;
        // 1+29-1 = 29, one byte short, because the deletion flag needs its own byte too.
        putLe(full, 10, 1 + 10 + 10 + 3 + 4 + 2 - 1, 2); // the fields take the flag's byte too
        QTest::newRow("fields fill the whole record")
            << full << qint64(QDbf::BadHeader) << 0 << 0
            << "Поля разом із позначкою вилучення займають 30 байт, а довжина запису в заголовку — 29 байт.";
        QByteArray zero = good;
        putLe(zero, 10, 0, 2);
        QTest::newRow("record length 0") << zero << qint64(QDbf::BadHeader) << 0 << 0
                                         << "Довжина запису в заголовку 0 байт.";
        QByteArray longHeader = good;
        // Bytes 8-9 hold the header length, and 65535 runs past the 254-byte file.
        putLe(longHeader, 8, 0xffff, 2);
        QTest::newRow("header past the file") << longHeader << qint64(QDbf::BadHeader) << 0 << 0
                                              << "Довжина заголовка 65535 байт не відповідає файлу розміром 254 байт.";
    }
    // isOpen is true after every Open here, refused ones too, so Close must still be called. Close
    // then empties the model and clears both the code text and the reason.
    void open()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, code);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(QString, reason);
        QDbf dbf(this);
        // A fresh object reports "No error" without the full stop that the text has after Close.
        QCOMPARE(dbf.GetStrError(), QString("No error"));
        QCOMPARE(dbf.Open(file(bytes)), code);
        QCOMPARE(dbf.error(), code);
        QCOMPARE(dbf.reason(), reason);
        QVERIFY(dbf.isOpen());
        if (code != 0)
            QVERIFY(dbf.GetStrError() != "No error.");
        QCOMPARE(dbf.GetModel()->columnCount(), columns);
        QCOMPARE(dbf.GetModel()->rowCount(), rows);
        dbf.Close();
        QVERIFY(!dbf.isOpen());
        QCOMPARE(dbf.GetModel()->columnCount(), 0);
        QCOMPARE(dbf.GetStrError(), QString("No error."));
        QCOMPARE(dbf.reason(), QString());
    }

    // Column 0 is the deletion flag. Field headers read name, type and width, and rows are
    // numbered from 1 in the vertical header.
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
        // A record not marked deleted has a blank flag.
        QCOMPARE(m->data(m->index(0, 0)).toString(), QString(" "));
        // dataArray gives a cell's raw bytes, and its column index counts the flag column, so 2 is
        // CARD and 5 is LEVEL, kept untrimmed.
        QCOMPARE(dbf.dataArray(1, 2), QByteArray("0000312345"));
        QCOMPARE(dbf.dataArray(1, 5), QByteArray("5 "));
        QCOMPARE(dbf.dataArray(0, 5), QByteArray(" 3"));
        QVERIFY(!m->data(m->index(0, 1), Qt::ToolTipRole).isValid());
        // Row 2 and column 6 lie just past the data, so they give an invalid QVariant.
        QVERIFY(!m->data(m->index(2, 1)).isValid());
        QVERIFY(!m->data(m->index(0, 6)).isValid());
        // Past the records read: nothing, never another record's bytes.
        QCOMPARE(dbf.dataArray(2, 2), QByteArray());
        QCOMPARE(dbf.dataArray(-1, 2), QByteArray());
        QCOMPARE(dbf.dataArray(0, 9), QByteArray());
    }

    // Closing an object never opened is harmless. A second Open while a file is open is refused
    // with AlreadyOpen and keeps the first file's six columns and two rows. After Close, the other
    // file opens with its one field plus the flag.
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
        // Read permission alone must be enough for Open.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QDbf dbf(this);
        QCOMPARE(dbf.Open(path), qint64(0));
        dbf.Close();
        // GetCountRecord counts records without an open QDbf and gives -1 for a missing file or a
        // refused type.
        QCOMPARE(QDbf::GetCountRecord(path, this), 2);

        // A missing path is reported and not created.
        const QString missing = dir.filePath("missing.dbf");
        // A missing file fails with QFileDevice's OpenError, and the reason is the Ukrainian
        // prefix followed by the error string.
        QCOMPARE(dbf.Open(missing), qint64(QFileDevice::OpenError));
        QVERIFY(!dbf.GetStrError().isEmpty());
        QCOMPARE(dbf.reason(), "Файл не відкривається: " + dbf.GetStrError());
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(QDbf::GetCountRecord(missing, this), -1);
        QVERIFY(!QFile::exists(missing));
        QCOMPARE(QDbf::GetCountRecord(file(sample(4), "iv.dbf"), this), -1);
    }
};

QTEST_MAIN(TestDbf)
#include "test_dbf.moc"
