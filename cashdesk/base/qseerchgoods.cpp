/*
 * A popup that searches goods as the cashier types, backed by a table model read in parts. With
 * empty text the model loads a few rows at once; with text it takes the highest goods id as its
 * end and readMore() scans ids in consecutive windows, each a query with the bound LIKE pattern,
 * until a page of rows or a time budget is reached. Views continue through canFetchMore() and
 * fetchMore() from m_last up to m_end, state shared by search(), readMore() and fetchMore(). The
 * dialog filters key presses on its three widgets and turns them into edits of the text, moving to
 * the next row, choosing a row or closing.
 */
#include "qseerchgoods.h"
#include "ui_qseerchgoods.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>

#include "goodsprice.h"
#include "qlogger.h"
#include "qqestion.h"
#include "qsqlrun.h"
#include "sale/keys.h"
#include "fixedpoint.h"

namespace {

// Select list for both searches; the price expression is column 3, as appendRow() reads it.
QString rowColumns()
{
    return QStringLiteral("SELECT fgoods.id,fdk_shc.shtrihcod,fgoods.name,") + goodsPriceOfDaySql()
           + QStringLiteral(" AS prc FROM fgoods LEFT JOIN fdk_shc ON fgoods.id=fdk_shc.id_goods");
}

// A window should take about this long; it starts small and adapts.
constexpr qint64 kWindowNs = 4000000;
// Ids in the first window of each new search.
constexpr qulonglong kFirstWindow = 512;

} // namespace

QFoundGoods::QFoundGoods(const QSqlDatabase &db, const unsigned int &priority, QObject *parent)
    : QAbstractTableModel(parent), m_db(db), m_priority(priority)
{
}

// The previous pattern and window state are saved so a failed search leaves the model as it was;
// the rows are only replaced after success.
bool QFoundGoods::search(const QString &text)
{
    m_error.clear();
    QVector<Row> rows;
    const QString pattern = m_pattern;
    const qulonglong last = m_last, end = m_end, window = m_window;
    // Empty text lists at most nine goods and clears the pattern, so canFetchMore() becomes false.
    if (text.isEmpty()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!SqlRun::exec(q, rowColumns() + QStringLiteral(" LIMIT 9"), {m_priority}))
            return failedOn(q);
        while (q.next())
            if (!appendRow(q, rows))
                return false;
        m_pattern.clear();
        m_last = m_end = 0;
    } else {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("SELECT MAX(id) FROM fgoods")))
            return failedOn(q);
        // The typed text is bound, never part of the statement; "%" and "_"
        // still act as wildcards, as the cashier expects of a search.
        m_pattern = QLatin1Char('%') + text + QLatin1Char('%');
        m_last = 0;
        // An empty table gives 0, so no window is read.
        m_end = q.next() ? q.value(0).toULongLong() : 0;
        m_window = kFirstWindow;
        if (!readMore(rows)) {
            m_pattern = pattern;
            m_last = last;
            m_end = end;
            m_window = window;
            return false;
        }
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
    return true;
}

// An unreadable price fails the whole search with a message naming the goods id and the raw value.
bool QFoundGoods::appendRow(const QSqlQuery &q, QVector<Row> &rows)
{
    qint64 price = 0;
    if (!Fixed::serverUnits(q.value(3), 0, Fixed::Extra::Refuse, &price)) {
        m_error = tr("Ціну товару %1 не вдалося прочитати: \"%2\".").arg(q.value(0).toString(), q.value(3).toString());
        return false;
    }
    rows.append({q.value(0).toUInt(), q.value(1).toString(), q.value(2).toString(), price});
    return true;
}

// Always false, so callers can return its result directly.
bool QFoundGoods::failedOn(const QSqlQuery &q)
{
    m_error = SqlRun::errorText(SqlRun::Form::TitledBox, q.lastQuery(), q.lastError());
    return false;
}

