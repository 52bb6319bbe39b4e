// Price-list import: a supplier's CSV list sets the base prices of the goods
// it names by barcode and creates the goods it does not find.
#include "pricecsv.h"

#include <QFile>
#include <QHash>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTextCodec>

#include "dbcolumns.h"
#include "permissions.h"
#include "qdbtransaction.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qtab.h"

namespace {

// Rows per INSERT of the loaded list: far below any server's packet size.
const int kChunk = 500;

QString atLine(int line)
{
    return " " + QTab::tr("(рядок %1)").arg(line);
}

QString controlText(const PriceCsv::Line &l, const QString &where)
{
    return QTab::tr("Керівний символ 0x%1 у %2, рядок пропущено:")
        .arg(QString::number(l.control, 16).rightJustified(2, QLatin1Char('0')).toUpper(), where);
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

// The list's barcodes with the price each one gets, in a temporary table:
// the server matches them to the catalogue and updates only the goods
// they name, and no statement grows with the list.
class ListTable
{
public:
    ListTable(QSqlDatabase &db, QObject *receiver) : m_q(db), m_receiver(receiver) {}
    ~ListTable() { m_q.exec("DROP TEMPORARY TABLE IF EXISTS zuv_price_list"); }

    bool run(const QString &sql)
    {
        if (SqlRun::exec(m_q, sql))
            return true;
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(sql, m_q.lastError()));
        return false;
    }
    bool load(const QVector<QPair<QString, qint64>> &rows)
    {
        if (!run("DROP TEMPORARY TABLE IF EXISTS zuv_price_list")
            || !run("CREATE TEMPORARY TABLE zuv_price_list (code CHAR(13) NOT NULL PRIMARY KEY, "
                    "price INT UNSIGNED NOT NULL) ENGINE=MEMORY"))
            return false;
        // A chunk's statement is prepared once and run for every full
        // chunk: direct, not through SqlRun.
        QString sql;
        for (int from = 0; from < rows.size(); from += kChunk) {
            const int n = qMin(kChunk, rows.size() - from);
            if (n != kChunk || sql.isEmpty()) {
                QStringList values;
                for (int i = 0; i < n; ++i)
                    values << "(?,?)";
                sql = "INSERT INTO zuv_price_list (code,price) VALUES " + values.join(',');
                if (!m_q.prepare(sql)) {
                    ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(sql, m_q.lastError()));
                    return false;
                }
            }
            for (int i = from; i < from + n; ++i) {
                m_q.addBindValue(rows[i].first);
                m_q.addBindValue(rows[i].second);
            }
            if (!m_q.exec()) {
                ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(sql, m_q.lastError()));
                return false;
            }
        }
        return true;
    }
    // The catalogue's goods behind the listed barcodes.
    bool match(QHash<QString, Stored> *byBarcode)
    {
        const QString sql = "SELECT c.code, g.id, g.price FROM zuv_price_list c "
                            "JOIN dk_shc d ON d.shtrihcod=c.code JOIN goods g ON g.id=d.id_goods";
        m_q.setForwardOnly(true);
        if (!run(sql))
            return false;
        while (m_q.next())
            byBarcode->insert(m_q.value(0).toString(), Stored{m_q.value(1).toUInt(), m_q.value(2).toLongLong()});
        m_q.finish();
        return true;
    }
    // Drops barcodes whose goods item takes its price from another line.
    bool forget(const QStringList &codes)
    {
        const QString sql = "DELETE FROM zuv_price_list WHERE code=?";
        for (const QString &code : codes) {
            if (!SqlRun::exec(m_q, sql, {code})) {
                ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(sql, m_q.lastError()));
                return false;
            }
        }
        return true;
    }
    bool update()
    {
        return run("UPDATE goods JOIN dk_shc d ON d.id_goods=goods.id JOIN zuv_price_list c ON c.code=d.shtrihcod "
                   "SET goods.price=c.price");
    }

private:
    QSqlQuery m_q;
    QObject *m_receiver;
};

