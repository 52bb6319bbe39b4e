/*
 * Records goods received from a chosen supplier as one admission document in the local journal.
 * The supplier kind combo fills the group combo, which fills the supplier combo. The search box
 * fills the left table from the local catalogue, with stock and prices from hashes that exec reads
 * once from the global database. A double-click or Enter copies a row into the admission table,
 * where the delegate edits quantities and price. changAdmGoods mirrors the accepted quantity into
 * the invoice column and calccount keeps the totals. admission() inserts a record per row under
 * the next document number and clears the table only when the insert succeeds.
 */
#include "qadmission.h"

#include <QDateTime>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>

#include "base/pendingchek.h"
#include "base/qsyncbase.h"
#include "journaltables.h"
#include "qsqlrun.h"
#include "qloadeduser.h"
#include "qperioddialog.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qsetting.h"
#include "fixedpoint.h"
#include "fixedspin.h"
#include "ui_qadmission.h"

namespace {

// The hidden type column holds the piece flag. True means whole pieces, which get an integer
// editor and are counted separately in the totals.
bool isPiece(const QModelIndex &index)
{
    return index.sibling(index.row(), QAdmission::C_TYPE).data().toBool();
}

// Price boxes hold kopecks, weight boxes thousandths.
int scaleOf(const QModelIndex &index)
{
    return index.column() == QAdmission::C_PRICE ? 2 : 3;
}

// Measures the sample text in the view's font and adds a 25-pixel margin for padding and the sort
// arrow.
int sampleWidth(QWidget *view, const char *sample)
{
    return view->fontMetrics().horizontalAdvance(QLatin1String(sample)) + 25;
}

} // namespace

// Any row's price cell gets a money box. Accepted and invoice cells get a whole-number box for
// pieces or a 3-decimal box for weight. Every other column returns no editor, so those cells stay
// read-only even when openEditor asks to edit them.
QWidget *QAdmissionDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                          const QModelIndex &index) const
{
    if (index.column() == QAdmission::C_PRICE) {
        auto *sp = new QDoubleSpinBox(parent);
        sp->setDecimals(2);
        sp->setRange(0, 999999.99);
        return sp;
    }
    if (index.column() != QAdmission::C_ACCEPTED && index.column() != QAdmission::C_INVOICE)
        return nullptr;
    if (isPiece(index)) {
        auto *sp = new QSpinBox(parent);
        sp->setRange(1, 99999);
        return sp;
    }
    auto *sp = new QDoubleSpinBox(parent);
    sp->setDecimals(3);
    sp->setRange(0.001, 999999.999);
    return sp;
}

void QAdmissionDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    const QVariant v = index.data(Qt::EditRole);
    // The double box gets the cell text rounded to its column's scale, and the integer box takes
    // the cell as an int.
    if (auto *d = qobject_cast<QDoubleSpinBox *>(editor))
        Fixed::setSpin(d, Fixed::rounded(v.toString(), scaleOf(index)), scaleOf(index));
    else if (auto *i = qobject_cast<QSpinBox *>(editor))
        i->setValue(v.toInt());
}

void QAdmissionDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    QVariant value;
    if (auto *d = qobject_cast<QDoubleSpinBox *>(editor))
        value = Fixed::text(Fixed::spinUnits(d, scaleOf(index)), scaleOf(index));
    else if (auto *i = qobject_cast<QSpinBox *>(editor))
        value = i->value();
    // The model is written only when the text changed. The signal still fires after every commit,
    // so changAdmGoods and calccount run even when nothing changed.
    if (value.isValid() && value.toString() != index.data(Qt::EditRole).toString())
        model->setData(index, value, Qt::EditRole);
    emit changmodel(index);
}

