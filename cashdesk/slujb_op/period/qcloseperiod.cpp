/*
 * Closes the stock period. exec checks on the global database whether the till's period is open:
 * it asks before going on when the state is unknown and refuses when the period is already closed,
 * then shows the form. ok checks the permission and opens a shift. It then writes a period record
 * built from the lux fields and the model's row markers, together with a write-off of the rubbish
 * total.
 */
#include "qcloseperiod.h"

#include "base/qsyncbase.h"
#include "fixedspin.h"
#include "qcloseperiodform.h"
#include "qloadeduser.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qqestion.h"
#include "qsetting.h"
#include "slujb_op/period/tillperiod.h"

using namespace TillPeriod;

QClosePeriod::QClosePeriod(QLogger *log, const QSqlDatabase &db, qsetting *setting, QLoadedUser *user,
                           QWidget *receiver, QWidget *parent)
    : QClosePeriodCore(parent), ServiceSession(log, db, setting, user, receiver)
{
    loadRubbish(log, db, this, receiver);
    connect(ui->pb_close_period, &QPushButton::clicked, this, &QClosePeriod::ok);
}

int QClosePeriod::exec(QString namecon)
{
    // Without a global connection the period state is not checked, and the form opens anyway.
    if (QSyncBase::connectGlobalBD(log, global, namecon, settings, receiver)) {
        QDateTime when;
        const int state = QSyncBase::isPeriodOpen(log, global, db, int(settings->idkass()), when, receiver);
        if (state == QSyncBase::PeriodUndefined) {
            if (!QQestion::question(this, tr("Закрити період?"),
                                    tr("Не вдалося визначити статус періоду.\nВи впевненні що бажаєте закрити період?"),
                                    false))
                return 0;
        } else if (state == QSyncBase::PeriodClose) {
            QQestion::question(this, tr("Попередження!"), tr("Період вже закрито!"), true);
            return 0;
        }
    }
    showDocuments(weightDoc, luxDoc);
    setResult(0);
    return QDialog::exec();
}

void QClosePeriod::ok()
{
    if (!allowed(PERM_F_CLOSE_PERIOD))
        return;
    unsigned int shift = 0;
    if (!openShift(&shift))
        return;
    // The rule-2 row carries the lux figures; no row takes position 1.
    Record lux;
    lux.kind = zuvjournal::TC_MOVING;
    lux.type = 1;
    lux.ref = RuleWeight;
    // Spin values become thousandths, so 1.250 gives 1250.
    lux.count = Fixed::spinUnits(ui->sp_lux, 3);
    lux.price = Fixed::spinUnits(ui->sp_lux_doc, 3);
    lux.tax = 3;
    QList<Record> period{lux};
    period << rowMarkers(model, 2, 2);
    qint64 count = 0, sum = 0;
    rubbishTotals(&count, &sum);
    // The rubbish sum is capped at the cost field's maximum in hundredths; a maximum of 9999.99
    // allows 999999.
    sum = qMin<qint64>(sum, qint64(ui->sp_rubbish_cost->maximum() * 100));
    if (!write(log, db, receiver, shift, user->idUser, period, writeOff(model, sum)))
        return;
    setResult(1);
    close();
}
