/*
 * Runs the Z report. selectPart builds 13 columns, either per row or summed; load appends the
 * scope's join and conditions, the date or Z-number range and an optional limit. The statement
 * runs through m_query. Each result value is checked and formatted through QReportScope::Figures.
 * The model is filled only when every value converted.
 */
#include "qzreport.h"
#include "ui_qzreport.h"

#include "qmessevent.h"
#include "qsqlrun.h"
#include "qreportscope.h"
#include "qtab.h"
#include "reports/qreportquery.h"

#include <QRegExpValidator>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>

namespace {

const int kColumns = 13;
// Each uppercase X in a pattern passed to joined is replaced by each of these letters in turn,
// giving five terms.
const char *const GROUPS[] = {"A", "B", "V", "G", "D"};

// Columns 1, 2 and 12 say nothing in the totals row.
const int kRowOnly[] = {1, 2, 12};

QString joined(const QString &pattern, const QString &glue)
{
    QStringList parts;
    for (const char *g : GROUPS)
        parts << QString(pattern).replace(QLatin1Char('X'), QLatin1String(g));
    return parts.join(glue);
}

} // namespace

QString QZReport::selectPart(bool totals)
{
    // In totals mode every figure is wrapped in SUM, so the same column list yields a single
    // summed row.
    auto sum = [totals](const QString &e) { return totals ? "SUM(" + e + ")" : e; };
    // Signed, so that a discount above the turnover gives a negative sale.
    const QString oborot = "(" + joined("CAST(z_zvit.Oborot_X AS SIGNED)", "+") + "-CAST(z_zvit.summ_diskount AS SIGNED))";
    // A missing rate counts as 0 in its own group only.
    const QString tax = joined("(z_zvit.Oborot_X*(IFNULL(z_zvit.PDV_X,0)+IFNULL(z_zvit.DOD_X,0))"
                               "/(10000+IFNULL(z_zvit.PDV_X,0)+IFNULL(z_zvit.DOD_X,0)))",
                               "+");
    QStringList cols;
    // The order gives indexes 0 to 12 (id, address, cash desk, sale, cash, non-cash, cheques,
    // discount, discounted cheques, cancelled positions, returns, tax, time). These must stay in
    // step with headers, initialWidths, kColumns and the index lists used in load. In totals mode
    // the text columns become literals, so the row still has 13 values.
    cols << (totals ? "'summ'" : "z_zvit.id_zzvit") << (totals ? "'summ'" : "shops.address")
         << (totals ? "'summ'" : "kassa.advertising_str") << sum(oborot) + " AS oborot" << sum("z_zvit.cash")
         << sum("z_zvit.beznal_1+z_zvit.beznal_2+z_zvit.beznal_3") << sum("z_zvit.count_cheks")
         << sum("z_zvit.summ_diskount") << sum("z_zvit.count_chek_diskount") << sum("z_zvit.count_position_canc")
         << sum(joined("z_zvit.Oborot_X_ret", "+")) << sum(tax) + " AS PDV"
         << (totals ? "'_'" : "z_zvit.data_time");
    return "SELECT " + cols.join(',')
           + " FROM z_zvit LEFT JOIN kassa ON z_zvit.id_kass=kassa.id LEFT JOIN shops ON z_zvit.id_shop=shops.id ";
}