QAdmission::QAdmission(QLogger *log, const QSqlDatabase &db, qsetting *settings, QLoadedUser *user,
                       QWidget *receiver, QWidget *parent)
    : QDialog(parent), ServiceSession(log, db, settings, user, receiver), ui(new Ui::QAdmission)
{
    ui->setupUi(this);
    setWindowTitle(tr("Прийом товару."));
    delegate = new QAdmissionDelegate(ui->tv_admiss_goods);
    goods = new QStandardItemModel(ui->tv_lst_goods);
    admiss = new QStandardItemModel(ui->tv_admiss_goods);
    ui->tv_lst_goods->setModel(goods);
    ui->tv_admiss_goods->setModel(admiss);
    ui->tv_admiss_goods->setItemDelegate(delegate);
    // Neither view has edit triggers. Cells are edited only through openEditor, whose explicit
    // edit call ignores the triggers.
    for (QTableView *v : {ui->tv_lst_goods, ui->tv_admiss_goods}) {
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setSortingEnabled(true);
    }
    // The list table has seven columns, up to C_STOCK. The admission table adds the accepted and
    // invoice columns.
    goods->setHorizontalHeaderLabels({"id", "  штрихкод  ", "        назва        ", tr("rules"), tr("type"),
                                      "вхідна ціна", tr("  залишок  ")});
    admiss->setHorizontalHeaderLabels({"id", "  штрихкод  ", "        назва        ", tr("rules"), tr("type"),
                                       "вхіхна ціна", tr("  залишок  "), tr("  прийнято  "), tr("за док.")});
    const struct {
        int col;
        const char *sample;
    } widths[] = {{C_ID, "00000"}, {C_BARCODE, "0000000000000"}, {C_PRICE, "0000,00"}, {C_STOCK, "00000,000"},
                  {C_ACCEPTED, "00000,000"}, {C_INVOICE, "00000,000"}};
    for (const auto &w : widths) {
        // The list table has no columns past C_STOCK, so the accepted and invoice widths apply
        // only to the admission table.
        if (w.col <= C_STOCK)
            ui->tv_lst_goods->setColumnWidth(w.col, sampleWidth(ui->tv_lst_goods, w.sample));
        ui->tv_admiss_goods->setColumnWidth(w.col, sampleWidth(ui->tv_admiss_goods, w.sample));
    }
    // The rules and type columns are hidden but kept, because the editors and totals read the
    // piece flag from the type column.
    for (QTableView *v : {ui->tv_lst_goods, ui->tv_admiss_goods}) {
        v->setColumnHidden(C_RULES, true);
        v->setColumnHidden(C_TYPE, true);
    }
    ui->pb_invoice->hide();
    ui->lv_invoice->hide();
    // The data values 0 and 1 are what kindCondition reads to choose warehouses or shops.
    ui->cb_shopsyllable->addItem(tr("Склад"), 0);
    ui->cb_shopsyllable->addItem(tr("Магазин"), 1);
    ui->cb_shopsyllable->setCurrentIndex(0);

    connect(ui->pb_close, &QPushButton::clicked, this, &QAdmission::closeadmission);
    connect(ui->pb_admission, &QPushButton::clicked, this, &QAdmission::admission);
    connect(ui->pb_del_position, &QPushButton::clicked, this, &QAdmission::delrowinvoice);
    connect(ui->le_seerch, &QLineEdit::textChanged, this, &QAdmission::seerch);
    connect(ui->cb_shopsyllable, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QAdmission::changShopSyllable);
    connect(ui->cb_group, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QAdmission::changGroup);
    connect(ui->tv_lst_goods, &QTableView::doubleClicked, this, &QAdmission::dblClickLstGoods);
    connect(ui->tv_admiss_goods, &QTableView::doubleClicked, this, &QAdmission::dblClickAdmisGoods);
    connect(delegate, &QAdmissionDelegate::changmodel, this, &QAdmission::changAdmGoods);
    ui->tv_admiss_goods->installEventFilter(this);
    ui->tv_admiss_goods->viewport()->installEventFilter(this);
    ui->le_seerch->installEventFilter(this);
    // The index is set before the signal is connected, so this direct call fills the group and
    // supplier lists for the first time.
    changShopSyllable(0);
}

QAdmission::~QAdmission()
{
    delete ui;
}

// The returned text is appended right after the count_day_cycle column name in both supplier
// queries.
QString QAdmission::kindCondition() const
{
    // Warehouses have no period cycle; offices never supply goods.
    return ui->cb_shopsyllable->currentData().toInt() == 0 ? QStringLiteral("=0") : QStringLiteral(">0");
}

