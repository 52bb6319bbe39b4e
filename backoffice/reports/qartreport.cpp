/*
 * Builds a report of sales per article over a span of shifts. The constructor fills the
 * goods-group list, the shop/till scope and the two shift boxes, and keeps the shift boxes in step
 * with the dates and the scope. load() builds two statements: one for sales grouped per article,
 * and one for the bonus paid over the same shifts. It runs them together and, in the callback,
 * reads every answer row into a Row before writing the model. calcsum() then totals the model's
 * exact figures, less the bonus kept in m_bonusPaid, into the three total fields.
 */
#include "qartreport.h"
#include "ui_qartreport.h"

#include "fixedpoint.h"
#include "journaltables.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qreportscope.h"
#include "qtab.h"
#include "reports/qreportquery.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>

namespace {

// Same order as the sales statement's nine result columns (item, code, name, price, count, sum,
// discount, time, flag) and as the nine headers; CColumns is their count.
enum Column { CCode, CBarcode, CName, CPrice, CCount, CSum, CDisc, CDate, CPiece, CColumns };

// A cell's figure in whole units (thousandths, kopecks) beside its text.
const int kUnits = Qt::UserRole + 1;

// One row of the answer, read before anything is shown.
struct Row {
    // price, sum and discount are shown as hundredths, and count as thousandths with three places.
    qint64 price = 0, count = 0, sum = 0, discount = 0;
    bool piece = false;
    QStringList texts; // code, barcode, name, day
};

} // namespace

QArtReport::QArtReport(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QTableReport(db, user, receiver, parent), ui(new Ui::QArtReport)
{
    ui->setupUi(this);
    ui->de_start->setDate(QDate::currentDate());
    ui->de_end->setDate(QDate::currentDate());
    setUpTable(ui->tv_artreport);
    InsertColumns();
    for (QLineEdit *e : {ui->le_sum_count, ui->le_sum_count_sht, ui->le_sum_cost})
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    // Item 0, "Група" with data 0, heads the list; each group follows with its id as item data,
    // which load() binds.
    if (q.exec(QStringLiteral("SELECT name,id FROM group_goods"))) {
        ui->cb_group_goods->addItem(tr("Група"), 0u);
        while (q.next())
            ui->cb_group_goods->addItem(q.value(0).toString(), q.value(1).toUInt());
    }
    ui->cb_group_goods->setChekedItem(0, Qt::Checked);

    m_scope = new QReportScope(m_db, m_user, m_receiver, ui->cb_group, ui->cb_shop, ui->cb_kass,
                               QStringLiteral("QArtReport"), this);
    // A scope change lists the shifts of both dates again, since the shifts offered depend on the
    // shops and tills chosen.
    connect(m_scope, &QReportScope::changed, this, [this] { KassChanged(0); });
    connect(ui->pb_load, &QPushButton::clicked, this, &QArtReport::load);
    connect(ui->de_start, &QDateEdit::dateChanged, this, &QArtReport::changDateStart);
    connect(ui->de_end, &QDateEdit::dateChanged, this, &QArtReport::changDateEnd);
    // Fills both shift boxes once, before any date or scope signal has fired.
    KassChanged(0);
    ui->le_bonus_pay->setText(QStringLiteral("0.00"));
    ui->le_sum_count->setText(QStringLiteral("0.000"));
    ui->le_sum_cost->setText(QStringLiteral("0.00"));
    ui->le_sum_count_sht->setText(QStringLiteral("0"));
}

QArtReport::~QArtReport()
{
    delete ui;
}

void QArtReport::InsertColumns()
{
    QStringList headers{tr("код"), tr("штрихкод"), tr("назва"), tr("ціна"), tr("кількість"),
                        tr("сума"), tr("знижка"), tr("дата"), QStringLiteral("isNoWeight")};
    const QFontMetrics fm(font());
    auto w = [&fm](const char *t, int extra) { return fm.horizontalAdvance(QString::fromUtf8(t)) + extra; };
    // Each width is the advance of a sample text in the widget's font plus padding; the hidden
    // piece column gets 0.
    const QList<int> widths{w("99999", 30), w("01234456789112", 20),
                            w("коротка назва коротка назва коротка назва", 50), w("9999.99", 10),
                            w("999999.99", 10), w("9999999.99", 15), w("99999.99", 15), w("dd-MM-yyyy", 15), 0};
    QTab::InsertColumns(&headers, widths, m_model, ui->tv_artreport);
    // The piece flag is kept only for calcsum(), which splits the counts into weight and pieces.
    ui->tv_artreport->setColumnHidden(CPiece, true);
}

void QArtReport::GroupChanged(QString)
{
    m_scope->GroupChanged();
}

void QArtReport::ShopChanged(QString)
{
    m_scope->ShopChanged();
}

// The argument is unused; both boxes are refilled from their dates.
void QArtReport::KassChanged(int)
{
    changDateStart(ui->de_start->date());
    changDateEnd(ui->de_end->date());
}

void QArtReport::changDateStart(QDate)
{
    fillShifts(ui->cb_start, ui->de_start->date(), QString::fromLatin1(NO_FIRST), false);
}

void QArtReport::changDateEnd(QDate)
{
    fillShifts(ui->cb_end, ui->de_end->date(), QString::fromLatin1(NO_LAST), true, tr("остання"));
}

void QArtReport::fillShifts(QComboBox *box, const QDate &day, const QString &none, bool lastCurrent,
                            const QString &noneText)
{
    // The scope's join and where parts come before the date test, and its bound values come before
    // the day in the same order.
    const QReportScope::Sql scope = m_scope->condition(QStringLiteral("z_zvit"), false);
    const QString statement = "SELECT z_zvit.id_zzvit FROM z_zvit " + scope.join + scope.where
                              + "DATE(z_zvit.data_time)=? GROUP BY z_zvit.id_zzvit";
    box->clear();
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    // The day is bound as yyyyMMdd; GROUP BY leaves each shift id once.
    if (SqlRun::exec(q, statement, scope.values + QVariantList{day.toString(QStringLiteral("yyyyMMdd"))})) {
        while (q.next())
            box->addItem(q.value(0).toString());
    } else {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(statement, q.lastError()));
    }
    // The stand-in number may be shown as a word; it is the item's data.
    if (box->count() == 0)
        box->addItem(noneText.isEmpty() ? none : noneText, none);
    // The end box selects its last listed shift and the start box its first.
    box->setCurrentIndex(lastCurrent ? box->count() - 1 : 0);
}