// Appends to rows. m_last advances only after a window has been read whole, so a failing window is
// read again from its start.
bool QFoundGoods::readMore(QVector<Row> &rows)
{
    // Rows of goods in one window of ids that match by the goods' id or
    // name (each of its barcodes) or by their own barcode.
    // Prepared once and run for every window, with the pattern bound in
    // three places by name: direct, not through SqlRun.
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(rowColumns()
                   + QStringLiteral(" WHERE fgoods.id>:from AND fgoods.id<=:to AND (fgoods.id LIKE :seerch OR "
                                    "fgoods.name LIKE :seerch OR fdk_shc.shtrihcod LIKE :seerch)"
                                    " ORDER BY fgoods.id,fdk_shc.shtrihcod")))
        return failedOn(q);
    QElapsedTimer all;
    all.start();
    qint64 lastNs = 0;
    while (m_last < m_end && rows.size() < kPage) {
        // Once a window would overrun the budget, the rest waits for the next fetch.
        if (all.nsecsElapsed() + lastNs > qint64(kBudgetMs) * 1000000)
            break;
        // The window is cut at m_end without overflowing: m_last 1000, window 512, end 1200 gives
        // to 1200.
        const qulonglong to = m_end - m_last > m_window ? m_last + m_window : m_end;
        QElapsedTimer one;
        one.start();
        // from is exclusive and to inclusive, so consecutive windows neither overlap nor leave
        // gaps.
        q.bindValue(QStringLiteral(":from"), m_last);
        q.bindValue(QStringLiteral(":to"), to);
        q.bindValue(QStringLiteral(":seerch"), m_pattern);
        q.bindValue(QStringLiteral(":priority"), m_priority);
        if (!q.exec())
            return failedOn(q);
        while (q.next())
            if (!appendRow(q, rows))
                return false;
        m_last = to;
        lastNs = one.nsecsElapsed();
        // Steers the window toward the target time: 512 ids taking 8 ms scale by 0.5 to 256; 0.5
        // ms would scale by 8, clamped to 4, giving 2048. It never drops below 64.
        const double scale = std::clamp(double(kWindowNs) / double(std::max<qint64>(lastNs, 1)), 0.25, 4.0);
        m_window = std::max<qulonglong>(64, qulonglong(double(m_window) * scale));
    }
    return true;
}

int QFoundGoods::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int QFoundGoods::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant QFoundGoods::data(const QModelIndex &index, int role) const
{
    // Only display and edit roles carry data.
    if (!index.isValid() || index.row() >= m_rows.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    const Row &r = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        return r.id;
    case 1:
        return r.barcode;
    case 2:
        return r.name;
    case 3:
        return Fixed::money(r.price);
    }
    return QVariant();
}

QVariant QFoundGoods::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Anything but the four horizontal titles is left to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case 0:
        return QSeerchGoods::tr("Код");
    case 1:
        return QSeerchGoods::tr("Штрих код");
    case 2:
        return QSeerchGoods::tr("Назва");
    default:
        return QSeerchGoods::tr("Ціна");
    }
}

bool QFoundGoods::canFetchMore(const QModelIndex &parent) const
{
    // Only a text search with ids still unread can fetch more.
    return !parent.isValid() && !m_pattern.isEmpty() && m_last < m_end;
}

void QFoundGoods::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    QVector<Row> rows;
    if (!readMore(rows)) {
        m_end = m_last; // no endless retries of a failing statement
        emit failed(m_error);
        return;
    }
    if (!rows.isEmpty()) {
        // New rows go at the end of the list.
        beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + rows.size() - 1);
        m_rows += rows;
        endInsertRows();
    } else if (canFetchMore(parent)) {
        // Nothing in this part of the catalogue: read on between events,
        // since a list without new rows asks for no more.
        QTimer::singleShot(0, this, [this] { fetchMore(QModelIndex()); });
    }
}