void QAdmission::changShopSyllable(int)
{
    // Disconnected so that clearing and refilling the group list does not call changGroup for each
    // intermediate index. It is then called once after reconnecting.
    disconnect(ui->cb_group, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QAdmission::changGroup);
    ui->cb_group->clear();
    QSqlQuery q(db);
    if (SqlRun::exec(q,
                     "SELECT fgroup_shop.name,fgroup_shop.id FROM lst_shops_transmit LEFT JOIN fshops ON "
                     "lst_shops_transmit.id_shop=fshops.id LEFT JOIN fgroup_shop ON fgroup_shop.id=fshops.group_shop "
                     "WHERE lst_shops_transmit.id_g_prem=? AND fshops.count_day_cycle"
                         + kindCondition() + " GROUP BY fgroup_shop.id",
                     {user->idGPrem}))
        while (q.next())
            ui->cb_group->addItem(q.value(0).toString(), q.value(1).toUInt());
    connect(ui->cb_group, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &QAdmission::changGroup);
    changGroup(0);
}

void QAdmission::changGroup(int)
{
    ui->cb_object->clear();
    QSqlQuery q(db);
    if (!SqlRun::exec(q,
                      "SELECT fshops.address,fshops.id FROM lst_shops_transmit LEFT JOIN fshops ON "
                      "lst_shops_transmit.id_shop=fshops.id WHERE lst_shops_transmit.id_g_prem=? AND "
                      "fshops.count_day_cycle"
                          + kindCondition() + " AND fshops.group_shop=?",
                      {user->idGPrem, ui->cb_group->currentData().toUInt()}))
        return;
    // The leading empty entry with id 0 means no supplier is chosen at first, and admission()
    // refuses while its text is empty. A failed query leaves the list empty, which refuses too.
    ui->cb_object->addItem(QString(), 0u);
    while (q.next())
        ui->cb_object->addItem(q.value(0).toString(), q.value(1).toUInt());
}

// Runs on the global database and keeps the first value seen for each id. The shop-only price pass
// therefore wins over the chain-wide pass that follows.
bool QAdmission::readLookup(const QString &sql, const QVariantList &binds, QHash<unsigned int, int> *out)
{
    QSqlQuery q(global);
    if (!SqlRun::run(q, sql, binds, receiver, log))
        return false;
    while (q.next()) {
        const unsigned int id = q.value(0).toUInt();
        if (!out->contains(id))
            out->insert(id, q.value(1).toInt());
    }
    return true;
}

int QAdmission::exec(QString namecon)
{
    // A negative result shows no dialog and returns 0. Otherwise it is the open shift number
    // stamped on every admission record.
    const int open = QSyncBase::isZOpen(log, settings, receiver);
    if (open < 0)
        return 0;
    shift = unsigned(open);
    // If the global connection fails, both hashes stay empty, so every stock and price reads as 0
    // and the stock column is hidden.
    if (QSyncBase::connectGlobalBD(log, global, namecon, settings, receiver)) {
        QString shop, group;
        QSyncBase::getIdShopGroup(log, db, shop, group, QString::number(settings->idkass()), receiver);
        readLookup(QStringLiteral("SELECT id_goods, count_showroom+count_syllable FROM goods_shop WHERE "
                                  "(count_showroom>0 OR count_syllable>0) AND id_shop=?"),
                   {shop}, &stock);
        // The newest admission price of each goods item into this shop, then,
        // for goods this shop never admitted, the chain's newest; ties at one
        // moment give the highest price. The first found is kept.
        using namespace zuvjournal;
        auto col = [](ChekColumn column) { return QLatin1String(kChekNames[column]); };
        const QString journal = QLatin1String(tableName(ChainJournal));
        const QString item = col(CH_ITEM), time = col(CH_TIME), kind = col(CH_TYPE);
        // %1 the kind, %2 the shop's condition
        const QString newest = "SELECT t." + item + ",MAX(t." + col(CH_SUMMA) + ") FROM " + journal + " AS t JOIN (SELECT "
                               + item + ",MAX(" + time + ") AS mtime FROM " + journal + " WHERE " + kind
                               + "=%1%2 GROUP BY " + item + ") AS t1 ON t." + item + "=t1." + item + " AND t." + time
                               + "=t1.mtime WHERE t." + kind + "=%1%2 GROUP BY t." + item;
        const QString admission = kindText(TC_ADMISSION);
        const QString inShop = " AND " + col(CH_SHOP) + "=?";
        // The argument call fills every %1 and %2, and the query uses %2 twice: once in the inner
        // newest-time select and once in the outer filter. That is why the shop is bound twice,
        // and why the chain-wide pass has no binds. The second pass runs only if the first
        // succeeded.
        if (readLookup(newest.arg(admission, inShop), {shop, shop}, &prices))
            readLookup(newest.arg(admission, QString()), {}, &prices);
    } else {
        fail(tr("Помилка з'єднання з сервером\nСписок накладних та залошок товару не доступні."));
        ui->tv_lst_goods->setColumnHidden(C_STOCK, true);
        ui->tv_admiss_goods->setColumnHidden(C_STOCK, true);
    }
    setResult(0);
    return QDialog::exec();
}

