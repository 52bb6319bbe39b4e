// Price-list import: a supplier's CSV list sets the base prices of the goods
// it names by barcode and creates the goods it does not find.
#include "pricecsv.h"

#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextCodec>

#include "qmessevent.h"
#include "qtab.h"

namespace {

// Rows per INSERT of the loaded list: far below any server's packet size.
const int kChunk = 500;

QString queryFailed(const QString &statement, const QSqlError &error)
{
    return QTab::tr("Помилка запиту:") + "\n" + statement.left(500) + "\n" + error.text();
}

QString atLine(int line)
{
    return " " + QTab::tr("(рядок %1)").arg(line);
}

struct Stored {
    unsigned id;
    qint64 price;
};

struct NewGoods {
    QString name;
    QString barcode;
    qint64 price;
};

// New prices go through a temporary table and one joined UPDATE, so only
// the listed goods are touched and no statement grows with the list.
bool writePrices(QSqlDatabase &db, QObject *receiver, const QVector<QPair<unsigned, qint64>> &prices)
{
    QSqlQuery q(db);
    auto run = [&](const QString &sql) {
        if (q.exec(sql))
            return true;
        ZUV_POST(receiver, MSG_CRITICAL, queryFailed(sql, q.lastError()));
        return false;
    };
    const QString drop = "DROP TEMPORARY TABLE IF EXISTS zuv_price_list";
    if (!run(drop)
        || !run("CREATE TEMPORARY TABLE zuv_price_list (id INT UNSIGNED NOT NULL PRIMARY KEY, "
                "price INT UNSIGNED NOT NULL) ENGINE=MEMORY"))
        return false;
    bool ok = true;
    QString full;
    for (int from = 0; ok && from < prices.size(); from += kChunk) {
        const int n = qMin(kChunk, prices.size() - from);
        if (n != kChunk || full.isEmpty()) {
            QStringList rows;
            for (int i = 0; i < n; ++i)
                rows << "(?,?)";
            full = "INSERT INTO zuv_price_list (id,price) VALUES " + rows.join(',');
            if (!q.prepare(full)) {
                ZUV_POST(receiver, MSG_CRITICAL, queryFailed(full, q.lastError()));
                ok = false;
                break;
            }
        }
        for (int i = from; i < from + n; ++i) {
            q.addBindValue(prices[i].first);
            q.addBindValue(prices[i].second);
        }
        if (!q.exec()) {
            ZUV_POST(receiver, MSG_CRITICAL, queryFailed(full, q.lastError()));
            ok = false;
        }
    }
    if (ok)
        ok = run("UPDATE goods JOIN zuv_price_list p ON p.id=goods.id SET goods.price=p.price");
    run(drop);
    return ok;
}

// All new goods and their barcodes, or none of them.
void writeNewGoods(QSqlDatabase &db, QObject *receiver, const QVector<NewGoods> &items)
{
    if (!db.transaction()) {
        ZUV_POST(receiver, MSG_CRITICAL, queryFailed("START TRANSACTION", db.lastError()));
        return;
    }
    const QString insGoods = "INSERT INTO goods(type,group_g,tax,block,price,name) VALUES(1,1,5,0,?,?)";
    const QString insCode = "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(LAST_INSERT_ID(),?)";
    QSqlQuery goods(db), code(db);
    QString failed;
    QSqlError error;
    if (!goods.prepare(insGoods)) {
        failed = insGoods;
        error = goods.lastError();
    } else if (!code.prepare(insCode)) {
        failed = insCode;
        error = code.lastError();
    }
    for (int i = 0; failed.isEmpty() && i < items.size(); ++i) {
        goods.addBindValue(items[i].price);
        goods.addBindValue(items[i].name);
        if (!goods.exec()) {
            failed = insGoods;
            error = goods.lastError();
            break;
        }
        code.addBindValue(items[i].barcode);
        if (!code.exec()) {
            failed = insCode;
            error = code.lastError();
        }
    }
    if (failed.isEmpty() && db.commit())
        return;
    ZUV_POST(receiver, MSG_CRITICAL, queryFailed(failed.isEmpty() ? "COMMIT" : failed,
                                                 failed.isEmpty() ? db.lastError() : error));
    db.rollback();
}

} // namespace

namespace PriceCsv {

Counts importData(QSqlDatabase &db, QObject *receiver, const QByteArray &data, QTextCodec *codec, char sep, char ent)
{
    Counts c;
    const QVector<Record> records = split(data, sep, ent);

    // The whole catalogue's barcodes at once: no query per line.
    const QString lookup = "SELECT id, dk_shc.shtrihcod,price FROM goods LEFT JOIN dk_shc ON dk_shc.id_goods=id";
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(lookup)) {
        ZUV_POST(receiver, MSG_CRITICAL, queryFailed(lookup, q.lastError()));
        return c;
    }
    QHash<QString, Stored> byBarcode;
    while (q.next()) {
        const QString code = q.value(1).toString();
        if (!code.isEmpty() && !byBarcode.contains(code))
            byBarcode.insert(code, Stored{q.value(0).toUInt(), q.value(2).toLongLong()});
    }
    q.finish();

