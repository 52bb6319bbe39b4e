// Goods entry and pricing of the sale window: codes, goods by id or barcode
// with the price of the day and the promotion in force, weighing, "+"/"-",
// the goods of the day.
#include "qsale.h"
#include "ui_qsale.h"

#include <QSqlError>
#include <QSqlRecord>

#include "base/goodsprice.h"
#include "base/preparedlookup.h"
#include "base/promotioninforce.h"
#include "base/qsyncbase.h"
#include "qactions.h"
#include "qchekmodel.h"
#include "qentercount.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qqestion.h"
#include "qsetting.h"
#include "qsqlrun.h"
#include "fixedpoint.h"
#include "technics/qweight.h"

namespace {
// Goods columns read by both goods statements, in the order readGoods takes them.
const char kGoodsColumns[] =
    "fgoods.id,fdk_shc.shtrihcod,fgoods.name,fgoods.name_short,%1 AS prc,fgoods.type,fgoods.tax,"
    "fgoods.paym_bonus,fgoods.bonus_disk,fgoods.id_rules_goods,faction.id_type_action,faction.name,"
    "faction.val,faction.val_1,faction.val_2,faction.datetime_start,faction.datetime_end,faction.week_day";
// Monday comes first, so dayOfWeek() (1..7) minus one indexes the list. The trailing comma keeps a
// LIKE match to a whole day entry.
const char *const kWeekDays[] = {"Mon,", "Tue,", "Wed,", "Thu,", "Fri,", "Sat,", "Sun,"};
} // namespace

// A goods line as read, plus whether its rule lets it be sold. Goods that are not sellable are
// reported as not found.
struct qsale::GoodsRow {
    ChekLine line;
    bool sellable = false; // goods rule 1 to 3
};

// Builds a LIKE pattern for the day: a Wednesday (dayOfWeek 3) gives "%Wed,%", and an invalid date
// gives a null string.
QString qsale::WeekDaySql(QDate date)
{
    if (!date.isValid())
        return QString();
    return QLatin1Char('%') + QLatin1String(kWeekDays[date.dayOfWeek() - 1]) + QLatin1Char('%');
}

// A result of 1 means no promotion is in force; readGoods treats it that way.
unsigned int qsale::actionInForce(unsigned int kind, const QDateTime &start, const QDateTime &end,
                                  const QString &weekDays, const QDateTime &now)
{
    return promotionKindInForce(kind, start, end, weekDays, now);
}

// Prepares the by-id and by-barcode look-ups on m_db, then reads the no-promotion name. The first
// statement that fails to prepare is posted as critical and the method returns false.
bool qsale::prepareGoods()
{
    // Both take the cycle's day (the price layer) first, then the goods' id
    // or barcode. Barcodes are compared as text (leading zeros kept), on
    // the index.
    const QString cols = QString::fromLatin1(kGoodsColumns).arg(goodsPriceOfDayJoinedSql());
    QString joins = goodsPriceOfDayJoins();
    // The day placeholder in the joins becomes positional, so both statements bind by position:
    // the day first, then the id or barcode.
    joins.replace(QLatin1String(":priority"), QLatin1String("?"));
    const QString byId = "SELECT " + cols + " FROM fgoods" + joins
                         + " LEFT JOIN faction ON fgoods.id_action=faction.id LEFT JOIN fdk_shc ON "
                           "fgoods.id=fdk_shc.id_goods WHERE fgoods.block=0 AND fgoods.id=? LIMIT 1";
    // No LIMIT here: goods that share one barcode all come back, and addgood(QString) chooses
    // between them.
    const QString byCode = "SELECT " + cols + " FROM fdk_shc JOIN fgoods ON fgoods.id=fdk_shc.id_goods" + joins
                           + " LEFT JOIN faction ON fgoods.id_action=faction.id WHERE fgoods.block=0 AND "
                             "fdk_shc.shtrihcod=?";
    m_goodsById = std::make_unique<PreparedLookup>(m_db, byId);
    m_goodsByCode = std::make_unique<PreparedLookup>(m_db, byCode);
    for (PreparedLookup *q : {m_goodsById.get(), m_goodsByCode.get()}) {
        if (!q->prepare()) {
            ZUV_POST(m_parent, MSG_CRITICAL, SqlRun::errorText(q->sql(), q->lastError()));
            return false;
        }
    }
    // The promotion shown on lines without one is the seed promotion's name.
    QSqlQuery name(m_db);
    // If the seed row is missing or the statement fails, m_noActionName keeps its previous value.
    if (name.exec(QStringLiteral("SELECT name FROM faction WHERE id=1")) && name.next())
        m_noActionName = name.value(0).toString();
    return true;
}

