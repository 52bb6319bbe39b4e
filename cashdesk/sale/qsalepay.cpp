// Journalling a paid receipt: the printer binding is the device host's, the
// receipt writer the receipt journal's.
#include "qsale.h"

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

bool qsale::journal(const QPayment &)
{
    // The receipt writer is not part of the program yet: nothing is kept.
    return false;
}