// Rebuilds the list on every text change. Each checked box adds one LIKE term with its own bind.
// For text 12 with code and name checked, the filter is id LIKE ? OR name LIKE ?, both bound to
// %12%. With no box checked, every rule 1 or 2 item is listed. A negative limit adds no LIMIT, and
// the barcode LEFT JOIN gives one row per barcode.
void QAdmission::seerch(QString text)
{
    goods->removeRows(0, goods->rowCount());
    QStringList terms;
    QVariantList binds;
    const QString like = "%" + text + "%";
    if (ui->chb_cod->isChecked())
        terms << QStringLiteral("fgoods.id LIKE ?");
    if (ui->chb_shc->isChecked())
        terms << QStringLiteral("fdk_shc.shtrihcod LIKE ?");
    if (ui->chb_name->isChecked())
        terms << QStringLiteral("fgoods.name LIKE ?");
    for (int i = 0; i < terms.size(); ++i)
        binds << like;
    QString sql = QStringLiteral("SELECT fgoods.id,fdk_shc.shtrihcod,fgoods.name,fgoods.id_rules_goods,fgoods.type "
                                 "FROM fgoods LEFT JOIN fdk_shc ON fdk_shc.id_goods=fgoods.id WHERE "
                                 "(fgoods.id_rules_goods=1 OR fgoods.id_rules_goods=2)");
    if (!terms.isEmpty())
        sql += " AND (" + terms.join(" OR ") + ")";
    if (ui->sp_limit->value() >= 0)
        sql += " LIMIT " + QString::number(ui->sp_limit->value());
    QSqlQuery q(db);
    if (!SqlRun::run(q, sql, binds, receiver, log))
        return;
    while (q.next()) {
        const unsigned int id = q.value(0).toUInt();
        const bool piece = q.value(4).toBool();
        const int row = goods->rowCount();
        goods->insertRow(row);
        // Cells follow the column order C_ID to C_STOCK. A piece item's stock is the thousandths
        // count divided by 1000 as an integer, so 2500 shows as 2.
        const QVariantList cells{id,
                                 q.value(1).toString(),
                                 q.value(2).toString(),
                                 q.value(3).toUInt(),
                                 piece,
                                 Fixed::money(getEndPrice(id)),
                                 piece ? QString::number(getEndCount(id) / 1000) : Fixed::qty(getEndCount(id))};
        for (int c = 0; c < cells.size(); ++c)
            goods->setData(goods->index(row, c), cells.at(c), Qt::EditRole);
    }
    // Selecting the first row lets Enter in the search box add it when it is the only result.
    if (goods->rowCount())
        ui->tv_lst_goods->setCurrentIndex(goods->index(0, 0));
}