// Reads the current row into row in kGoodsColumns order. It returns false only when the price
// cannot be read exactly, and the fields after the price are then left unset.
bool qsale::readGoods(const PreparedLookup &q, GoodsRow &row)
{
    ChekLine &l = row.line;
    l.id = q.value(0).toUInt();
    l.barcode = q.value(1).toString();
    l.name = q.value(2).toString();
    l.shortName = q.value(3).toString();
    // a price that cannot be read is never sold as 0.00
    if (!Fixed::serverUnits(q.value(4), 0, Fixed::Extra::Refuse, &l.priceKop))
        return false;
    l.piece = q.value(5).toBool();
    l.tax = q.value(6).toUInt();
    l.paymBonus = q.value(7).toBool();
    l.discCalcBonus = q.value(8).toBool();
    l.rules = q.value(9).toUInt();
    row.sellable = l.rules >= 1 && l.rules <= 3;
    const QVariant kind = q.value(10);
    // Kind 1 is never in force: its dates need not be read (nor the clock).
    if (kind.isNull() || kind.toUInt() == 1) {
        l.typeAction = 1;
    } else {
        l.typeAction = actionInForce(kind.toUInt(), q.value(15).toDateTime(), q.value(16).toDateTime(),
                                     q.value(17).toString(), now());
    }
    l.actionName = l.typeAction != 1 ? q.value(11).toString() : m_noActionName;
    l.val0 = q.value(12).toUInt();
    l.val1 = q.value(13).toUInt();
    l.val2 = q.value(14).toUInt();
    return true;
}

// Looks the goods up for the current day cycle. An id of 0 is ignored, a failed statement is
// posted as critical, and goods that are missing or not sellable give a warning with the id.
void qsale::addgood(unsigned int id)
{
    if (id == 0)
        return;
    PreparedLookup &q = *m_goodsById;
    if (!q.exec({dayCycle, id})) {
        ZUV_POST(m_parent, MSG_CRITICAL, SqlRun::errorText(q.sql(), q.lastError()));
        return;
    }
    GoodsRow row;
    const bool next = q.next();
    if (next && !readGoods(q, row)) {
        priceUnreadable(q);
        return;
    }
    if (!next || !row.sellable) {
        info(tr("Попередження"), tr("Товар незнайдено!") + "\n" + QString::number(id), QLogger::LOG_WARNING);
        return;
    }
    enterGoods(row);
}

// Every matching row is read first, and one unreadable price abandons the whole scan. Unlike the
// by-id path, a failed statement goes through queryFailed.
void qsale::addgood(QString barcode)
{
    if (barcode.isEmpty())
        return;
    PreparedLookup &q = *m_goodsByCode;
    if (!q.exec({dayCycle, barcode})) {
        queryFailed(q.sql(), q.lastError());
        return;
    }
    QList<GoodsRow> rows;
    while (q.next()) {
        GoodsRow r;
        if (!readGoods(q, r)) {
            priceUnreadable(q);
            return;
        }
        rows << r;
    }
    if (rows.isEmpty()) {
        info(tr("Попередження"), tr("Товар незнайдено!") + "\n" + barcode, QLogger::LOG_WARNING);
    } else if (rows.size() == 1) {
        // The same checks as an entry by id, without a second statement.
        if (rows.first().sellable)
            enterGoods(rows.first());
        else
            info(tr("Попередження"), tr("Товар незнайдено!") + "\n" + QString::number(rows.first().line.id),
                 QLogger::LOG_WARNING);
    } else {
        // The id returned by runSearch is entered through the by-id path, where 0 enters nothing.
        addgood(runSearch(barcode));
    }
}

