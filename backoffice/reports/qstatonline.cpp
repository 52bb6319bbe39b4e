/*
 * Shows, for the shop picked in a group-filtered combo, when each of its cash desks went on-line
 * or off-line, from the first date edit onward. A change of group re-reads the shop list and then
 * calls ChangeShop. A change of shop clears the columns and sets m_columnsDue, so the next load
 * reads the cash desks before the intervals. A change of date only reads the intervals again. The
 * query result is turned into Interval values, sweep turns those into rows, and the cells are
 * coloured by state.
 */
#include "qstatonline.h"

#include "qmessevent.h"
#include "qsqlrun.h"
#include "reports/qreportquery.h"

#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QVBoxLayout>

namespace {

// Background colours for on-line (state 1) and off-line (state 0) cells; a state of -1 leaves the
// cell uncoloured.
const QColor GREEN(0, 255, 0);
const QColor RED(255, 0, 0);

} // namespace

QStatOnLine::QStatOnLine(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                         QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout), m_query(new QReportQuery(db, this))
{
    layFilter = new QHBoxLayout;
    cbGroup = new QComboBox(this);
    cbShop = new QComboBox(this);
    cbShop->setEditable(true);
    modelShop = new QSqlQueryModel(this);
    cbShop->setModel(modelShop);
    cbShop->setModelColumn(0);
    cbShop->completer()->setFilterMode(Qt::MatchContains);
    cbShop->completer()->setCompletionMode(QCompleter::PopupCompletion);
    deFrom = new QDateEdit(this);
    deTo = new QDateEdit(this);
    for (QDateEdit *d : {deFrom, deTo}) {
        d->setCalendarPopup(true);
        d->setDate(QDate::currentDate());
    }
    layFilter->addWidget(cbGroup);
    layFilter->addWidget(cbShop);
    layFilter->addWidget(deFrom);
    layFilter->addWidget(deTo);
    // Inserted at position 0, so the filter row sits above whatever the base class already put in
    // the vertical layout.
    static_cast<QVBoxLayout *>(m_layout)->insertLayout(0, layFilter);

    // Item 0 carries 0 and means every group the user may see; ChangeGroup tests the index, not
    // this value.
    cbGroup->addItem(tr("Група"), 0u);
    QTab::GetLstGroupShopFromPermis(m_db, m_user, m_receiver, false, cbGroup);

    connect(cbGroup, qOverload<int>(&QComboBox::currentIndexChanged), this, &QStatOnLine::ChangeGroup);
    // Run once by hand so the shop list and the first table are filled without waiting for a user
    // change. The date signals are connected after this, so the setDate calls above never trigger
    // a load.
    ChangeGroup(0);
    connect(deTo, &QDateEdit::dateChanged, this, &QStatOnLine::DateChang);
    connect(deFrom, &QDateEdit::dateChanged, this, &QStatOnLine::DateChang);
}

QStatOnLine::~QStatOnLine() = default;

QVariant QStatOnLine::currentShop() const
{
    // The visible text is model column 0 (address and name); the shop id is column 1. An empty
    // list or no current item gives an invalid QVariant, which load treats as "no shop".
    const int row = cbShop->currentIndex();
    if (row < 0 || row >= modelShop->rowCount())
        return QVariant();
    return modelShop->index(row, 1).data();
}