// Looks for the item in the admission table from the last row up. If the item is already there,
// its accepted cell is opened instead of adding a second row.
bool QAdmission::UpdateRowChek(QModelIndex &index)
{
    const QVariant id = index.sibling(index.row(), C_ID).data();
    for (int r = admiss->rowCount() - 1; r >= 0; --r) {
        if (admiss->index(r, C_ID).data() != id)
            continue;
        openEditor(admiss->index(r, C_ACCEPTED));
        return true;
    }
    return false;
}

void QAdmission::dblClickLstGoods(QModelIndex index)
{
    if (!index.isValid() || UpdateRowChek(index))
        return;
    // New lines go on top at row 0. The seven list columns are copied as they are, and accepted
    // starts at 1 piece or 0.000 weight before its editor opens.
    admiss->insertRow(0);
    for (int c = C_ID; c <= C_STOCK; ++c)
        admiss->setData(admiss->index(0, c), index.sibling(index.row(), c).data(Qt::EditRole), Qt::EditRole);
    const bool piece = index.sibling(index.row(), C_TYPE).data().toBool();
    admiss->setData(admiss->index(0, C_ACCEPTED), piece ? QVariant(1) : QVariant(QStringLiteral("0.000")),
                    Qt::EditRole);
    openEditor(admiss->index(0, C_ACCEPTED));
    calccount();
}

void QAdmission::openEditor(const QModelIndex &cell)
{
    ui->tv_admiss_goods->scrollTo(cell);
    ui->tv_admiss_goods->setCurrentIndex(cell);
    ui->tv_admiss_goods->edit(cell);
}

void QAdmission::dblClickAdmisGoods(QModelIndex index)
{
    // A double-click on the price or invoice cell edits that cell; any other column edits the
    // accepted quantity.
    const int col = index.column() == C_PRICE || index.column() == C_INVOICE ? index.column() : C_ACCEPTED;
    openEditor(admiss->index(index.row(), col));
}

void QAdmission::changAdmGoods(QModelIndex index)
{
    // A commit of the accepted quantity or the price overwrites the invoice cell with the accepted
    // quantity, and only a commit of the invoice cell itself keeps a different value. Focus then
    // returns to the search box for the next item.
    if (index.column() != C_INVOICE) {
        const QModelIndex invoice = admiss->index(index.row(), C_INVOICE);
        admiss->setData(invoice, admiss->index(index.row(), C_ACCEPTED).data(Qt::EditRole), Qt::EditRole);
        ui->tv_admiss_goods->setCurrentIndex(invoice);
    }
    calccount();
    ui->le_seerch->setFocus();
    ui->le_seerch->selectAll();
}

void QAdmission::calccount()
{
    // Piece rows add their whole counts, and weight rows add thousandths into the kilogram box.
    qint64 pieces = 0, grams = 0;
    for (int r = 0; r < admiss->rowCount(); ++r) {
        const QVariant v = admiss->index(r, C_ACCEPTED).data(Qt::EditRole);
        if (admiss->index(r, C_TYPE).data().toBool())
            pieces += v.toLongLong();
        else
            grams += Fixed::cell(v, 3);
    }
    Fixed::setSpin(ui->sp_count_kg, grams, 3);
    ui->sp_count_sht->setValue(int(pieces));
}

void QAdmission::delrowinvoice()
{
    const QModelIndex current = ui->tv_admiss_goods->currentIndex();
    if (!current.isValid())
        return;
    admiss->removeRow(current.row());
    calccount();
}

