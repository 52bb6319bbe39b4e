#pragma once
// Fills the derived money columns of the receipt: the percentage-promotion
// discount (19), the client-card discount (20) and the bonus earned (18).
// Works on the model alone: no database, no messages.
#include <QObject>
#include <functional>

class QLogger;
class QStandardItemModel;

class QActions : public QObject
{
    Q_OBJECT
public:
    QActions(QLogger *log, QStandardItemModel &model, QObject *parent = nullptr);

    // The card read for this receipt. The rate is kept in hundredths of a
    // percent (500 = 5 %), as the card lookup delivers it, so that every
    // amount stays an exact integer.
    bool isBonusCard = false;
    int clientPercent = 0;

    void type_action_2(int row);
    void discount(int row);
    void bonusplus(int row);

public slots:
    // A negative row means every row.
    void recalcModel(int row);

private:
    // Lines without a promotion that earn the card's discount or bonus, with
    // their cost in kopecks: the given row, or every row for a negative one.
    void eachEarningLine(int row, const std::function<void(int, qint64)> &fn);

    QLogger *m_log;
    QStandardItemModel &m_model;
};
