// Journalling a paid receipt: the printer binding and the receipt writer
// are the device host's and the receipt journal's.
#include "qsale.h"

#include "qpayment.h"

QPrint *qsale::createPrinter(const QString &)
{
    return nullptr;
}

void qsale::destroyPrinter()
{
}

bool qsale::journal(const QPayment &)
{
    return false;
}