void QStatOnLine::ChangeGroup(int)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QStatOnLine::ChangeGroup(int)");
    // Kept disconnected while the model is cleared, re-queried and reset to row 0, so none of
    // those steps starts a load. Reconnecting below without this disconnect would also stack a
    // second connection on every group change.
    disconnect(cbShop, qOverload<int>(&QComboBox::currentIndexChanged), this, &QStatOnLine::ChangeShop);
    modelShop->clear();
    QSqlQuery q(m_db ? *m_db : QSqlDatabase());
    QString statement = QStringLiteral("SELECT CONCAT(address,\" \", name),id FROM shops WHERE ");
    QVariantList binds;
    if (cbGroup->currentIndex() > 0) {
        statement += QStringLiteral("group_shop=? AND block=0");
        binds << cbGroup->currentData().toUInt();
    } else {
        // With no group chosen, the condition comes from the user's permitted groups, so only
        // their shops are listed.
        statement += GetStrLstGroupFromPermis(m_user, QStringLiteral("group_shop"), false) + " AND block=0";
    }
    if (SqlRun::run(q, statement, binds, m_receiver))
        modelShop->setQuery(q);
    cbShop->setCurrentIndex(0);
    connect(cbShop, qOverload<int>(&QComboBox::currentIndexChanged), this, &QStatOnLine::ChangeShop);
    // Called directly because the currentIndexChanged signals raised during the reset were not
    // connected.
    ChangeShop(0);
}

void QStatOnLine::ChangeShop(int)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QStatOnLine::ChangeShop(int)");
    lstKass.clear();
    m_model->clear();
    m_columns.clear();
    // Marks the cash desks as still to be read, so the next load queries them first.
    m_columnsDue = true;
    load();
}

void QStatOnLine::DateChang(QDate)
{
    // The argument is ignored; only the intervals are re-read, and the columns of the current shop
    // are kept.
    LoadData(0);
}

QList<QStatOnLine::Row> QStatOnLine::sweep(const QList<Interval> &intervals, int columns, const QDate &day)
{
    QList<Row> rows;
    const QDateTime midnight(day, QTime(0, 0));
    // Per column the intervals started so far; an ended one is dropped when
    // it reaches the top, since the moments only grow.
    QVector<QVector<int>> started(columns);
    // Example with 3 columns and midnight before both starts: interval 0 in column 1 is on-line
    // from 08:00 to 09:00, and interval 1 in column 2 is off-line from 08:30 with no end. The
    // 08:00 group gives the states [-1,1,-1]. The 08:30 group keeps interval 0 (09:00 is not
    // before 08:30) and adds interval 1, giving [-1,1,0].
    const int n = intervals.size();
    int i = 0;
    while (i < n) {
        const QDateTime t = intervals.at(i).start;
        int j = i;
        // Every interval sharing the start time t is recorded before the row is built, so all of
        // them count for that single row.
        for (; j < n && intervals.at(j).start == t; ++j) {
            const int c = intervals.at(j).column;
            if (c >= 0 && c < columns)
                started[c].push_back(j);
        }
        // Intervals starting at or before midnight of day produce no row of their own, but they
        // stay on their column's stack and can colour later rows.
        if (t > midnight) {
            Row row{t, QVector<int>(columns, -1)};
            const Interval &own = intervals.at(i);
            if (own.column >= 0 && own.column < columns)
                row.state[own.column] = own.online ? 1 : 0;
            for (int c = 0; c < columns; ++c) {
                QVector<int> &s = started[c];
                // Only ended intervals sitting on top are popped. An invalid end means the
                // interval is still current, so it is never popped.
                while (!s.isEmpty() && intervals.at(s.last()).end.isValid() && intervals.at(s.last()).end < t)
                    s.removeLast();
                if (!s.isEmpty())
                    row.state[c] = intervals.at(s.last()).online ? 1 : 0;
            }
            rows << row;
        }
        // Jumps past the whole group of equal start times, so each distinct moment gives at most
        // one row.
        i = j;
    }
    return rows;
}

void QStatOnLine::LoadData(uint)
{
    load();
}