// All new goods and their barcodes, or none of them; true when stored.
bool writeNewGoods(QSqlDatabase &db, QObject *receiver, const QVector<NewGoods> &items)
{
    QDbTransaction tr(db, SqlRun::reporter(receiver, ZUV_PLACE));
    if (!tr.begin())
        return false;
    const QString insGoods = "INSERT INTO goods(type,group_g,tax,block,price,name) VALUES(1,1,5,0,?,?)";
    const QString insCode = "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(LAST_INSERT_ID(),?)";
    // Both prepared once and run for every new item: direct, not through SqlRun.
    QSqlQuery goods(db), code(db);
    if (!goods.prepare(insGoods)) {
        ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(insGoods, goods.lastError()));
        return false;
    }
    if (!code.prepare(insCode)) {
        ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(insCode, code.lastError()));
        return false;
    }
    for (const NewGoods &item : items) {
        goods.addBindValue(item.price);
        goods.addBindValue(item.name);
        if (!goods.exec()) {
            ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(insGoods, goods.lastError()));
            return false;
        }
        code.addBindValue(item.barcode);
        if (!code.exec()) {
            ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(insCode, code.lastError()));
            return false;
        }
    }
    return tr.commit();
}

// A name cut to at most max characters as the server counts them (code
// points), never inside a surrogate pair.
QString cutName(const QString &name, int max)
{
    const QVector<uint> points = name.toUcs4();
    if (points.size() <= max)
        return name;
    return QString::fromUcs4(points.constData(), max);
}

} // namespace

