#pragma once
// A spin box that can offer only the two ends of its range: a step from one
// end lands on the other, skipping the values between.
#include <QSpinBox>

class QMSpinBox : public QSpinBox
{
    Q_OBJECT
public:
    explicit QMSpinBox(QWidget *parent = nullptr);
    ~QMSpinBox() override;

    void stepBy(int steps) override;

    bool twoValues = false;
    bool stepDown = false;

public slots:
    void changval(int val);
};
