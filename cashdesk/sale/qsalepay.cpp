// Journalling a paid receipt: the printer binding is the device host's, the
// receipt writer the receipt journal's.
#include "qsale.h"
#include "ui_qsale.h"

#include "base/qsyncbase.h"
#include "qactions.h"
#include "qchekmodel.h"
#include "qpayment.h"
#include "technics/qprint.h"

QPrint *qsale::createPrinter(const QString &)
{
    // The binding loads the driver from the program's own printer/ folder.
    return new QPrint(m_log, m_set, m_parent);
}

void qsale::destroyPrinter()
{
    delete m_print;
    m_print = nullptr;
}

unsigned int qsale::journal(const QPayment &p)
{
    // The totals and the card travel as the integers they were computed as.
    return QSyncBase::writeChek(m_log, m_db, m_parent, m_set, *m_model, *m_print, m_user,
                                ui->lb_clncod->text().toUInt(), unsigned(m_cardPercent), int(m_discount), sumPay,
                                int(clnBonus), int(m_bonusPlus), m_actions->isBonusCard, sumPay, p.card_last4,
                                p.auth_code, p.sum_cash, p.sum_card, p.sum_cert, p.sum_bonus, 0);
}
