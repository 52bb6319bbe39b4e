// Bounded random mutation of client files through the DBF reader: every
// mutated file is opened, every cell of a file that opens is read, and
// nothing crashes or reads outside what the file holds. Fixed seeds, at most
// ZUV_DBF_FUZZ_MS milliseconds (default 3000) or 20,000 files.
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include "cashdrive/qdbf.h"
#include "dbfwriter.h"

using namespace zuvtest;

class TestDbfFuzz : public QObject
{
    Q_OBJECT

private slots:
    void mutatedFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("f.dbf");
        QList<QPair<QByteArray, QByteArray>> cards;
        for (int i = 0; i < 20; ++i)
            cards << qMakePair(QByteArray::number(200000 + i), QByteArray::number(i % 4));
        const QByteArray seed = clientDbf(cards);
        const qint64 budget = qEnvironmentVariableIntValue("ZUV_DBF_FUZZ_MS") > 0
                                  ? qEnvironmentVariableIntValue("ZUV_DBF_FUZZ_MS")
                                  : 3000;
        QRandomGenerator rng(20261212);
        QElapsedTimer t;
        t.start();
        int runs = 0, opened = 0;
        QDbf dbf(this);
        while (runs < 20000 && t.elapsed() < budget) {
            QByteArray b = seed;
            const int edits = 1 + int(rng.bounded(8));
            for (int e = 0; e < edits; ++e) {
                switch (rng.bounded(4)) {
                case 0: // a byte of the header, where the sizes live
                    b[int(rng.bounded(qMin(64, b.size())))] = char(rng.bounded(256));
                    break;
                case 1:
                    b[int(rng.bounded(b.size()))] = char(rng.bounded(256));
                    break;
                case 2:
                    b.truncate(int(rng.bounded(b.size() + 1)));
                    break;
                default:
                    b.append(QByteArray(int(rng.bounded(64)), char(rng.bounded(256))));
                }
                if (b.isEmpty())
                    break;
            }
            if (!b.isEmpty() && rng.bounded(2))
                b[0] = 3; // mostly past the type test
            QVERIFY(writeFile(path, b));
            const qint64 code = dbf.Open(path);
            if (code == 0) {
                ++opened;
                QDbfModel *m = dbf.GetModel();
                QVERIFY(qint64(m->rowCount()) * 1 <= b.size());
                const int rows = qMin(m->rowCount(), 200);
                for (int r = 0; r <= rows; ++r)
                    for (int c = 0; c <= m->columnCount(); ++c) {
                        m->data(m->index(r, c));
                        QVERIFY(dbf.dataArray(r, c).size() <= 255);
                    }
            }
            dbf.Close();
            ++runs;
        }
        qInfo("%d mutated files, %d opened, %lld ms", runs, opened, static_cast<long long>(t.elapsed()));
        QVERIFY(runs > 100);
    }
};

QTEST_MAIN(TestDbfFuzz)
#include "test_dbf_fuzz.moc"