// Called while q is still on the failing row, so columns 0 and 4 give that row's id and raw price
// text.
void qsale::priceUnreadable(const PreparedLookup &q)
{
    info(tr("Помилка"),
         tr("Ціну товару %1 не вдалося прочитати: \"%2\".").arg(q.value(0).toString(), q.value(4).toString()),
         QLogger::LOG_CRITICAL);
}

// Logs the statement with its error, then shows both to the cashier.
void qsale::queryFailed(const QString &statement, const QSqlError &error)
{
    ZUV_LOG(m_log, QLogger::LOG_CRITICAL, SqlRun::logText(statement, error.text()));
    QQestion::question(this, tr("Помилка запиту!"), SqlRun::words(error, statement), true);
}

int qsale::seerchGood(unsigned int id) const
{
    return m_model->findGoods(id);
}

// existing is taken before the line is entered, so it tells whether these goods were already on
// the receipt.
void qsale::enterGoods(const GoodsRow &goods)
{
    const ChekLine &line = goods.line;
    const int existing = seerchGood(line.id);
    int row = -1;
    if (line.piece) {
        row = m_model->enter(line);
    } else {
        // A scale switched on without a driver chosen is no scale: the
        // weight is typed, and the cashier is told why.
        const bool noDriver = m_set->weight.isUsed && m_set->weight.nameDriver.trimmed().isEmpty();
        const bool scale = m_set->weight.isUsed && !noDriver;
        if (scale) {
            getweight();
        } else {
            // -1 marks that no weight was read, which sends the flow to hand entry below.
            m_weightGrams = -1;
            ui->sp_weight->setValue(-1);
        }
        if (noDriver)
            ui->lb_message->setText(tr("Ваги не налаштовано (у налаштуваннях каси не вибрано драйвер ваги): "
                                       "введіть вагу вручну."));
        int grams = m_weightGrams;
        if (grams < 0) {
            // When a working scale is set up, a failed reading may be replaced by hand only if
            // handModIfError allows it.
            if (scale && !m_set->weight.handModIfError) {
                info(tr("Помилка!"), tr("Ви не можете продавати ваговий товар при помилці ваги!"),
                     QLogger::LOG_CRITICAL);
                return;
            }
            QEnterCount enter(m_log, false, 0, this);
            grams = enter.exec(tr("Введіть вагу товару"));
            // A negative answer from the entry dialog enters nothing.
            if (grams < 0)
                return;
            // The scale-error note is shown only for goods new to the receipt, and not when the
            // no-driver note is already showing.
            if (existing < 0 && !noDriver)
                ui->lb_message->setText(tr("Помилка роботи з вагою!"));
        }
        row = m_model->enter(line, grams);
    }
    m_actions->recalcModel(row);
    calcsum();
}

// Opens the scale port with the configured line settings, reads once and closes the port. Any
// failure leaves -1 and puts the driver's error text in the message label.
void qsale::getweight()
{
    showWait(tr("зачекайте - отримання ваги"), ui->lb_wait);
    const qsetting::Weight &w = m_set->weight;
    if (!m_weight->OpenPort(w.baud, w.dataBit, w.stopBit, w.followControl, w.parity)) {
        ui->lb_message->setText(m_weight->lastError);
        m_weightGrams = -1;
    } else {
        int grams = m_weight->GetWeight(0);
        m_weight->Close();
        if (grams < 0) {
            ui->lb_message->setText(m_weight->lastError);
            grams = -1;
        }
        // The weight field holds at most 99.99 kg.
        m_weightGrams = qMin(grams, 99990);
    }
    ui->sp_weight->setValue(double(m_weightGrams) / 1000);
    hideWait();
}