    // From the last record to the first: the record nearest the end wins.
    QHash<unsigned, qint64> newPrice;
    QVector<QPair<unsigned, qint64>> changes;
    QVector<NewGoods> added;
    for (int r = records.size() - 1; r >= 0; --r) {
        const Record &rec = records[r];
        const Line l = check(rec, codec);
        switch (l.verdict) {
        case Verdict::BadColumns:
            ++c.badColumns;
            ZUV_POST(receiver, MSG_WARNING, QTab::tr("Невірна кількість колонок") + atLine(rec.line));
            continue;
        case Verdict::BadBarcode:
            ++c.badBarcodes;
            ZUV_POST(receiver, MSG_WARNING,
                     (l.lengthOk ? QTab::tr("Штрихкод має містити лише цифри")
                          : QTab::tr("Штрихкод <> 13 та <> 8"))
                         + " " + l.name + " " + l.rawBarcode + atLine(rec.line));
            continue;
        default:
            break;
        }
        if (l.checkDigitFixed)
            ZUV_POST(receiver, MSG_WARNING, QTab::tr("Помилка контрольної суми в штрихкоді") + " " + l.name + " "
                                                + l.rawBarcode + atLine(rec.line));
        if (l.verdict == Verdict::BadPrice) {
            ++c.zeroPrices;
            ZUV_POST(receiver, MSG_WARNING, QTab::tr("Невірна ціна") + " " + l.name + " "
                                                + QString::fromUtf8(rec.fields.at(2)).trimmed() + atLine(rec.line));
            continue;
        }
        if (l.verdict == Verdict::ZeroPrice) {
            ++c.zeroPrices;
            continue;
        }
        const auto found = byBarcode.constFind(l.barcode);
        if (found != byBarcode.constEnd()) {
            if (found->price != l.price)
                ++c.updated;
            if (!newPrice.contains(found->id)) {
                newPrice.insert(found->id, l.price);
                if (found->price != l.price)
                    changes << qMakePair(found->id, l.price);
            }
            continue;
        }
        const QString name = storedName(l.name);
        ZUV_POST(receiver, MSG_WARNING,
                 QTab::tr("Товар") + " " + name + " " + l.barcode + " " + QTab::tr("не знайдено."));
        added << NewGoods{name, l.barcode, l.price};
        ++c.added;
    }

    if (!changes.isEmpty())
        writePrices(db, receiver, changes);
    if (!added.isEmpty())
        writeNewGoods(db, receiver, added);
    return c;
}

} // namespace PriceCsv

void QTab::import_csv(QString code, QString path_file_name)
{
    import_csv(m_db, m_receiver, this, code, path_file_name);
}

void QTab::import_csv(QSqlDatabase *db, QObject *object, QWidget *wd, QString code, QString path_file_name,
                      QChar sep, QChar ent)
{
    ZUV_POST(object, MSG_DEBUG, "QTab::import_csv" + path_file_name);
    if (path_file_name.isEmpty())
        return;
    const QStringList text{tr("Перевірте чи відповідає файл наступним вимогам."),
                           tr("Файл повинен бути формату") + " *.csv " + tr("з символом розділення колонок ") + sep,
                           tr("Повинен складатися з 3-ох колонок:"),
                           tr("1-ша Назва товару, 2-га штрихкод EAN13 товару, 3-тя ціна товару в грн в цифровому форматі"),
                           tr("Дані повинні починатись з першого рядка, без заголовка таблиці."),
                           tr("Продовжити імпорт?")};
    if (QMessageBox::question(wd, tr("Продовжити?"), text.join("\n"), QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Read only: opening for writing created a missing file and refused a
    // list on a read-only share, and the import never writes the file.
    QFile file(path_file_name);
    if (!file.open(QIODevice::ReadOnly)) {
        ZUV_POST(object, MSG_CRITICAL, file.errorString());
        return;
    }
    const QByteArray data = file.readAll();
    file.close();

    QSqlDatabase none;
    QSqlDatabase &conn = db ? *db : none;
    QTextCodec *codec = code.isEmpty() ? nullptr : QTextCodec::codecForName("Windows-1251");
    const PriceCsv::Counts c =
        PriceCsv::importData(conn, object, data, codec, sep.toLatin1(), ent.toLatin1());
    ZUV_POST(object, MSG_INFO, tr("Товарів оновлено: ") + QString::number(c.updated));
    ZUV_POST(object, MSG_INFO, tr("Товарів нових: ") + QString::number(c.added));
    ZUV_POST(object, MSG_INFO, tr("Помилкових штрихкодів: ") + QString::number(c.badBarcodes));
    ZUV_POST(object, MSG_INFO, tr("Записів з невірною кількістю колонок: ") + QString::number(c.badColumns));
    ZUV_POST(object, MSG_INFO, tr("Записів з нульовою ціною: ") + QString::number(c.zeroPrices));
}
