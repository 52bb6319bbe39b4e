/*
 * Opens the stock period. exec loads the warehouse stock of the weighed goods from the global
 * database, checks the shop's weighed (rule 2) and lux (rule 3) goods, and shows the form. Any
 * failed check disables the open button rather than closing the form. While the cashier enters
 * lux, weighed and rubbish quantities, the spin boxes keep the remaining stock in step,
 * subtracting from the base held in syllable. ok writes an opening period record with a rubbish
 * write-off.
 */
#include "qopenperiod.h"

#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <climits>

#include "base/qsyncbase.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "fixedpoint.h"
#include "fixedspin.h"
#include "qperioddelegates.h"
#include "qsqlrun.h"
#include "qsetting.h"
#include "slujb_op/period/tillperiod.h"
#include "ui_qopenperiod.h"

using namespace TillPeriod;

QOpenPeriod::QOpenPeriod(QLogger *log, const QSqlDatabase &db, qsetting *setting, QLoadedUser *user,
                         QWidget *receiver, QWidget *parent)
    : QPeriodDialog(parent), ServiceSession(log, db, setting, user, receiver), ui(new Ui::QOpenPeriod)
{
    ui->setupUi(this);
    setWindowTitle(tr("Відкриття періоду"));
    // Read-only while the stock comes from the global database; exec unlocks both fields when it
    // cannot connect.
    ui->sp_weight_syllable->setReadOnly(true);
    ui->sp_lux_postponed->setReadOnly(true);
    setUpRubbish(ui->tv_rubbish, new QOpenPeriodDelegate(nullptr), ui->cb_paym_type, {ui->sp_rubbish_count},
                 ui->sp_rubbish_summ);
    loadRubbish(log, db, this, receiver);

    connect(ui->pb_cancel, &QPushButton::clicked, this, &QOpenPeriod::clos);
    connect(ui->pb_open, &QPushButton::clicked, this, &QOpenPeriod::ok);
    for (QDoubleSpinBox *sp : {ui->sp_weight_from_syllable, ui->sp_lux_in_showroom, ui->sp_lux_postponed,
                               ui->sp_rubbish_count})
        connect(sp, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &QOpenPeriod::CalcWeightIsShowroom);
    connect(ui->sp_weight_syllable, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &QOpenPeriod::ChangWeightSyllable);
    CalcRubish(QModelIndex());
    CalcWeightIsShowroom(0);
}

QOpenPeriod::~QOpenPeriod()
{
    delete ui;
}

// Runs a one-value statement and reads the value as a whole number into out. A missing row or an
// inexact number is reported through fail and gives false.
bool QOpenPeriod::count(const QSqlDatabase &on, const QString &sql, const QVariantList &binds, qint64 *out)
{
    QSqlQuery q(on);
    if (!SqlRun::run(q, sql, binds, receiver, log))
        return false;
    if (!q.next()) {
        fail(SqlRun::errorText(sql, q.lastError()));
        return false;
    }
    if (!Fixed::serverUnits(q.value(0), 0, Fixed::Extra::Refuse, out)) {
        fail(SqlRun::errorText(sql, tr("Число \"%1\" не вдалося прочитати точно.").arg(q.value(0).toString())));
        return false;
    }
    return true;
}

int QOpenPeriod::exec(QString namecon)
{
    if (!QSyncBase::connectGlobalBD(log, global, namecon, settings, receiver)) {
        ui->sp_lux_postponed->setReadOnly(false);
        ui->sp_weight_syllable->setReadOnly(false);
    } else {
        const unsigned int kass = settings->idkass();
        const QString stock = QStringLiteral(
            "SELECT count_syllable,count_showroom FROM goods_shop LEFT JOIN goods ON goods.id=goods_shop.id_goods "
            " WHERE id_rules_goods=2 AND id_shop=(SELECT id_shop FROM kassa WHERE id=?)");
        QSqlQuery q(global);
        qint64 syllable = 0, showroom = 0;
        if (SqlRun::run(q, stock, {kass}, receiver, log) && q.next()) {
            if (!Fixed::serverUnits(q.value(0), 0, Fixed::Extra::Refuse, &syllable)
                || !Fixed::serverUnits(q.value(1), 0, Fixed::Extra::Refuse, &showroom)) {
                // no period opens on a made-up stock
                fail(SqlRun::errorText(stock, tr("Залишок товару не вдалося прочитати точно.")));
                ui->pb_open->setEnabled(false);
            } else {
                // Setting the stock spin fires ChangWeightSyllable, which stores the value as the
                // base. Setting the lux spin then fires CalcWeightIsShowroom, which replaces the
                // stock spin's value with the remainder.
                Fixed::setSpin(ui->sp_weight_syllable, syllable, 3);
                Fixed::setSpin(ui->sp_lux_postponed, showroom, 3);
            }
            if (q.next()) {
                fail(tr("Магазин не може мати два товари з типом 2\nЗв'яжіться з підримкою!"));
                ui->pb_open->setEnabled(false);
            }
        }
        qint64 n = 0;
        if (count(global,
                  QStringLiteral("SELECT COUNT(*) FROM goods_shop LEFT JOIN goods ON goods.id=goods_shop.id_goods "
                                 " WHERE id_rules_goods=3 AND id_shop=(SELECT id_shop FROM kassa WHERE id=?)"),
                  {kass}, &n)
            && n != 1) {
            fail(tr("Магазин повинен мати один товар з типом С.Ваговий Люкс\nЗв'яжіться з підримкою!"));
            ui->pb_open->setEnabled(false);
        }
    }
    const struct {
        const char *sql;
        const char *text;
    } local[] = {{"SELECT COUNT(*) FROM fgoods WHERE id_rules_goods=2",
                  "Магазин повинен мати один товар з типом С.Ваговий\nЗв'яжіться з підримкою!"},
                 {"SELECT COUNT(*) FROM fgoods WHERE id_rules_goods=3",
                  "Магазин повинен мати один товар з типом С.Ваговий Люкс\nЗв'яжіться з підримкою!"}};
    // Both local counts must be 1. A count whose statement fails ends exec with 0 before the form
    // is shown, while a wrong count only disables opening.
    for (const auto &check : local) {
        qint64 n = 0;
        if (!count(db, QString::fromLatin1(check.sql), {}, &n))
            return 0;
        if (n != 1) {
            fail(tr(check.text));
            ui->pb_open->setEnabled(false);
        }
    }
    setResult(0);
    return QDialog::exec();
}

