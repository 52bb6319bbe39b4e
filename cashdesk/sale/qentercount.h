#pragma once
// Weight typed by hand on the number keys, in thousandths of a kilogram.
#include <QDialog>

class QLogger;

namespace Ui {
class QEnterCount;
}

class QEnterCount : public QDialog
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
    void closeEvent(QCloseEvent *e) override;

private:
    using QDialog::exec;
    void finish(int result);

    Ui::QEnterCount *ui;
    QLogger *m_log;
    bool pieces;
    int start_value;
    bool may_close = false;
};
