#pragma once
// Weight typed by hand on the number keys, in thousandths of a kilogram.
#include "qtilldialog.h"

class QLogger;

namespace Ui {
class QEnterCount;
}

class QEnterCount : public QTillDialog
{
    Q_OBJECT
public:
    QEnterCount(QLogger *log, bool pieces, int value, QWidget *parent = nullptr);
    ~QEnterCount() override;

    // The weight in thousandths (above 0), or -1.
    int exec(QString title);
    // One digit into a weight text of ten characters ("     0.000").
    static QString enterchar(QString key, QString text);

public slots:
    void enter();
    void canc();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    using QDialog::exec;

    Ui::QEnterCount *ui;
    QLogger *m_log;
    bool pieces;
    int start_value;
};