// Remainder = base stock − lux in showroom − weighed from stock − rubbish; for example, 10.000 −
// 2.000 − 3.000 − 0.500 = 4.500. A negative remainder turns the field red. The showroom total is
// lux postponed plus weighed from stock.
void QOpenPeriod::CalcWeightIsShowroom(double)
{
    // Disconnected while the remainder is written, so it is not stored back as the new base and
    // subtracted from again on the next change.
    disconnect(ui->sp_weight_syllable, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
               &QOpenPeriod::ChangWeightSyllable);
    // Lux goods and rubbish leave the same warehouse stock as weighed goods.
    const qint64 rest = Fixed::shownUnits(syllable, 3) - Fixed::spinUnits(ui->sp_lux_in_showroom, 3)
                        - Fixed::spinUnits(ui->sp_weight_from_syllable, 3)
                        - Fixed::spinUnits(ui->sp_rubbish_count, 3);
    Fixed::setSpin(ui->sp_weight_syllable, rest, 3);
    Fixed::setSpin(ui->sp_all_weight_in_showroom,
                   Fixed::spinUnits(ui->sp_lux_postponed, 3) + Fixed::spinUnits(ui->sp_weight_from_syllable, 3), 3);
    ui->sp_weight_syllable->setStyleSheet(Fixed::spinUnits(ui->sp_weight_syllable, 3) < 0
                                              ? QStringLiteral("background-color: #FF3333")
                                              : QString());
    connect(ui->sp_weight_syllable, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
            &QOpenPeriod::ChangWeightSyllable);
}

void QOpenPeriod::ChangWeightSyllable(double)
{
    // Edits of the stock field made outside the recalculation land here and set the base for the
    // next remainder.
    syllable = ui->sp_weight_syllable->value();
}

bool QOpenPeriod::event(QEvent *ev)
{
    if (ev->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(ev);
        // Enter opens the period only while opening is enabled; Backspace closes the form.
        if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && ui->pb_open->isEnabled()) {
            ok();
            return true;
        }
        if (k->key() == Qt::Key_Backspace) {
            clos();
            return true;
        }
    }
    return QDialog::event(ev);
}

// After the permission and stock checks, opens a shift and writes the period: the weighed row, the
// lux row at position 1 and the model's row markers, each with summa 1, plus a write-off of the
// rubbish sum.
void QOpenPeriod::ok()
{
    if (!allowed(PERM_F_OPEN_PERIOD))
        return;
    // A negative remainder is refused only when the stock came from the global database; stock
    // entered by hand is not checked.
    if (global.isOpen() && Fixed::spinUnits(ui->sp_weight_syllable, 3) < 0) {
        fail(tr("Товару на складі не може бути менше 0"));
        return;
    }
    unsigned int shift = 0;
    if (!openShift(&shift))
        return;
    Record weight, lux;
    weight.kind = lux.kind = zuvjournal::TC_MOVING;
    weight.type = lux.type = 1;
    weight.summa = lux.summa = 1; // an opening
    weight.ref = RuleWeight;
    // Count and price both carry the quantity in thousandths, so 3.000 gives 3000.
    weight.count = weight.price = Fixed::spinUnits(ui->sp_weight_from_syllable, 3);
    weight.tax = 5;
    lux.position = 1;
    lux.ref = RuleLux;
    lux.count = lux.price = Fixed::spinUnits(ui->sp_lux_in_showroom, 3);
    lux.tax = 6;
    QList<Record> period{weight, lux};
    QList<Record> rows = rowMarkers(model, 2, 4);
    for (Record &r : rows)
        r.summa = 1;
    period << rows;
    qint64 count = 0, sum = 0;
    rubbishTotals(&count, &sum);
    if (!write(log, db, receiver, shift, user->idUser, period, writeOff(model, sum)))
        return;
    setResult(1);
    close();
}
