/*
 * Runs the back office's register screen: a shop picked by group, a goods list from the shop's
 * assignments, a document table and a list of stored receipts. The screen works in one of three
 * modes (admission, sale, moving) or in none; switchMode() asks to drop unposted lines, checks the
 * shift, rewires the search and the confirm button through rewire(), and sets widget states from
 * the table in applyModeWidgets(). Searches build their SQL from goodsColumnsSql() and
 * searchFilter() and bind named values in execSearch(). Postings go through GoodsPostings, whose
 * desk postings() refreshes from the selected shop, till and cycle day on every call, and
 * runPosting() handles refusals and retries. Leaving a mode or a shop passes end(), which may
 * offer to close an open shift.
 */
#include "qregistersale.h"
#include "ui_qregistersale.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>

#include "qloadeduser.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qtab.h"
#include "fixedpoint.h"

namespace {

// Marks the button of the current mode.
const char *kActiveStyle = "background-color: #10DD10; border-radius: 8px; font: bold; color: #000000;padding: 5px;";
// Style of the message label, which most actions hide again.
const char *kMesStyle = "background-color: #DD1010; border-radius: 8px; font: bold; color: #000000;padding: 5px;";
// Asked by askDropUnposted() and end() before a document with lines is thrown away.
const char *kUnposted = "Є не проведені опереації. Відмінити їх?";

// Fifteen columns in the order goodsCells() returns; 5 to 8 and 10 to 13 are hidden after the
// model is built.
const QStringList kGoodsHeaders{" код ", "   штрихкод   ", "        назва        ", "  зал  ", " склад ", "rules",
                                "type", "isDisk", "tax", "  ціна   ", "act_type", "act_val", "act_val2", "act_val3",
                                "акція"};

// Document columns per mode, and the hidden ones.
QStringList docHeaders(unsigned short mode, QList<int> *hidden)
{
    // Admission shows code, barcode, name, hall, stock and the two quantity columns; sale also
    // shows quantity, promotion, price, cost and discount; moving hides the stored counts in
    // columns 8 and 9 that seerchmoving() keeps.
    switch (mode) {
    case QRegisterSale::ModeAdmission:
        *hidden = {5, 6, 7, 8};
        return {" код ", "   штрихкод   ", "        назва        ", " зал ", " склад ", "rules", "type", "isDisk",
                "tax", " прийнято ", "за документами"};
    case QRegisterSale::ModeSale:
        *hidden = {5, 6, 7, 8, 10, 11, 12, 13};
        return {" код ", "   штрихкод   ", "        назва        ", "зал", "склад", "rules", "type", "isDisk", "tax",
                "кількість", "act_type", "act_val", "act_val2", "act_val3", "акція", "  ціна  ", "  вартість  ",
                "Знижка"};
    case QRegisterSale::ModeMoving:
        *hidden = {5, 6, 7, 8, 9};
        return {" код ", "   штрихкод   ", "          назва          ", "зал", "склад", "rules", "type", "isDisk",
                "old_showroom", "old_syllable"};
    // No mode gives no columns and no hidden ones.
    default:
        hidden->clear();
        return {};
    }
}

} // namespace

