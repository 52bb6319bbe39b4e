#pragma once
// Amounts in the number boxes of the forms. A QDoubleSpinBox keeps a double
// rounded to its decimals; these two are the only way amounts cross it, so
// the figure read is the one the box shows.
#include <QtGlobal>

class QDoubleSpinBox;

namespace Fixed {

// The box's shown value in units of 10^-scale (half away from zero).
qint64 spinUnits(const QDoubleSpinBox *box, int scale);
// The same for a value taken from a box earlier and kept as it was.
qint64 shownUnits(double shown, int scale);
// Shows `units` / 10^scale in the box.
void setSpin(QDoubleSpinBox *box, qint64 units, int scale);

} // namespace Fixed
