/*
 * Moves amounts through QDoubleSpinBox as decimal text: the double is printed with scale decimals
 * and then parsed with rounding, so 0.1 reads exactly as shown.
 */
#include "fixedspin.h"

#include "fixedpoint.h"

#include <QDoubleSpinBox>

namespace Fixed {

qint64 shownUnits(double shown, int scale)
{
    return rounded(QString::number(shown, 'f', qBound(0, scale, 17)), scale);
}

qint64 spinUnits(const QDoubleSpinBox *box, int scale)
{
    return shownUnits(box->value(), scale);
}

void setSpin(QDoubleSpinBox *box, qint64 units, int scale)
{
    box->setValue(text(units, scale).toDouble());
}

} // namespace Fixed