QRegisterSale::QRegisterSale(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QWidget(parent), ui(new Ui::QRegisterSale), db(db), user(user), receiver(receiver), parentWgt(parent),
      mode(ModeNone)
{
    ui->setupUi(this);
    // All postings and shift reads go through this object, built on the same database, user and
    // receiver.
    posts.reset(new GoodsPostings(*db, user, receiver));
    // Forwards only when a handler has been set on this widget.
    posts->onNumbersTaken = [this] {
        if (onNumbersTaken)
            onNumbersTaken();
    };
    posts->onShiftBusy = [this] {
        QMessageBox::warning(this, "Магазин зайнятий!",
                             "З даним магазином працює інший користувач.\nЗачекайте або зв'яжіться з пітримкою.",
                             QMessageBox::Ok);
    };
    modelGoods = new QStandardItemModel(ui->tv_listgoods);
    modelChek = new QStandardItemModel(ui->tv_chek);
    modelCdChek = new QStandardItemModel(ui->tv_cd_chek);
    delegate = new QRegSaleDelegate(mode, receiver);
    // Without a receiver the delegate is parented to this widget; with one it gets no parent here.
    if (!receiver)
        delegate->setParent(this);
    ui->tv_listgoods->setModel(modelGoods);
    ui->tv_chek->setModel(modelChek);
    ui->tv_cd_chek->setModel(modelCdChek);
    ui->tv_chek->setItemDelegate(delegate);
    for (QTableView *v : {ui->tv_listgoods, ui->tv_chek, ui->tv_cd_chek}) {
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    // The receipt list is not sorted; only the goods and document tables are.
    ui->tv_listgoods->setSortingEnabled(true);
    ui->tv_chek->setSortingEnabled(true);

    ui->cb_sklad_shop->addItems({"Склад", "Магазин"});
    // The group list comes from the user's permissions, not from a query here.
    QTab::GetLstGroupShopFromPermis(db, user, receiver, false, ui->cb_group);

    connect(ui->pb_del, &QPushButton::clicked, this, &QRegisterSale::delrowchek);
    connect(ui->pb_admissionmode, &QPushButton::clicked, this, &QRegisterSale::admissionmode);
    connect(ui->pb_salemode, &QPushButton::clicked, this, &QRegisterSale::salemode);
    connect(ui->pb_moving, &QPushButton::clicked, this, &QRegisterSale::movingmode);
    connect(ui->pb_enable_chang_shop, &QPushButton::clicked, this, &QRegisterSale::enablechangshop);
    // The slots take the shown text, not the index the signal carries.
    connect(ui->cb_group, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { changGroup(ui->cb_group->currentText()); });
    connect(ui->cb_shop, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { changShop(ui->cb_shop->currentText()); });
    // With no mode the search runs seerch() and the confirm button has no handler.
    rewire(ModeNone);
    connect(ui->tv_listgoods, &QTableView::doubleClicked, this, &QRegisterSale::doubleClickedTvGoods);
    connect(ui->tv_chek, &QTableView::doubleClicked, this, &QRegisterSale::doubleClickedTvCheck);
    connect(delegate, &QRegSaleDelegate::changmodel, this, &QRegisterSale::changTvCheck);
    connect(ui->pb_OpenPeriod, &QPushButton::clicked, this, &QRegisterSale::pbOpenPeriod);
    connect(ui->pb_ClosePeriod, &QPushButton::clicked, this, &QRegisterSale::pbClosePeriod);
    connect(ui->pb_del_chek, &QPushButton::clicked, this, &QRegisterSale::DelCdChek);
    connect(ui->pb_all_movi, &QPushButton::clicked, this, &QRegisterSale::MovingAllGoods);
    ui->de_datezvit->setDate(QDate::currentDate());
    // The filter handles right clicks on the document table and Enter in the search field.
    ui->tv_chek->installEventFilter(this);
    ui->le_seerch->installEventFilter(this);

    QStringList headers = kGoodsHeaders;
    QTab::InsertColumns(&headers, {}, modelGoods, ui->tv_listgoods);
    // The technical columns 5 to 8 and the promotion values 10 to 13 stay loaded for the document
    // but are not shown.
    for (int c : {5, 6, 7, 8, 10, 11, 12, 13})
        ui->tv_listgoods->setColumnHidden(c, true);
    // The second column holds data the user never sees.
    modelCdChek->setColumnCount(2);
    ui->tv_cd_chek->horizontalHeader()->hide();
    ui->tv_cd_chek->setColumnHidden(1, true);

    // Fills the shops and runs changShop(); enablechangshop() then puts the screen in no mode.
    changGroup(ui->cb_group->currentText());
    enablechangshop();
    ui->lb_mes->hide();
    ui->lb_mes->setStyleSheet(kMesStyle);
}

QRegisterSale::~QRegisterSale()
{
    // lstMoving owns its entries, so they are deleted before the list is dropped.
    qDeleteAll(lstMoving);
    lstMoving.clear();
    delete ui;
}

// ---- statements -----------------------------------------------------------

// The searches bind named values, some used more than once, so they are
// prepared here rather than bound by position.
bool QRegisterSale::execSearch(QSqlQuery &q, const QString &sql, const QVariantList &filterBinds,
                               const std::function<void(QSqlQuery &)> &bind, const QString &place)
{
    // Rows are read once in order by next(), so no scrolling back is needed.
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        bind(q);
        // Only the first filter value is bound, always as ":t"; searchFilter() adds at most one.
        if (!filterBinds.isEmpty())
            q.bindValue(":t", filterBinds.first());
        ok = q.exec();
    }
    // A failed prepare or exec posts the error with its place and leaves the query unread.
    if (!ok)
        QMessEvent::post(receiver, place, SqlRun::errorText(sql, q.lastError()), QMessEvent::MSG_CRITICAL);
    return ok;
}

void QRegisterSale::criticalBox(const QString &sql, const QSqlError &error)
{
    QMessageBox::critical(parentWgt, "Помилка запиту!", SqlRun::errorText(SqlRun::Form::PeriodBox, sql, error),
                          QMessageBox::Ok);
}

bool QRegisterSale::runPosting(const std::function<GoodsPostings::Outcome()> &post, bool askRetry)
{
    // every caller refused already with its message; no statement without rights
    if (!writeAllowed())
        return false;
    // Each turn runs the whole posting again; only a rolled-back failure with a "Yes" answer
    // loops.
    for (;;) {
        const GoodsPostings::Outcome out = post();
        // the attempt that counted: a posting that went through failed in
        // none of its statements (conflicts retried before it are no error)
        if (out.ok())
            return true;
        for (const GoodsPostings::Failure &f : out.failures)
            QMessEvent::post(receiver, f.place, f.text(), QMessEvent::MSG_CRITICAL);
        // nothing to retry: refused (an empty document without a word), or
        // maybe posted already
        if (out.status == GoodsPostings::Outcome::Refused) {
            if (!out.message.isEmpty())
                ZUV_POST(receiver, MSG_WARNING, out.message);
            return false;
        }
        if (out.status == GoodsPostings::Outcome::Unsettled) {
            ZUV_POST(receiver, MSG_CRITICAL, out.message);
            return false;
        }
        // rolled back already: no lock is held while the question waits
        if (askRetry
            && QMessageBox::critical(this, "Помилка запиту. Повторити?",
                                     out.failures.isEmpty() ? QString() : out.failures.last().words(),
                                     QMessageBox::Yes | QMessageBox::No)
                   == QMessageBox::Yes)
            continue;
        return false;
    }
}

bool QRegisterSale::closedElsewhere()
{
    // The number is taken before the check, so the message names the shift as it stood when the
    // check began.
    const qint64 shift = posts->shift();
    if (!postings().shiftClosed())
        return false;
    ZUV_POST(receiver, MSG_WARNING, QStringLiteral("Зміну %1 вже закрито.").arg(shift));
    return true;
}

bool QRegisterSale::writeAllowed() const
{
    return posts->writeAllowed();
}

// Same test as writeAllowed(), but a refusal also posts a warning.
bool QRegisterSale::mayWrite()
{
    if (writeAllowed())
        return true;
    ZUV_POST(receiver, MSG_WARNING, tr("У доступі відмовлено!"));
    return false;
}

GoodsPostings &QRegisterSale::postings()
{
    // Every call sets the desk from the current shop, till and cycle day, so a posting always uses
    // the selection of that moment; an empty id gives 0.
    posts->setDesk({idShop.toLongLong(), idKass.toLongLong(), ui->sp_day->value()});
    return *posts;
}

QString QRegisterSale::idZ() const
{
    // A shift number of 0 shows as an empty string.
    return posts->shift() != 0 ? QString::number(posts->shift()) : QString();
}

QDateTime QRegisterSale::workDateTime() const
{
    // Without a set time of day each call takes the current time, so two calls can differ.
    return QDateTime(ui->de_datezvit->date(), timeOfDay.isNull() ? QTime::currentTime() : timeOfDay);
}

QString QRegisterSale::shopData() const
{
    return ui->cb_shop->currentData().toString();
}

// ---- shop group and shop --------------------------------------------------

void QRegisterSale::changGroup(QString)
{
    ZUV_POST(receiver, MSG_DEBUG, "QRegisterSale::changGroup");
    ui->lb_mes->hide();
    // If the user keeps an unposted document or an open shift, the shop list stays as it was.
    if (!end())
        return;
    // Refilling would fire changShop() for each item; the signals stay blocked until one explicit
    // call at the end.
    QSignalBlocker block(ui->cb_shop);
    ui->cb_shop->clear();
    // With no group chosen the shops come from the user's permissions.
    if (ui->cb_group->currentIndex() < 0) {
        QTab::GetLstShopFromPermis(db, user, receiver, QString(), ui->cb_shop);
    } else {
        // Only shops with an unblocked till marked head_edit are listed, one row per shop.
        const QString sql = "SELECT address,shops.id FROM shops LEFT JOIN kassa ON kassa.id_shop=shops.id "
                            "WHERE kassa.head_edit=true  AND kassa.block=0 AND shops.block=0 AND "
                            "shops.group_shop=(SELECT id FROM group_shop WHERE name=?) GROUP BY shops.id";
        QSqlQuery q(*db);
        if (SqlRun::run(q, sql, {ui->cb_group->currentText()}, receiver))
            while (q.next())
                ui->cb_shop->addItem(q.value(0).toString(), q.value(1).toInt());
    }
    block.unblock();
    changShop(ui->cb_shop->currentText());
}

void QRegisterSale::changShop(QString)
{
    ui->lb_mes->hide();
    if (!end())
        return;
    // Ids and shift are cleared before the lookup, so a failed query or a missing shop leaves them
    // empty.
    idShop.clear();
    idKass.clear();
    posts->setShift(0);
    int cycle = 1;
    const QString sql = "SELECT shops.count_day_cycle,shops.id,kassa.id FROM shops LEFT JOIN kassa ON "
                        "shops.id=kassa.id_shop WHERE kassa.head_edit=true AND kassa.block=0 AND shops.block=0 "
                        "AND shops.address=? LIMIT 1";
    QSqlQuery q(*db);
    if (!SqlRun::run(q, sql, {ui->cb_shop->currentText()}, receiver))
        return;
    if (q.next()) {
        cycle = q.value(0).toInt();
        idShop = q.value(1).toString();
        idKass = q.value(2).toString();
    }
    QDate lastZ;
    // The lowest cycle day and the last closed date come from the postings for the newly set shop.
    const int minDay = GetMinDay(&lastZ);
    ui->sp_day->setMinimum(minDay);
    if (lastZ.isValid())
        ui->de_datezvit->setMinimumDate(lastZ);
    ui->de_datezvit->setDate(QDate::currentDate());
    ui->sp_day->setValue(ui->sp_day->minimum());
    // With cycle 7 and minimum day 3 the range is 3 to 7; with cycle 2 the maximum becomes 1, and
    // the spin box lowers its minimum to match.
    ui->sp_day->setMaximum(cycle > minDay ? cycle : 1);
    modelCdChek->removeRows(0, modelCdChek->rowCount());
    // Only the visibility is decided here; the receipt list is filled on entering sale mode.
    ui->tv_cd_chek->setVisible(isCdCheks(nullptr));
}

// ---- modes ----------------------------------------------------------------

bool QRegisterSale::hasUnposted() const
{
    // In moving mode the document table holds search results, so the pending moves in lstMoving
    // count instead.
    return mode == ModeMoving ? !lstMoving.isEmpty() : modelChek->rowCount() > 0;
}

bool QRegisterSale::askDropUnposted()
{
    if (!hasUnposted())
        return true;
    return QMessageBox::question(this, "Ви впевненні", kUnposted, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton)
           == QMessageBox::Yes;
}

// Old connections go first, or each mode switch would add another handler and run searches and
// postings several times.
void QRegisterSale::rewire(unsigned short newMode)
{
    for (const QMetaObject::Connection &c : qAsConst(searchConns))
        disconnect(c);
    searchConns.clear();
    for (const QMetaObject::Connection &c : qAsConst(postConns))
        disconnect(c);
    postConns.clear();
    // The choice of search is fixed when the mode is wired, not read at each keystroke.
    const bool movingSearch = newMode == ModeMoving;
    auto run = [this, movingSearch]() {
        if (movingSearch)
            seerchmoving();
        else
            seerch();
    };
    searchConns << connect(ui->le_seerch, &QLineEdit::textChanged, this, run);
    for (QCheckBox *b : {ui->chb_code, ui->chb_name, ui->chb_shtrih})
        searchConns << connect(b, &QCheckBox::clicked, this, run);
    switch (newMode) {
    case ModeAdmission:
        postConns << connect(ui->pb_ok, &QPushButton::clicked, this, &QRegisterSale::admission);
        break;
    case ModeSale:
        postConns << connect(ui->pb_ok, &QPushButton::clicked, this, &QRegisterSale::sale);
        // In sale mode a double click on a stored receipt loads it.
        postConns << connect(ui->tv_cd_chek, &QTableView::doubleClicked, this, &QRegisterSale::LoadChekFromCd);
        break;
    case ModeMoving:
        postConns << connect(ui->pb_ok, &QPushButton::clicked, this, &QRegisterSale::moving);
        break;
    default:
        break;
    }
}

void QRegisterSale::applyModeWidgets(unsigned short m)
{
    // Per widget: shown and enabled in no mode, admission, sale, moving;
    // -1 leaves the state as it was.
    struct Row {
        QList<QWidget *> widgets;
        signed char shown[4];
        signed char enabled[4];
    };
    const QList<Row> rows{
        {{ui->cb_group}, {1, 0, 0, 0}, {-1, -1, -1, -1}},
        {{ui->cb_shop, ui->de_datezvit, ui->sp_day}, {-1, -1, -1, -1}, {1, 0, 0, 0}},
        {{ui->pb_OpenPeriod, ui->pb_ClosePeriod, ui->lb_period}, {0, 1, 1, 1}, {-1, -1, -1, -1}},
        {{ui->le_seerch, ui->tv_chek}, {-1, -1, -1, -1}, {0, 1, 1, 1}},
        {{ui->tv_listgoods}, {1, 1, 1, 0}, {0, 1, 1, -1}},
        {{ui->pb_del}, {-1, 1, 1, 0}, {0, 1, 1, -1}},
        {{ui->pb_ok}, {-1, 1, 1, 1}, {0, 1, 1, 1}},
        {{ui->pb_all_movi}, {0, 0, 0, 1}, {-1, -1, -1, -1}},
        {{ui->lb_all_count, ui->sp_all_count, ui->lb_all_countdoc, ui->sp_all_countdoc}, {0, 1, 0, 0}, {-1, -1, -1, -1}},
        {{ui->lb_discount, ui->sp_discount, ui->lb_sum, ui->sp_sum}, {0, 0, 1, 0}, {-1, -1, -1, -1}},
        {{ui->lb_disc_action, ui->sp_disc_action}, {0, 0, 0, 0}, {-1, -1, -1, -1}},
        {{ui->lb_with, ui->cb_sklad_shop, ui->cb_app_group, ui->cb_app_with}, {0, 1, 0, 0}, {-1, -1, -1, -1}},
        {{ui->tv_cd_chek}, {-1, 0, -1, 0}, {-1, -1, -1, -1}},
        {{ui->pb_del_chek}, {-1, 0, -1, 0}, {0, 0, 1, -1}},
    };
    // Any value past moving uses the no-mode column; in the pb_del row that means visibility is
    // left as it was, while in moving mode the button is hidden.
    const int k = m <= ModeMoving ? m : 0;
    for (const Row &r : rows)
        for (QWidget *w : r.widgets) {
            if (r.shown[k] >= 0)
                w->setVisible(r.shown[k]);
            if (r.enabled[k] >= 0)
                w->setEnabled(r.enabled[k]);
        }
    const QList<QPushButton *> buttons{nullptr, ui->pb_admissionmode, ui->pb_salemode, ui->pb_moving};
    for (int i = 1; i <= 3; ++i) {
        // With no mode, all three mode buttons are enabled and plain.
        const bool current = m != ModeNone && i == k;
        buttons[i]->setEnabled(!current);
        buttons[i]->setStyleSheet(current ? kActiveStyle : "");
    }
}

void QRegisterSale::enablechangshop()
{
    ui->lb_mes->hide();
    if (!end())
        return;
    // Leaves the current mode: pending moves, the document and the loaded receipt date are
    // dropped.
    dateCdChek = QDate();
    qDeleteAll(lstMoving);
    lstMoving.clear();
    modelChek->clear();
    {
        // Clearing the text would otherwise start a search.
        QSignalBlocker block(ui->le_seerch);
        ui->le_seerch->clear();
    }
    applyModeWidgets(ModeNone);
    // Only the confirm button is unwired; the search stays wired as the last mode left it.
    for (const QMetaObject::Connection &c : qAsConst(postConns))
        disconnect(c);
    postConns.clear();
    changShop(ui->cb_shop->currentText());
}

bool QRegisterSale::switchMode(unsigned short newMode)
{
    ui->lb_mes->hide();
    // Without a shop no mode can start.
    if (idShop.isEmpty()) {
        QMessageBox::warning(this, "Попередження", "Магазин не вибрано!", QMessageBox::Ok);
        return false;
    }
    if (!askDropUnposted())
        return false;
    bool ok = true;
    // A busy shift or a failed read keeps the old mode and its document.
    isOpenZ(&ok);
    if (!ok)
        return false;
    dateCdChek = QDate();
    // clear() also drops the headers, which is why the document columns are rebuilt below.
    modelChek->clear();
    qDeleteAll(lstMoving);
    lstMoving.clear();
    // The admission source lists are filled before the mode is wired.
    if (newMode == ModeAdmission)
        loadwith(0);
    rewire(newMode);
    applyModeWidgets(newMode);
    QList<int> hidden;
    QStringList headers = docHeaders(newMode, &hidden);
    QTab::InsertColumns(&headers, {}, modelChek, ui->tv_chek);
    for (int c = 0; c < modelChek->columnCount(); ++c)
        ui->tv_chek->setColumnHidden(c, hidden.contains(c));
    // isCdCheks() with the model fills the receipt list and tells whether there is anything to
    // show.
    if (newMode == ModeSale) {
        const bool cd = isCdCheks(modelCdChek);
        ui->tv_cd_chek->setVisible(cd);
        ui->pb_del_chek->setVisible(cd);
    }
    // Set only after the layout is built; up to here the old mode still decides hasUnposted().
    mode = newMode;
    if (newMode == ModeSale)
        calcsumm();
    {
        // Blocked so that clearing the text does not search; the search below runs once for the
        // new mode.
        QSignalBlocker block(ui->le_seerch);
        ui->le_seerch->clear();
    }
    if (newMode == ModeMoving) {
        // In moving mode the search fills the document table, so the search field is not focused.
        seerchmoving();
    } else {
        seerch();
        ui->le_seerch->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

void QRegisterSale::admissionmode()
{
    switchMode(ModeAdmission);
}

void QRegisterSale::salemode()
{
    switchMode(ModeSale);
}

void QRegisterSale::movingmode()
{
    switchMode(ModeMoving);
}

// ---- admission source -----------------------------------------------------

void QRegisterSale::loadwith(int)
{
    // Refilling the lists would fire changAppGroup() for each item; it runs once, explicitly,
    // below.
    QSignalBlocker blockGroup(ui->cb_app_group);
    QSignalBlocker blockSource(ui->cb_sklad_shop);
    // Index 0 lists groups of shops with a zero count_day_cycle, any other index the others.
    const QString cmp = ui->cb_sklad_shop->currentIndex() == 0 ? "=" : "<>";
    ui->cb_app_group->clear();
    ui->cb_app_with->clear();
    QSqlQuery q(*db);
    QString sql = "SELECT group_shop.name,group_shop.id FROM group_shop LEFT JOIN shops ON "
                  "shops.group_shop=group_shop.id WHERE group_shop.id<>1 AND shops.count_day_cycle"
                  + cmp + "0 GROUP BY group_shop.id";
    // no values: the comparison is one of two fixed texts
    if (q.exec(sql)) {
        while (q.next())
            ui->cb_app_group->addItem(q.value(0).toString(), q.value(1).toString());
    } else {
        criticalBox(sql, q.lastError());
    }
    sql = "SELECT group_shop.name FROM group_shop LEFT JOIN shops ON shops.group_shop=group_shop.id WHERE shops.id=?";
    // Preselects the current shop's group as the source group.
    if (SqlRun::exec(q, sql, {shopData()})) {
        if (q.next())
            ui->cb_app_group->setCurrentText(q.value(0).toString());
    } else {
        criticalBox(sql, q.lastError());
    }
    changAppGroup(0);
    // Connected on the first admission entry only; the flag keeps later entries from adding
    // duplicate handlers.
    if (!appSourceWired) {
        appSourceWired = true;
        connect(ui->cb_sklad_shop, qOverload<int>(&QComboBox::currentIndexChanged), this, &QRegisterSale::loadwith);
        connect(ui->cb_app_group, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &QRegisterSale::changAppGroup);
    }
}

void QRegisterSale::changAppGroup(int)
{
    ui->cb_app_with->clear();
    const QString cmp = ui->cb_sklad_shop->currentIndex() == 0 ? "=" : "<>";
    QString group = ui->cb_app_group->currentData().toString();
    // An empty group becomes "0", so a value is always bound.
    if (group.isEmpty())
        group = "0";
    const QString sql = "SELECT address,id FROM shops WHERE count_day_cycle" + cmp + "0 AND group_shop=?";
    QSqlQuery q(*db);
    if (!SqlRun::exec(q, sql, {group})) {
        criticalBox(sql, q.lastError());
        return;
    }
    while (q.next())
        ui->cb_app_with->addItem(q.value(0).toString(), q.value(1).toString());
}

// ---- event filter and leaving ---------------------------------------------

bool QRegisterSale::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj == ui->tv_chek) {
        const bool context = ev->type() == QEvent::ContextMenu;
        const bool press = ev->type() == QEvent::MouseButtonPress;
        // A right press or a context menu shows or hides the search panel; it is shown when the
        // goods list was hidden, so each right click flips it.
        if (context || (press && static_cast<QMouseEvent *>(ev)->button() == Qt::RightButton)) {
            ui->lb_mes->hide();
            const bool show = ui->tv_listgoods->isHidden();
            for (QWidget *w : QList<QWidget *>{ui->tv_listgoods, ui->le_seerch, ui->chb_code, ui->chb_name,
                                               ui->chb_shtrih, ui->sp_limit, ui->lb_limit, ui->lb_seerchfor,
                                               ui->tv_cd_chek, ui->pb_del_chek})
                w->setVisible(show);
            ev->ignore();
            return true;
        }
        // Every other mouse press reaching the table itself is swallowed.
        if (press) {
            ev->ignore();
            return true;
        }
        return false;
    }
    if (obj == ui->le_seerch && ev->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(ev)->key();
        // Enter with exactly one match adds it as a double click would; the key still goes on to
        // the field.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modelGoods->rowCount() == 1)
            doubleClickedTvGoods(ui->tv_listgoods->currentIndex());
        return false;
    }
    return QWidget::eventFilter(obj, ev);
}

bool QRegisterSale::end()
{
    // Keeping an unposted document stops whatever called end().
    if (hasUnposted()
        && QMessageBox::question(this, "Ви впевненні", kUnposted, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::NoButton)
               != QMessageBox::Yes)
        return false;
    // a view-only user cannot close the shift: it stays for one who may
    if (posts->shift() == 0 || !writeAllowed())
        return true;
    // A shift already closed elsewhere needs nothing more here.
    if (closedElsewhere())
        return true;
    // "Yes" returns what the shift closing returns; "No" keeps the shop and mode as they are.
    if (QMessageBox::question(parentWgt, "Закрити?", "Зміна по даному магазину не закрита!\nЗакрити?",
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        == QMessageBox::Yes)
        return CloseZ_zvit();
    return false;
}

// ---- shift state and numbering ---------------------------------------------

QString QRegisterSale::isOpenZ(bool *ok)
{
    bool busy = false;
    // openShift() reports a busy shift through busy and a failed read as a negative number.
    const qint64 shift = postings().openShift(&busy);
    // a read that failed (reported) stops the mode switch as a busy shift does
    if (ok)
        *ok = !busy && shift >= 0;
    // Only a positive number is returned; 0 or a failed read gives an empty string.
    return shift > 0 ? QString::number(shift) : QString();
}

QString QRegisterSale::getIdZ()
{
    // Refreshes the shift from the database before formatting it.
    postings().currentShift();
    return idZ();
}

QString QRegisterSale::getIdNewCheck()
{
    const qint64 number = postings().nextNumber();
    // A number of 0 gives an empty string.
    return number != 0 ? QString::number(number) : QString();
}

int QRegisterSale::GetMinDay(QDate *lastZ)
{
    return postings().minDay(lastZ);
}

QString QRegisterSale::WeekDaySql(QDate date)
{
    // dayOfWeek() runs from 1 for Monday to 7, hence the index minus one; a Friday gives "Fri,",
    // bound later as "%Fri,%" against action.week_day.
    static const char *days[] = {"Mon,", "Tue,", "Wed,", "Thu,", "Fri,", "Sat,", "Sun,"};
    if (!date.isValid())
        return "0";
    return days[date.dayOfWeek() - 1];
}

// ---- goods search ----------------------------------------------------------

QString QRegisterSale::goodsColumnsSql()
{
    // Price: a goods without any price row keeps its own; otherwise the base
    // price beats the cycle day's, the shop beats its group, the group beats
    // group 1.
    auto price = [](const char *priority, const char *where) {
        return QString("(SELECT price FROM prices WHERE prices.id_goods=goods.id AND priority=%1 AND %2 LIMIT 1),")
            .arg(priority, where);
    };
    // The six candidates are tried in order: priority 0 for shop, group and group 1, then the
    // cycle day for the same three, so a cycle-day price for the shop loses to a priority-0 price
    // for group 1.
    QString prc = "IF(NOT EXISTS(SELECT 1 FROM prices WHERE prices.id_goods=goods.id),goods.price,COALESCE(";
    for (const char *priority : {"0", ":priority"})
        for (const char *where : {"prices.id_shop=:id_shop", "prices.id_group=shops.group_shop", "prices.id_group=1"})
            prc += price(priority, where);
    prc += "goods.price)) AS prc";
    // act is 1 for no promotion, type 1, a time outside the start and end window or a wrong
    // weekday; a zero start date checks only the weekday.
    return "SELECT goods.id,dk_shc.shtrihcod,goods.name,goods_shop.count_showroom,goods_shop.count_syllable,"
           "goods.id_rules_goods,goods.type,goods.bonus_disk,goods.tax,"
           + prc
           + ",CASE WHEN action.id IS NULL OR action.id_type_action=1 THEN 1 "
             "WHEN action.datetime_start=0 THEN IF(action.week_day LIKE :day,action.id_type_action,1) "
             "WHEN action.datetime_start>:dt OR action.datetime_end<:dt OR TIME(action.datetime_start)>TIME(:dt) "
             "OR TIME(action.datetime_end)<TIME(:dt) THEN 1 "
             "ELSE IF(action.week_day LIKE :day,action.id_type_action,1) END AS act,"
             "action.val,action.val_1,action.val_2,action.name,(SELECT name FROM action WHERE id=1) AS no_act";
}

void QRegisterSale::bindGoodsValues(QSqlQuery &q) const
{
    // :dt is used several times in the promotion test, which is why the search binds by name.
    q.bindValue(":dt", workDateTime());
    q.bindValue(":day", "%" + WeekDaySql(ui->de_datezvit->date()) + "%");
    q.bindValue(":id_shop", ui->cb_shop->currentData().toUInt());
    // The cycle day chooses the second group of price rows.
    q.bindValue(":priority", ui->sp_day->value());
}

QString QRegisterSale::searchFilter(QVariantList *binds, const QString &bindName) const
{
    QStringList terms;
    if (ui->chb_code->isChecked())
        terms << "goods.id LIKE " + bindName;
    if (ui->chb_shtrih->isChecked())
        terms << "dk_shc.shtrihcod LIKE " + bindName;
    // The name term holds its own OR; the outer parentheses keep it inside the filter.
    if (ui->chb_name->isChecked())
        terms << "goods.name_short LIKE " + bindName + " OR goods.name LIKE " + bindName;
    QString out;
    if (!terms.isEmpty()) {
        out = " AND (" + terms.join(" OR ") + ")";
        // All checked terms share one bound value, the search text made into a contains pattern.
        binds->append(QTab::likeContains(ui->le_seerch->text()));
    }
    // A negative limit adds no LIMIT; the clause follows the closing parenthesis of the filter.
    if (ui->sp_limit->value() >= 0)
        out += " LIMIT " + QString::number(ui->sp_limit->value());
    return out;
}

QVariantList QRegisterSale::goodsCells(const QSqlQuery &q)
{
    // The type column marks piece goods, which changes how the two counts are formatted.
    const bool piece = q.value(6).toBool();
    const unsigned act = q.value(10).toUInt();
    return {q.value(0).toUInt(),
                             q.value(1).isNull() ? QString() : q.value(1).toString(),
                             q.value(2).toString(),
                             Fixed::serverCount(q.value(3), piece),
                             Fixed::serverCount(q.value(4), piece),
                             q.value(5).toUInt(),
                             piece,
                             q.value(7).toBool(),
                             q.value(8).toUInt(),
                             Fixed::serverMoney(q.value(9)),
                             act,
                             q.value(11).toUInt(),
                             q.value(12).toUInt(),
                             q.value(13).toUInt(),
                             // an active promotion shows its own name
                             act == 1 ? q.value(15).toString() : q.value(14).toString()};
}

void QRegisterSale::appendGoodsRow(QStandardItemModel *model, const QSqlQuery &q, int row)
{
    const QVariantList cells = goodsCells(q);
    // The model is widened when it has fewer columns than a row needs.
    if (model->columnCount() < cells.size())
        model->setColumnCount(cells.size());
    for (int c = 0; c < cells.size(); ++c)
        model->setData(model->index(row, c), cells.at(c), Qt::EditRole);
}

void QRegisterSale::seerch()
{
    seerch(QString());
}

void QRegisterSale::seerch(QString)
{
    ui->lb_mes->hide();
    // removeRows() keeps the columns and headers, unlike clear().
    modelGoods->removeRows(0, modelGoods->rowCount());
    QVariantList filterBinds;
    const QString filter = searchFilter(&filterBinds, ":t");
    const QString sql = goodsColumnsSql()
                        + " FROM goods_shop LEFT JOIN goods ON goods.id=goods_shop.id_goods"
                          " LEFT JOIN dk_shc ON goods.id=dk_shc.id_goods"
                          " LEFT JOIN action ON goods_shop.id_action=action.id"
                          " LEFT JOIN shops ON shops.id=goods_shop.id_shop"
                          " WHERE goods_shop.id_shop=:id_shop AND goods.block=0 AND (goods.group_g<2 OR goods.group_g>5)"
                          " AND (goods.id_rules_goods=1 OR goods.id_rules_goods=2"
                        + QString(mode != ModeAdmission ? " OR goods.id_rules_goods=3" : "") + ") " + filter;
    QSqlQuery q(*db);
    if (!execSearch(q, sql, filterBinds, [this](QSqlQuery &s) { bindGoodsValues(s); }, ZUV_PLACE))
        return;
    int row = 0;
    while (q.next()) {
        modelGoods->insertRow(row);
        appendGoodsRow(modelGoods, q, row);
        ++row;
    }
    // Selects the first match, the one Enter in the search field adds when it is the only row.
    ui->tv_listgoods->selectRow(0);
}

QRegisterSale::good_moving *QRegisterSale::findMoving(const QString &idGood)
{
    // Searched from the end, so the newest entry for a goods is the one found.
    for (int i = lstMoving.size() - 1; i >= 0; --i)
        if (lstMoving.at(i)->idGood == idGood)
            return lstMoving.at(i);
    return nullptr;
}

void QRegisterSale::seerchmoving()
{
    seerchmoving(QString());
}

void QRegisterSale::seerchmoving(QString)
{
    ui->lb_mes->hide();
    // The moving search fills the document table, not the goods list.
    modelChek->removeRows(0, modelChek->rowCount());
    QVariantList filterBinds;
    const QString filter = searchFilter(&filterBinds, ":t");
    const QString sql =
        "SELECT goods.id,dk_shc.shtrihcod,goods.name,goods_shop.count_showroom,goods_shop.count_syllable,"
        "goods.id_rules_goods,goods.type FROM goods_shop LEFT JOIN goods ON goods_shop.id_goods=goods.id"
        " LEFT JOIN dk_shc ON goods.id=dk_shc.id_goods"
        " WHERE goods_shop.id_shop=(SELECT id FROM shops WHERE address=:address) AND goods.block=0"
        " AND goods_shop.count_showroom+goods_shop.count_syllable>0 AND (goods.group_g<2 OR goods.group_g>5)"
        " AND goods.id_rules_goods=1"
        + filter;
    QSqlQuery q(*db);
    const QString shop = ui->cb_shop->currentText();
    // The shop is found by its shown address, not by the item data.
    if (!execSearch(q, sql, filterBinds, [&shop](QSqlQuery &s) { s.bindValue(":address", shop); }, ZUV_PLACE))
        return;
    if (modelChek->columnCount() < 10)
        modelChek->setColumnCount(10);
    int row = 0;
    while (q.next()) {
        const bool piece = q.value(6).toBool();
        const QString id = q.value(0).toString();
        // a move not posted yet shows the counts it leaves
        const QString stored[] = {Fixed::serverCount(q.value(3), piece), Fixed::serverCount(q.value(4), piece)};
        QString hall = stored[0], stock = stored[1];
        // A pending move with a new hall of 8 and a new stock of 7 shows 8 and 7, while columns 8
        // and 9 keep the stored 5 and 10.
        if (const good_moving *m = findMoving(id)) {
            hall = Fixed::count(m->newShowroom.toLongLong(), piece);
            stock = Fixed::count(m->newSyllable.toLongLong(), piece);
        }
        modelChek->insertRow(row);
        const QVariantList cells{id,
                                 q.value(1).isNull() ? QString() : q.value(1).toString(),
                                 q.value(2).toString(),
                                 hall,
                                 stock,
                                 q.value(5).toUInt(),
                                 piece,
                                 QVariant(),
                                 stored[0],
                                 stored[1]};
        // Column 7 is not set, so each row leaves it empty.
        for (int c = 0; c < cells.size(); ++c)
            if (c != 7)
                modelChek->setData(modelChek->index(row, c), cells.at(c), Qt::EditRole);
        ++row;
    }
}