void QStatOnLine::load()
{
    const QVariant shop = currentShop();
    // No shop to choose: an empty table and no query.
    if (!shop.isValid()) {
        m_query->stop();
        return;
    }
    const QString from = deFrom->date().toString(QStringLiteral("yyyyMMdd"));
    // Digits are not QDate format letters, so 235959 is kept literally after the date, pushing the
    // upper bound to the last second of the day.
    const QString to = deTo->date().toString(QStringLiteral("yyyyMMdd235959"));
    QVector<SqlStatement> statements;
    if (m_columnsDue)
        statements << SqlStatement{QStringLiteral("SELECT kassa.advertising_str,onoffline.id_kass FROM onoffline LEFT "
                                                  "JOIN kassa ON kassa.id=onoffline.id_kass WHERE kassa.block=0 AND "
                                                  "onoffline.id_kass IS NOT NULL  AND onoffline.id_shop=? GROUP BY "
                                                  "onoffline.id_kass"),
                                   {shop.toUInt()}};
    statements << SqlStatement{
        QStringLiteral("SELECT id_kass,onoff,dt_start,dt_end FROM onoffline WHERE id_shop=? AND ((onoffline.dt_start>=? "
                       "AND onoffline.dt_start<=? ) OR (onoffline.dt_end IS NULL AND onoffline.dt_start>=?))  OR "
                       "((onoffline.dt_end IS NULL OR onoffline.dt_end>=?) AND id_shop=?) ORDER BY "
                       "onoffline.dt_start,id_kass"),
        {shop.toUInt(), from, to, from, from, shop.toUInt()}};
    // Captured at start time, so a date edited while the query runs does not change the midnight
    // used for this result.
    const QDate day = deFrom->date();
    m_query->start(statements, [this, statements, day](const QReportQuery::Result &r) {
        int next = 0;
        if (m_columnsDue) {
            // The columns, then the rows: a failure of either is told and
            // the other part still shown (columns failed: none).
            m_columnsDue = false;
            // A failed value of 0 names the cash desk statement; the error is posted and no
            // columns are added.
            if (r.failed == 0) {
                ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(statements.at(0).text, r.error));
            } else {
                m_columns << tr("__ Дата та час __");
                // Id 0 sits at column 0, the date-and-time column, so intervals with no cash desk
                // land there.
                lstKass << 0;
                for (const QVariantList &v : r.tables.at(0)) {
                    m_columns << v.at(0).toString();
                    lstKass << v.at(1).toInt();
                }
                InsertColumns(&m_columns, m_widths);
            }
            // The intervals are the second result table whenever the cash desks were read in the
            // same run.
            next = 1;
        }
        if (!r.ok()) {
            // Only a failure of the intervals statement is posted here; a failure of the cash desk
            // statement was already posted above.
            if (r.failed == next)
                ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(statements.at(next).text, r.error));
            return;
        }
        QHash<int, int> columnOf;
        for (int c = 0; c < lstKass.size(); ++c)
            columnOf.insert(lstKass.at(c), c);
        QList<Interval> intervals;
        for (const QVariantList &v : r.tables.at(next)) {
            // The gateway (no cash desk) is column 0.
            const int kass = v.at(0).isNull() ? 0 : v.at(0).toInt();
            // A cash desk that has no column in lstKass maps to -1, and sweep ignores it.
            intervals << Interval{columnOf.value(kass, -1), v.at(1).toBool(), v.at(2).toDateTime(),
                                  v.at(3).isNull() ? QDateTime() : v.at(3).toDateTime()};
        }
        const QList<Row> rows = sweep(intervals, m_model->columnCount(), day);
        // The old rows are removed before the row count is set, so no colour from an earlier shop
        // or date survives.
        m_model->removeRows(0, m_model->rowCount());
        m_model->setRowCount(rows.size());
        for (int row = 0; row < rows.size(); ++row) {
            const Row &at = rows.at(row);
            m_model->setData(m_model->index(row, 0), at.moment.toString(QStringLiteral("dd-MM-yyyy HH:mm:ss")),
                             Qt::EditRole);
            // Column 0 holds the moment text and can still take the gateway's colour as its
            // background.
            for (int c = 0; c < at.state.size(); ++c)
                if (at.state.at(c) >= 0)
                    m_model->setData(m_model->index(row, c), at.state.at(c) ? GREEN : RED, Qt::BackgroundRole);
        }
    });
}