void QArtReport::load()
{
    // A refused filter leaves no earlier run to fill the list under it.
    m_query->stop();
    qulonglong first = 0, last = 0, limit = 0;
    auto shift = [](const QComboBox *box) {
        const QVariant stand = box->currentData();
        return stand.isValid() ? stand.toString() : box->currentText();
    };
    if (!QReportScope::number(shift(ui->cb_start), tr("Номер першої зміни"), m_receiver, &first)
        || !QReportScope::number(shift(ui->cb_end), tr("Номер останньої зміни"), m_receiver, &last))
        return;
    // The limit is parsed only when its box is checked, so a bad limit text is ignored otherwise.
    if (ui->cb_limit->isChecked() && !QReportScope::number(ui->le_limit->text(), tr("Ліміт"), m_receiver, &limit))
        return;
    const bool average = ui->cb_avgprice->isChecked();
    // An average price merges all prices and days of an article, so grouping by day is dropped and
    // the date column hidden.
    const bool byDay = !average && !ui->chb_no_gr_date->isChecked();
    ui->tv_artreport->setColumnHidden(CDate, !byDay);

    using namespace zuvjournal;
    auto c = [](ChekColumn column) { return qualified(ChainJournal, column); };
    const QString journal = QLatin1String(tableName(ChainJournal));
    const QReportScope::Sql scope = m_scope->condition(journal, true);
    // The shift numbers are already parsed into unsigned values, so they go into the text;
    // everything else is bound.
    const QString span = c(CH_ZVIT) + ">=" + QString::number(first) + " AND " + c(CH_ZVIT) + "<=" + QString::number(last);
    QVariantList values = scope.values;
    QString groups;
    // Placeholders follow the scope's, matching values' order. Example: groups 3 and 5 checked
    // give " AND (goods.group_g=0 OR goods.group_g=? OR goods.group_g=?)" with 3 and 5 appended.
    if (!ui->cb_group_goods->isAllSelect()) {
        // Nothing checked leaves only group 0, which no goods have.
        groups = QStringLiteral(" AND (goods.group_g=0");
        for (const QString &id : ui->cb_group_goods->listData(Qt::UserRole)) {
            groups += QStringLiteral(" OR goods.group_g=?");
            values << id.toUInt();
        }
        groups += QLatin1Char(')');
    }
    // One record's barcode, name, time and piece flag stand for the group.
    const QString sales =
        "SELECT " + c(CH_ITEM) + ",MAX(" + c(CH_CODE) + "),MAX(" + c(CH_NAME) + "),"
        + (average ? "(SUM(" + c(CH_SUMMA) + ")/SUM(" + c(CH_COUNT) + "))*1000" : c(CH_PRICE)) + ",SUM("
        + c(CH_COUNT) + "),SUM(" + c(CH_SUMMA) + ")-SUM(" + c(CH_SUMDISC) + "),SUM(" + c(CH_SUMDISC) + "),MAX("
        + c(CH_TIME) + "),MAX(" + c(CH_FLAG) + ") FROM " + journal + " LEFT JOIN shops ON " + c(CH_SHOP)
        + "=shops.id LEFT JOIN goods ON " + c(CH_ITEM) + "=goods.id " + scope.where + c(CH_TYPE) + "="
        + kindText(TC_SALE) + " AND " + span + groups
        + (average ? " GROUP BY " + c(CH_ITEM)
                   : " GROUP BY " + c(CH_ITEM) + ", " + c(CH_PRICE) + " " + (byDay ? ", DATE(" + c(CH_TIME) + ")" : ""))
        + (ui->cb_limit->isChecked() ? " LIMIT " + QString::number(limit) : QString());
    // Sums the bonus of discount records over the same scope and shifts; it has no goods join, so
    // it binds only the scope's values.
    const QString bonus = "SELECT SUM(" + c(CH_BONUS_PLUS) + ") FROM " + journal + " LEFT JOIN shops ON "
                          + c(CH_SHOP) + "=shops.id " + scope.where + c(CH_TYPE) + "=" + kindText(TC_DISCOUNT)
                          + " AND " + span;
    // Results arrive in statement order: tables 0 are the sales and tables 1 the bonus, and
    // r.failed gives the index of the failed statement.
    m_query->start({{sales, values}, {bonus, scope.values}}, [this, sales, bonus](const QReportQuery::Result &r) {
        // A failed run shows no rows and no totals: none of an earlier filter either.
        const bool sorting = ui->tv_artreport->isSortingEnabled();
        // Sorting is off while rows are removed, then restored as it was.
        ui->tv_artreport->setSortingEnabled(false);
        m_model->removeRows(0, m_model->rowCount());
        ui->tv_artreport->setSortingEnabled(sorting);
        for (QLineEdit *e : {ui->le_bonus_pay, ui->le_sum_count, ui->le_sum_count_sht, ui->le_sum_cost})
            e->clear();
        if (!r.ok()) {
            ZUV_POST(m_receiver, MSG_CRITICAL,
                     SqlRun::errorText(SqlRun::Form::Office, r.failed == 0 ? sales : bonus, r.error));
            return;
        }
        // figure records a conversion failure instead of stopping. All rows are converted first,
        // so a bad figure leaves the list and totals empty.
        QReportScope::Figures figure;
        QVector<Row> rows;
        for (const QVariantList &v : r.tables.at(0)) {
            Row row;
            row.price = figure(v.at(3));
            row.count = figure(v.at(4));
            row.sum = figure(v.at(5));
            row.discount = figure(v.at(6));
            row.piece = v.at(8).toBool();
            row.texts = QStringList{v.at(0).toString(), v.at(1).toString(), v.at(2).toString(),
                                    v.at(7).toDateTime().toString(QStringLiteral("dd-MM-yyyy"))};
            rows << row;
        }
        const QReportQuery::Rows &sum = r.tables.at(1);
        // An empty bonus answer hands figure an invalid value.
        const qint64 bonusPaid = figure(sum.isEmpty() ? QVariant() : sum.first().value(0));
        if (figure.failed()) {
            ZUV_POST(m_receiver, MSG_CRITICAL, figure.message());
            return;
        }
        // With sorting on, rows written by index i could move under the loop; re-enabling it
        // afterwards sorts once.
        ui->tv_artreport->setSortingEnabled(false);
        m_model->setRowCount(rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const Row &row = rows.at(i);
            const QStringList cells{row.texts.at(0),
                                    row.texts.at(1),
                                    row.texts.at(2),
                                    QReportScope::hundredths(row.price),
                                    QReportScope::thousandths(row.count, 3),
                                    QReportScope::hundredths(row.sum),
                                    QReportScope::hundredths(row.discount),
                                    row.texts.at(3)};
            // Only the eight shown columns get text; the piece column gets a bool.
            for (int c = 0; c < cells.size(); ++c)
                m_model->setData(m_model->index(i, c), cells.at(c));
            // the figures themselves, for totals that add up exactly
            m_model->setData(m_model->index(i, CCount), row.count, kUnits);
            m_model->setData(m_model->index(i, CSum), row.sum, kUnits);
            m_model->setData(m_model->index(i, CPiece), row.piece);
        }
        ui->tv_artreport->setSortingEnabled(sorting);
        // Set before calcsum(), which subtracts it.
        m_bonusPaid = bonusPaid;
        ui->le_bonus_pay->setText(QReportScope::hundredths(bonusPaid));
        calcsum();
    });
}

// Totals whatever rows the model holds. Example: a weighed row of count 1500 and a piece row of
// count 2000, with sums 12000 and 3000 and a bonus of 500, give weight 1500, pieces 2000 and
// amount 14500.
void QArtReport::calcsum()
{
    // In thousandths and kopecks, so the totals add up exactly.
    qint64 weight = 0, pieces = 0, amount = 0;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const qint64 count = m_model->index(r, CCount).data(kUnits).toLongLong();
        if (m_model->index(r, CPiece).data().toBool())
            pieces += count;
        else
            weight += count;
        amount += m_model->index(r, CSum).data(kUnits).toLongLong();
    }
    amount -= m_bonusPaid;
    ui->le_sum_count->setText(QReportScope::thousandths(weight, 3));
    ui->le_sum_count_sht->setText(QReportScope::thousandths(pieces, 0));
    ui->le_sum_cost->setText(QReportScope::hundredths(amount));
}
