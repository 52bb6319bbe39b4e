#pragma once
// The drawer-counting aid: pieces per denomination typed on the number keys,
// with the row sums and the totals. Counts stay between openings.
#include <QDialog>
#include <QMap>

class qsetting;
class QLineEdit;
class QLabel;

namespace Ui {
class QCalcCash;
}

class QCalcCash : public QDialog
{
    Q_OBJECT
public:
    QCalcCash(qsetting *settings, QWidget *parent = nullptr);
    ~QCalcCash() override;

    bool eventFilter(QObject *watched, QEvent *e) override;

    // Totals of the last recalculation: banknotes in hryvnias, coins in
    // kopecks, everything in kopecks (64 bits: the largest counts overflow 32).
    qint64 billTotal() const { return m_bills; }
    qint64 coinTotal() const { return m_coins; }
    qint64 allTotal() const { return m_bills * 100 + m_coins; }
    int currentRow() const { return m_row; }

    void calc();
    void setCurFocus(int row);
    void NextEnterCount();
    void PrevEnterCount();

public slots:
    int exec() override;
    bool close();
    void clear();
    void print();

private:
    enum { ROWS = 15, BILL_ROWS = 9 };
    QList<QWidget *> watched() const;

    Ui::QCalcCash *ui;
    qsetting *m_set;
    QMap<int, QLineEdit *> *m_count;
    QMap<int, QLabel *> *m_sum;
    QMap<int, int> *m_value;
    int m_row = 1;
    qint64 m_bills = 0;
    qint64 m_coins = 0;
};