QZReport::QZReport(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QTableReport(db, user, receiver, parent), ui(new Ui::QZReport)
{
    ui->setupUi(this);
    QReportScope::setUpSpan(ui->de_start, ui->de_end, ui->le_start, ui->le_end);
    // Must come before InsertColumns, which writes into the model that setUpTable creates.
    setUpTable(ui->tv_reports);
    InsertColumns();
    m_scope = new QReportScope(m_db, m_user, m_receiver, ui->cb_group, ui->cb_shop, ui->cb_kass,
                               QStringLiteral("QZReport"), this);
    connect(ui->cb_show_id, &QCheckBox::toggled, this, &QZReport::showid);
    connect(ui->pb_load, &QPushButton::clicked, this, &QZReport::load);
    connect(ui->tv_reports, &QAbstractItemView::doubleClicked, this, &QZReport::dclicktable);
}

QZReport::~QZReport()
{
    delete ui;
}

QStringList QZReport::headers()
{
    return {tr("звіт"), tr("магазин"), tr("каса"), tr("продаж"), tr("готівкою"), tr("безготівкою"),
            tr("чеків"), tr("знижка"), tr("чеків зі знижкою"), tr("позицій анульовано"),
            tr("повернення"), tr("податок"), tr("дата час")};
}

QList<int> QZReport::initialWidths() const
{
    const QStringList h = headers();
    const QFontMetrics fm(font());
    auto w = [&fm](const QString &t, int extra) { return fm.horizontalAdvance(t) + extra; };
    // Each width is a sample text measured in the window font plus padding, one per header in the
    // same order; a list shorter than 13 would break setWideColumns.
    return {w(h[0], 30), w("магазин_магазинмагазин", 20), w(h[2], 50), w("999999.99", 10),
            w("9999999.99", 10), w("9999999.99", 15), w("99999", 10), w("99999.99", 10),
            w(h[8], 10), w(h[9], 10), w(h[10], 10), w("99999.99", 10), w("01-01-15/12:12:00", 10)};
}

void QZReport::InsertColumns()
{
    QStringList h = headers();
    QTab::InsertColumns(&h, initialWidths(), m_model, ui->tv_reports);
}

void QZReport::setWideColumns(bool wide)
{
    const QList<int> widths = initialWidths();
    // Width 0 hides the shop, cash desk and date columns in totals mode; the non-totals mode
    // restores their measured widths.
    for (int c : kRowOnly)
        ui->tv_reports->setColumnWidth(c, wide ? widths.at(c) : 0);
}

void QZReport::showid(bool chek)
{
    // Switches the range inputs between dates and Z numbers. load reads the same check box to
    // decide which pair becomes the range condition.
    ui->de_start->setVisible(!chek);
    ui->de_end->setVisible(!chek);
    ui->le_start->setVisible(chek);
    ui->le_end->setVisible(chek);
}

void QZReport::GroupChanged()
{
    m_scope->GroupChanged();
}

void QZReport::ShopChanged()
{
    m_scope->ShopChanged();
}

void QZReport::load()
{
    // A refused filter leaves no earlier run to fill the list under it.
    m_query->stop();
    const bool totals = ui->cb_summ->isChecked();
    QString range;
    // When the range is refused, nothing runs, and the stop above has already ended any earlier
    // run.
    if (!QReportScope::range(ui->cb_show_id->isChecked(), QStringLiteral("z_zvit.id_zzvit"), ui->le_start->text(),
                             ui->le_end->text(), QStringLiteral("z_zvit.data_time"), ui->de_start->date(),
                             ui->de_end->date(), m_receiver, &range))
        return;
    QString limit;
    if (ui->cb_limit->isChecked()) {
        qulonglong rows = 0;
        // A limit that does not parse stops the load the same way as a refused range.
        if (!QReportScope::number(ui->le_limit->text(), tr("Ліміт"), m_receiver, &rows))
            return;
        limit = " LIMIT " + QString::number(rows);
    }
    // Set before the query starts, so the column widths follow the mode this run uses.
    setWideColumns(!totals);

    const QReportScope::Sql scope = m_scope->condition(QStringLiteral("z_zvit"), true);
    // Parts are appended in this order: select, the scope's join, its where, the range, then the
    // limit.
    const QString statement = selectPart(totals) + scope.join + scope.where + range + limit;
    m_query->start({{statement, scope.values}}, [this, statement](const QReportQuery::Result &r) {
        // A failed run shows no rows: none of an earlier filter either.
        m_model->removeRows(0, m_model->rowCount());
        if (!r.ok()) {
            ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, statement, r.error));
            return;
        }
        // Indexes into the select list: money columns go through hundredths, counts become plain
        // integers.
        const int money[] = {3, 4, 5, 7, 10, 11};
        const int counts[] = {6, 8, 9};
        QReportScope::Figures figure;
        QVector<QStringList> rows;
        for (const QVariantList &v : r.tables.at(0)) {
            QStringList cells;
            for (int c = 0; c < kColumns; ++c)
                cells << v.at(c).toString();
            for (int c : money)
                cells[c] = QReportScope::hundredths(figure(v.at(c)));
            for (int c : counts)
                cells[c] = QString::number(figure(v.at(c)));
            // In totals mode this value is '_', which converts to an invalid date-time and so an
            // empty cell.
            cells[12] = v.at(12).toDateTime().toString(QStringLiteral("dd-MM-yy hh:mm:ss"));
            rows << cells;
        }
        // Any value that failed to convert discards the whole result, and the list stays empty
        // after the removal above.
        if (figure.failed()) {
            ZUV_POST(m_receiver, MSG_CRITICAL, figure.message());
            return;
        }
        // Sorting would move rows under the fill.
        const bool sorting = ui->tv_reports->isSortingEnabled();
        ui->tv_reports->setSortingEnabled(false);
        m_model->setRowCount(rows.size());
        for (int row = 0; row < rows.size(); ++row)
            for (int c = 0; c < kColumns; ++c)
                m_model->setData(m_model->index(row, c), rows.at(row).at(c));
        // The previous sorting setting is restored only after every cell is set.
        ui->tv_reports->setSortingEnabled(sorting);
    });
}

void QZReport::dclicktable(QModelIndex)
{
}