void QAdmission::admission()
{
    if (!allowed(PERM_F_ADMISSION))
        return;
    if (admiss->rowCount() == 0)
        return;
    if (ui->cb_object->currentText().isEmpty()) {
        fail(tr("Виберіть постачальника"));
        return;
    }
    // Returns silently on a 0 result, and nothing is written.
    const unsigned int last = QSyncBase::getLastChek(log, db, receiver);
    if (last == 0)
        return;
    const QString when = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    using namespace zuvjournal;
    QString sql = insertHead(TillJournal, {CH_ZVIT, CH_CHEK, CH_TYPE, CH_USER, CH_POSITION, CH_ITEM, CH_NAME, CH_CODE,
                                           CH_COUNT, CH_PRICE, CH_SUMMA, CH_TAX, CH_FLAG, CH_ACTION, CH_TIME, CH_SEND,
                                           CH_SHOP});
    // Admitted into the stock of the shop the till stands in now.
    const QString shop = tillShopNow(pending::tillKass());
    QVariantList binds;
    for (int r = 0; r < admiss->rowCount(); ++r) {
        auto cell = [&](int c) { return admiss->index(r, c).data(Qt::EditRole); };
        const bool piece = cell(C_TYPE).toBool();
        // Converts both quantity columns to thousandths, so 3 pieces become 3000. An empty cell
        // counts as 0.
        auto qty = [&](int c) {
            const QVariant v = cell(c);
            if (v.toString().isEmpty())
                return qint64(0);
            return piece ? v.toLongLong() * 1000 : Fixed::cell(v, 3);
        };
        // Each row fills the columns in the insert-head order. The code column gets the info text,
        // the count column the accepted quantity, and the price column the invoice quantity. The
        // sum column gets the price, the tax column the supplier id, the flag column the piece
        // flag, and the action column the invoice number. The item id is bound twice, once for the
        // item and once for the name sub-select. Positions follow the table's row order from the
        // top.
        sql += (r ? "," : "") + QStringLiteral("(?,?,?,?,?,?,(SELECT name FROM fgoods WHERE id=?),?,?,?,?,?,?,?,?,0,")
               + shop + QLatin1Char(')');
        const qint64 goodsId = cell(C_ID).toLongLong();
        binds << shift << last + 1 << uint(TC_ADMISSION) << user->idUser << r << goodsId << goodsId
              << ui->le_info->text() << qty(C_ACCEPTED) << qty(C_INVOICE) << Fixed::cell(cell(C_PRICE), 2)
              << ui->cb_object->currentData().toUInt() << piece << ui->sp_cur_num_inv->value() << when;
    }
    QSqlQuery q(db);
    if (!SqlRun::run(q, sql, binds, receiver, log))
        return;
    // Rows are cleared only after a successful insert, so a failed write leaves them for another
    // try.
    admiss->removeRows(0, admiss->rowCount());
}

void QAdmission::closeadmission()
{
    close();
}

bool QAdmission::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->tv_admiss_goods || watched == ui->tv_admiss_goods->viewport()) {
        // A right-click or context menu on the admission table toggles the goods list, and the
        // event is consumed.
        if (event->type() == QEvent::ContextMenu
            || (event->type() == QEvent::MouseButtonPress
                && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton)) {
            ui->tv_lst_goods->setVisible(ui->tv_lst_goods->isHidden());
            return true;
        }
        // Mouse presses on the table frame are swallowed, while presses on its viewport go on to
        // the view.
        if (event->type() == QEvent::MouseButtonPress && watched == ui->tv_admiss_goods)
            return true;
    } else if (watched == ui->le_seerch && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Enter adds the current list row only when the search left exactly one result. The key
        // event is still passed on.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && goods->rowCount() == 1)
            dblClickLstGoods(ui->tv_lst_goods->currentIndex());
    }
    return QDialog::eventFilter(watched, event);
}

void QAdmission::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Runs after the base show, so the dialog has its shown size and position.
    QPeriodDialog::keepOnScreen(this);
}

void QAdmission::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The name column takes the view width minus a 45-pixel margin and the visible listed columns,
    // but never less than 50. An 800-pixel view with widths of 60, 130, 80 and 90 gives 800 - 45 -
    // 360 = 395.
    auto fit = [](QTableView *v, std::initializer_list<int> others) {
        int w = v->width() - 45;
        for (int c : others)
            if (!v->isColumnHidden(c))
                w -= v->columnWidth(c);
        v->setColumnWidth(C_NAME, qMax(w, 50));
    };
    fit(ui->tv_lst_goods, {C_ID, C_BARCODE, C_PRICE, C_STOCK});
    fit(ui->tv_admiss_goods, {C_ID, C_BARCODE, C_PRICE, C_STOCK, C_ACCEPTED, C_INVOICE});
}