// "+" adds to the last row only if it is a piece line. "-" cancels the last row whose quantity is
// not 0, after the cashier confirms; with quantities 2, 0, 0 the row offered is row 0.
void qsale::countgood(bool plus)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    int row = rows - 1;
    if (plus) {
        if (!m_model->isPiece(row))
            return;
        m_model->incrementText(row);
    } else {
        while (row >= 0 && m_model->quantity(row) == 0)
            --row;
        if (row < 0)
            return;
        auto col = [&](int c) { return m_model->index(row, c).data().toString(); };
        const QString text = tr("Ви впевнені що товар:") + "\n" + col(QChekModel::COL_ID) + " "
                             + col(QChekModel::COL_BARCODE) + " " + col(QChekModel::COL_SHORTNAME) + "\n"
                             + tr("хочете видалити?");
        if (QQestion::question(this, tr("Ви впевненні?"), text, false) != 1)
            return;
        m_model->cancel(row);
    }
    m_actions->recalcModel(row);
    calcsum();
}

// Shows the goods of the day. An id of 0 clears the fields; otherwise the barcode, name and day
// price fill them, and idGoodDay changes only when unblocked goods are found.
void qsale::insGoodDay(uint id)
{
    if (id == 0) {
        ui->lb_shtrihcod->clear();
        ui->lb_namegood->clear();
        ui->lb_price->setText(QStringLiteral("0.00"));
        return;
    }
    QSqlQuery q(m_db);
    const QString sql = "SELECT fdk_shc.shtrihcod,fgoods.name," + goodsPriceOfDaySql()
                        + " AS prc FROM fgoods LEFT JOIN fdk_shc ON fgoods.id=fdk_shc.id_goods WHERE fgoods.block=0 "
                          "AND fgoods.id=:id LIMIT 1";
    if (!SqlRun::exec(q, sql, {dayCycle, id})) {
        queryFailed(sql, q.lastError());
        return;
    }
    if (!q.next()) {
        info(tr("Попередження"), tr("Товар відстуній або заблокований!"), QLogger::LOG_WARNING);
        return;
    }
    idGoodDay = id;
    ui->lb_shtrihcod->setText(q.value(0).toString());
    ui->lb_namegood->setText(q.value(1).toString());
    ui->lb_price->setText(Fixed::serverMoney(q.value(2)));
}

// A 12-character code gets a leading 0 first, so the client prefix is checked on 13 characters.
void qsale::seerchCode(QString code)
{
    if (code.size() == 12)
        code.prepend(QLatin1Char('0'));
    // An empty code re-enters the goods of the day, but only while one is shown.
    if (code.isEmpty()) {
        if (ui->lb_shtrihcod->text().isEmpty())
            return;
        addgood(idGoodDay);
    } else if (code.left(3) == m_set->kassa.prefCln) {
        if (code.size() != 13) {
            info(tr("Попередження"),
                 tr("Не вірний код картки клієнта!") + "\n" + tr("код картки повинен мати 13 цифр."),
                 QLogger::LOG_WARNING);
            return;
        }
        // The nine characters after the three-character prefix are the card number; the last
        // character is not passed.
        addCln(code.mid(3, 9), this);
    } else if (code.size() < 8) {
        // Codes under 8 characters are goods ids. Text that is not a number gives 0, which addgood
        // ignores.
        addgood(code.toUInt());
    } else {
        addgood(code);
    }
    // Reached on every branch except a card code of the wrong length, whose text stays in the
    // field.
    ui->le_cod->clear();
}