namespace PriceCsv {

Counts importData(QSqlDatabase &db, QObject *receiver, const QByteArray &data, QTextCodec *codec, char sep, char ent)
{
    Counts c;
    const QString mismatch = encodingMismatch(data, codec);
    if (!mismatch.isEmpty()) {
        ZUV_POST(receiver, MSG_CRITICAL, mismatch);
        c.refused = true;
        return c;
    }
    const QVector<Record> records = split(data, sep, ent);
    QVector<Line> lines(records.size());
    // From the last record to the first: the record nearest the end wins.
    QHash<QString, qint64> listed;
    QVector<QPair<QString, qint64>> rows;
    for (int r = records.size() - 1; r >= 0; --r) {
        lines[r] = check(records[r], codec);
        if (lines[r].verdict == Verdict::Ok && !listed.contains(lines[r].barcode)) {
            listed.insert(lines[r].barcode, lines[r].price);
            rows << qMakePair(lines[r].barcode, lines[r].price);
        }
    }
    ListTable table(db, receiver);
    QHash<QString, Stored> byBarcode;
    if (!table.load(rows) || !table.match(&byBarcode))
        return c;

    QHash<unsigned, QString> winner; // goods id -> barcode whose line sets its price
    QStringList losers;
    QVector<NewGoods> added;
    QHash<QString, int> newAt; // new barcode -> line that makes its goods item
    int maxName = -1; // goods.name's width, read with the first new item
    for (int r = records.size() - 1; r >= 0; --r) {
        const Record &rec = records[r];
        const Line &l = lines[r];
        switch (l.verdict) {
        case Verdict::BadColumns:
            ++c.badColumns;
            ZUV_POST(receiver, MSG_WARNING, QTab::tr("Невірна кількість колонок") + atLine(rec.line));
            continue;
        case Verdict::BadName:
            ++c.badNames;
            ZUV_POST(receiver, MSG_WARNING, controlText(l, QTab::tr("назві")) + " " + visible(l.name) + atLine(rec.line));
            continue;
        case Verdict::BadBarcode:
            ++c.badBarcodes;
            ZUV_POST(receiver, MSG_WARNING,
                     (l.control >= 0 ? controlText(l, QTab::tr("штрихкоді"))
                                : l.lengthOk ? QTab::tr("Штрихкод має містити лише цифри")
                                             : QTab::tr("Штрихкод <> 13 та <> 8"))
                         + " " + l.name + " " + visible(l.rawBarcode) + atLine(rec.line));
            continue;
        default:
            break;
        }
        if (l.checkDigitFixed)
            ZUV_POST(receiver, MSG_WARNING, QTab::tr("Помилка контрольної суми в штрихкоді") + " " + l.name + " "
                                                + l.rawBarcode + atLine(rec.line));
        if (l.verdict == Verdict::BadPrice) {
            ++c.zeroPrices;
            ZUV_POST(receiver, MSG_WARNING,
                     (l.control >= 0 ? controlText(l, QTab::tr("ціні")) : QTab::tr("Невірна ціна")) + " " + l.name + " "
                         + visible(l.priceText) + atLine(rec.line));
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
            // Two barcodes of one goods item: the line nearest the end wins.
            const auto w = winner.constFind(found->id);
            if (w == winner.constEnd())
                winner.insert(found->id, l.barcode);
            else if (*w != l.barcode && listed.value(l.barcode) != listed.value(*w) && !losers.contains(l.barcode))
                losers << l.barcode;
            continue;
        }
        // A new barcode repeated: the line nearest the end makes the item.
        const auto first = newAt.constFind(l.barcode);
        if (first != newAt.constEnd()) {
            ZUV_POST(receiver, MSG_WARNING, QTab::tr("Штрихкод %1 повторюється: рядок %2 пропущено, діє рядок %3")
                                                .arg(l.barcode).arg(rec.line).arg(*first));
            continue;
        }
        newAt.insert(l.barcode, rec.line);
        QString name = storedName(l.name);
        if (maxName < 0)
            maxName = columnMaxChars(&db, receiver, QStringLiteral("goods"), QStringLiteral("name"));
        // One long name must not cost the other new goods their insert.
        const QString cut = cutName(name, maxName);
        if (cut.size() != name.size()) {
            ZUV_POST(receiver, MSG_WARNING,
                     QTab::tr("Назву скорочено до %1 символів:").arg(maxName) + " " + cut + atLine(rec.line));
            name = cut;
        }
        ZUV_POST(receiver, MSG_WARNING,
                 QTab::tr("Товар") + " " + name + " " + l.barcode + " " + QTab::tr("не знайдено."));
        added << NewGoods{name, l.barcode, l.price};
        ++c.added;
    }

    // The summary tells what was stored.
    if (c.updated > 0 && !(table.forget(losers) && table.update()))
        c.updated = 0;
    if (!added.isEmpty() && !writeNewGoods(db, receiver, added))
        c.added = 0;
    return c;
}

} // namespace PriceCsv

void QTab::import_csv(QString code, QString path_file_name)
{
    import_csv(m_db, m_receiver, this, m_user, code, path_file_name);
}

void QTab::import_csv(QSqlDatabase *db, QObject *object, QWidget *wd, const QLoadedUser *user, QString code,
                      QString path_file_name, QChar sep, QChar ent)
{
    ZUV_POST(object, MSG_DEBUG, "QTab::import_csv" + path_file_name);
    if (path_file_name.isEmpty() || !writeAllowed(user, PERM_TAB_GOODS, object))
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
    if (c.refused)
        return;
    ZUV_POST(object, MSG_INFO, tr("Товарів оновлено: ") + QString::number(c.updated));
    ZUV_POST(object, MSG_INFO, tr("Товарів нових: ") + QString::number(c.added));
    ZUV_POST(object, MSG_INFO, tr("Помилкових штрихкодів: ") + QString::number(c.badBarcodes));
    ZUV_POST(object, MSG_INFO, tr("Записів з невірною кількістю колонок: ") + QString::number(c.badColumns));
    ZUV_POST(object, MSG_INFO, tr("Записів з нульовою ціною: ") + QString::number(c.zeroPrices));
    if (c.badNames > 0)
        ZUV_POST(object, MSG_INFO, tr("Записів з керівними символами в назві: ") + QString::number(c.badNames));
}
