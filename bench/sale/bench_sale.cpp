// Scan-to-line: a barcode typed into the sale window and Enter, until its
// line is in the receipt model, against one bare indexed SELECT of the same
// barcode in one round trip, prepared once (p50, p99 and max of both from
// 3,000 samples each, and their ratios). The same SELECT through Qt's
// prepared query, which resets the statement on the server before each run
// (two round trips), is printed beside it as the weaker yardstick it is;
// and the goods search per keystroke for texts of one to three
// characters, 1,000 samples per length (its first rows; every match is
// checked to be reachable by fetching on). The till's local database
// holds 50,000 goods, 100,000 barcodes and 200,000 prices.
#include <QApplication>
#include <QChar>
#include <QElapsedTimer>
#include <QLatin1Char>
#include <QLineEdit>
#include <QModelIndex>
#include <QRandomGenerator>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <QTimer>
#include <QVector>
#include <algorithm>
#include <cstdio>

#include "base/preparedlookup.h"
#include "base/qseerchgoods.h"
#include "sale/qchekmodel.h"
#include "sale/qsale.h"
#include "modal.h"
#include "salefixture.h"

namespace {

const int kGoods = 50000, kBarcodes = 100000, kScans = 3000, kSearchReps = 200;

double pct(QVector<qint64> v, double p)
{
    std::sort(v.begin(), v.end());
    return double(v.at(qMin(v.size() - 1, int(p * v.size())))) / 1000.0; // µs
}

QString barcode(int n)
{
    return QString("482%1").arg(n, 10, 10, QLatin1Char('0'));
}

bool fill(zuvtest::TestDatabase &db)
{
    const QString sql = QString(
        "INSERT INTO fgoods (id,name,name_short,price,type,tax,paym_bonus,bonus_disk,id_rules_goods,id_action,block) "
        "SELECT seq, CONCAT(ELT(1 + seq %% 6,'Молоко','Хліб','Сир','Вода','Яблука','Кава'),' ',seq), "
        "CONCAT('т',seq), 100 + seq %% 9000, 1, 1 + seq %% 5, seq %% 2, 1, 1, 1, 0 FROM seq_1_to_%1;\n"
        "INSERT INTO fdk_shc (id_goods,shtrihcod) SELECT 1 + (seq - 1) %% %1, CONCAT('482', LPAD(seq, 10, '0')) "
        "FROM seq_1_to_%2;\n"
        "INSERT INTO fprices (id_goods,priority,price_in,price) SELECT g.seq, p.seq, 0, 200 + g.seq %% 5000 "
        "FROM seq_1_to_%1 g JOIN seq_1_to_4 p;\n"
        "ANALYZE TABLE fgoods, fdk_shc, fprices").arg(kGoods).arg(kBarcodes).replace("%%", "%");
    return db.exec(sql);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    salefix::Till till;
    if (!till.setUp(false) || !fill(*till.local)) {
        std::fprintf(stderr, "set-up: %s %s\n", qPrintable(till.error), qPrintable(till.local->error()));
        return 1;
    }
    // No printer driver beside the benchmark: its binding's boxes are acknowledged.
    zuvtest::modal::Recorder boxes;
    qsale w(nullptr, till.set.get(), &till.sink, till.app.path());
    auto login = till.login();
    QVector<qint64> scan, bare, bareQt, direct, search[3];
    QStringList texts[3] = {{"1", "М", "7", "Х", "0"}, {"12", "Мо", "48", "Ка", "99"}, {"123", "Мол", "482", "Кав", "999"}};
    int failures = 0;
    QTimer::singleShot(0, &w, [&] {
        QTRY_VERIFY(w.isVisible());
        QLineEdit *code = w.findChild<QLineEdit *>("le_cod");
        QSqlDatabase db = QSqlDatabase::database("LSaleBench");
        const QString bareSql = QStringLiteral("SELECT id_goods FROM fdk_shc WHERE shtrihcod=?");
        PreparedLookup b(db, bareSql);
        QSqlQuery q(db);
        if (!b.prepare() || !q.prepare(bareSql))
            ++failures;
        QElapsedTimer t;
        auto *rng = QRandomGenerator::global();
        for (int i = 0; i < kScans; ++i) {
            if (i % 40 == 0)
                w.clearchek(); // a receipt of 40 lines, then the next one
            const QString bc = barcode(1 + int(rng->bounded(kBarcodes)));
            t.start();
            if (!b.exec({bc}) || !b.next())
                ++failures;
            const unsigned id = b.value(0).toUInt();
            bare << t.nsecsElapsed();
            t.start();
            q.addBindValue(bc);
            if (!q.exec() || !q.next() || q.value(0).toUInt() != id)
                ++failures;
            bareQt << t.nsecsElapsed();
            const int rowsBefore = w.chekModel()->rowCount();
            t.start();
            for (QChar c : bc)
                QTest::keyClick(code, Qt::Key(Qt::Key_0 + c.digitValue()));
            QTest::keyClick(code, Qt::Key_Return);
            scan << t.nsecsElapsed();
            // The same without the key events: the code handed over at once.
            const QString bc2 = barcode(1 + int(rng->bounded(kBarcodes)));
            t.start();
            w.seerchCode(bc2);
            direct << t.nsecsElapsed();
            const int row = w.chekModel()->findGoods(id);
            if (row < 0 || (w.chekModel()->rowCount() == rowsBefore && row != w.chekModel()->findGoods(id)))
                ++failures;
        }
        for (int len = 0; len < 3; ++len) {
            for (int rep = 0; rep < kSearchReps; ++rep) {
                for (const QString &text : texts[len]) {
                    QSeerchGoods s(nullptr, QString(), db, w.dayCycle, &w);
                    t.start();
                    s.change(text);
                    search[len] << t.nsecsElapsed();
                }
            }
            // Every match is reachable: the list fetched to its end holds
            // as many rows as the plain statement finds.
            for (const QString &text : texts[len]) {
                QSeerchGoods s(nullptr, QString(), db, w.dayCycle, &w);
                s.change(text);
                while (s.model()->canFetchMore(QModelIndex()))
                    s.model()->fetchMore(QModelIndex());
                QSqlQuery all(db);
                all.prepare("SELECT COUNT(*) FROM fgoods LEFT JOIN fdk_shc ON fgoods.id=fdk_shc.id_goods "
                            "WHERE fgoods.id LIKE ? OR fgoods.name LIKE ? OR fdk_shc.shtrihcod LIKE ?");
                for (int i = 0; i < 3; ++i)
                    all.addBindValue("%" + text + "%");
                if (!all.exec() || !all.next() || all.value(0).toInt() != s.model()->rowCount()) {
                    std::fprintf(stderr, "search %s: %d rows listed, %d match\n", qPrintable(text),
                                 s.model()->rowCount(), all.value(0).toInt());
                    ++failures;
                }
            }
        }
        w.done(0);
    });
    w.exec("LSaleBench", login.get());
    if (failures || scan.isEmpty()) {
        std::fprintf(stderr, "failures: %d\n", failures);
        return 1;
    }
    std::printf("catalogue: %d goods, %d barcodes, %d prices; %d scans\n", kGoods, kBarcodes, kGoods * 4, kScans);
    std::printf("bare SELECT, one round trip:      p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", pct(bare, 0.5),
                pct(bare, 0.99), pct(bare, 1.0));
    std::printf("bare SELECT, Qt's prepared query: p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", pct(bareQt, 0.5),
                pct(bareQt, 0.99), pct(bareQt, 1.0));
    std::printf("scan-to-line:  p50 %8.1f us  p99 %8.1f us  max %8.1f us\n", pct(scan, 0.5), pct(scan, 0.99),
                pct(scan, 1.0));
    std::printf("ratio scan / bare: p50 %.2f  p99 %.2f\n", pct(scan, 0.5) / pct(bare, 0.5),
                pct(scan, 0.99) / pct(bare, 0.99));
    std::printf("ratio scan / Qt's prepared query: p50 %.2f  p99 %.2f\n", pct(scan, 0.5) / pct(bareQt, 0.5),
                pct(scan, 0.99) / pct(bareQt, 0.99));
    std::printf("code handed over (no keys): p50 %8.1f us  p99 %8.1f us\n", pct(direct, 0.5), pct(direct, 0.99));
    for (int len = 0; len < 3; ++len)
        std::printf("search, %d character(s), %d samples: p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", len + 1,
                    search[len].size(), pct(search[len], 0.5) / 1000, pct(search[len], 0.99) / 1000, pct(search[len], 1.0) / 1000);
    return 0;
}
