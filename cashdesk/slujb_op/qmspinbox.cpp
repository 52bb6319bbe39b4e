/*
 * Spin box whose two-value mode turns any step away from an end into a jump to the far end, in the
 * direction stepBy recorded.
 */
#include "qmspinbox.h"

QMSpinBox::QMSpinBox(QWidget *parent) : QSpinBox(parent)
{
    connect(this, QOverload<int>::of(&QSpinBox::valueChanged), this, &QMSpinBox::changval);
}

QMSpinBox::~QMSpinBox() = default;

void QMSpinBox::stepBy(int steps)
{
    stepDown = steps < 0;
    QSpinBox::stepBy(steps);
}

void QMSpinBox::changval(int val)
{
    if (!twoValues || val == minimum() || val == maximum())
        return;
    // With range 1..7 at 7, one step down gives 6, which then jumps to 1.
    setValue(stepDown ? minimum() : maximum());
}