QSeerchGoods::QSeerchGoods(QLogger *log, QString text, const QSqlDatabase &db, const unsigned int &priority,
                           QWidget *parent)
    : QTillDialog(parent, Qt::Popup), ui(new Ui::QSeerchGoods), m_log(log), m_db(db), m_priority(priority)
{
    ui->setupUi(this);
    setWindowTitle(tr("Пошук товару"));
    // The model is parented to the table view.
    m_model = new QFoundGoods(db, priority, ui->tv_goods);
    ui->tv_goods->setModel(m_model);
    // Rows that come after the first search select the first one, as it does.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!ui->tv_goods->currentIndex().isValid())
            ui->tv_goods->selectRow(0);
    });
    // Queued, so the error box opens after fetchMore() has returned to the view.
    connect(m_model, &QFoundGoods::failed, this, &QSeerchGoods::queryFailed, Qt::QueuedConnection);
    const QFontMetrics fm(ui->tv_goods->font());
    ui->tv_goods->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("000000000")) + 5);
    ui->tv_goods->setColumnWidth(1, fm.horizontalAdvance(QStringLiteral("0000000000000")) + 10);
    ui->tv_goods->setColumnWidth(3, fm.horizontalAdvance(QStringLiteral("000000,00")) + 5);
    connect(ui->le_seerch, &QLineEdit::textChanged, this, &QSeerchGoods::change);
    connect(ui->pb_close, &QPushButton::clicked, this, &QSeerchGoods::exit);
    {
        // Blocked so setText() does not search; change() below runs once for both cases.
        const QSignalBlocker quiet(ui->le_seerch);
        // A single space counts as no text.
        if (text != QLatin1String(" "))
            ui->le_seerch->setText(text);
    }
    change(ui->le_seerch->text());
    // Every key press on these widgets goes through eventFilter() to typeKey().
    for (QWidget *w : {static_cast<QWidget *>(ui->le_seerch), static_cast<QWidget *>(ui->tv_goods),
                       static_cast<QWidget *>(ui->pb_close)})
        w->installEventFilter(this);
    // Result 0 means nothing was chosen.
    setResult(0);
}

QSeerchGoods::~QSeerchGoods()
{
    m_model->deleteLater();
    delete ui;
}

int QSeerchGoods::exec()
{
    ui->le_seerch->setFocus();
    return QDialog::exec();
}

void QSeerchGoods::change(QString str)
{
    // A failed search shows its error and keeps the rows already shown.
    if (!m_model->search(str)) {
        queryFailed(m_model->error());
        return;
    }
    if (m_model->rowCount() > 0)
        ui->tv_goods->selectRow(0);
    else if (m_model->canFetchMore(QModelIndex()))
        QTimer::singleShot(0, m_model, [m = m_model] { m->fetchMore(QModelIndex()); });
}

void QSeerchGoods::queryFailed(const QString &error)
{
    ZUV_LOG(m_log, QLogger::LOG_CRITICAL, tr("Помилка запиту") + error);
    QQestion::question(this, tr("Помилка запиту"), error, true);
}

void QSeerchGoods::exit()
{
    finish(result());
}

void QSeerchGoods::retval()
{
    const QModelIndex cur = ui->tv_goods->currentIndex();
    int id = 0;
    // The chosen id comes from column 0 of the current row; with no row it stays 0.
    if (m_model->rowCount() > 0 && cur.isValid())
        id = m_model->index(cur.row(), 0).data().toInt();
    setResult(id);
    exit();
}

void QSeerchGoods::nextSelect()
{
    const QModelIndex cur0 = ui->tv_goods->currentIndex();
    // On the last row, more rows are read first so that the step below can move into them.
    if (cur0.isValid() && cur0.row() == m_model->rowCount() - 1 && m_model->canFetchMore(QModelIndex()))
        m_model->fetchMore(QModelIndex());
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    const QModelIndex cur = ui->tv_goods->currentIndex();
    // After the last row the selection wraps to the first.
    ui->tv_goods->selectRow(cur.isValid() && cur.row() < rows - 1 ? cur.row() + 1 : 0);
}

bool QSeerchGoods::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, e);
    typeKey(static_cast<QKeyEvent *>(e));
    // Every key press is consumed, so the widgets never handle keys themselves.
    return true;
}

void QSeerchGoods::typeKey(const QKeyEvent *k)
{
    // Backspace closes with nothing chosen rather than deleting a character; Delete clears the
    // whole text.
    if (k->key() == Qt::Key_Backspace) {
        setResult(0);
        exit();
    } else if (TillKeys::isDelete(k)) {
        ui->le_seerch->clear();
    } else if (TillKeys::isEnter(k)) {
        retval();
    } else if (k->key() == Qt::Key_Plus) {
        nextSelect();
    } else if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Asterisk || k->key() == Qt::Key_Period
               || k->key() == Qt::Key_Comma || k->key() == Qt::Key_QuoteLeft) {
        // nothing
    } else if (!k->text().isEmpty()) {
        // Appending fires textChanged, which searches again through change().
        ui->le_seerch->setText(ui->le_seerch->text() + k->text());
    }
}

void QSeerchGoods::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // The name column takes the width the other three leave, less 15 pixels.
    ui->tv_goods->setColumnWidth(2, ui->tv_goods->width() - ui->tv_goods->columnWidth(0)
                                        - ui->tv_goods->columnWidth(1) - ui->tv_goods->columnWidth(3) - 15);
}
