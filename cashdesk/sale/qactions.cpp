/*
 * Writes the derived money columns of the receipt model row by row: the percentage promotion into
 * COL_SALE_ACT, the card discount into COL_SALE_CLN and the earned bonus into COL_BONUS_PLUS. The
 * caller sets isBonusCard and clientPercent before recalcModel. That flag decides which of
 * discount and bonusplus fills its column; the other step resets its own column on every row.
 */
#include "qactions.h"

#include <QStandardItemModel>

#include "fixedpoint.h"
#include "qchekmodel.h"

namespace {
// Values of COL_TYPE_ACTION: no promotion, and a percentage promotion.
enum { KIND_NONE = 1, KIND_PERCENT = 2 };
}

QActions::QActions(QLogger *log, QStandardItemModel &model, QObject *parent)
    : QObject(parent), m_log(log), m_model(model)
{
}

void QActions::recalcModel(int row)
{
    type_action_2(row);
    discount(row);
    bonusplus(row);
}

// Rows a step covers: one (when it exists) or, for a negative row, all.
static QPair<int, int> span(const QStandardItemModel &m, int row)
{
    // A row past the end gives an empty span, so the step changes nothing.
    if (row < 0)
        return {0, m.rowCount()};
    if (row >= m.rowCount())
        return {0, 0};
    return {row, row + 1};
}

static QVariant lineCell(const QStandardItemModel &m, int row, int col)
{
    return m.data(m.index(row, col), Qt::DisplayRole);
}

void QActions::eachEarningLine(int row, const std::function<void(int, qint64)> &fn)
{
    const auto s = span(m_model, row);
    for (int r = s.first; r < s.second; ++r) {
        // Lines with a promotion, or without the COL_DISC_CALC_BONUS flag, earn nothing from the
        // card.
        if (lineCell(m_model, r, QChekModel::COL_TYPE_ACTION).toUInt() != KIND_NONE
            || !lineCell(m_model, r, QChekModel::COL_DISC_CALC_BONUS).toBool())
            continue;
        fn(r, Fixed::cell(lineCell(m_model, r, QChekModel::COL_COST), 2));
    }
}

void QActions::type_action_2(int row)
{
    const auto s = span(m_model, row);
    for (int r = s.first; r < s.second; ++r) {
        if (lineCell(m_model, r, QChekModel::COL_TYPE_ACTION).toUInt() != KIND_PERCENT)
            continue;
        const qint64 cost = Fixed::cell(lineCell(m_model, r, QChekModel::COL_COST), 2);
        // The rate is the line's COL_VAL_ACTION_0 integer, taken as it stands.
        const qint64 rate = lineCell(m_model, r, QChekModel::COL_VAL_ACTION_0).toLongLong();
        m_model.setData(m_model.index(r, QChekModel::COL_SALE_ACT), Fixed::money(Fixed::percentOf(cost, rate)));
    }
}

void QActions::discount(int row)
{
    if (isBonusCard) {
        // A bonus card gives no discount: this also clears what a discount
        // card read before it left on the lines.
        for (int r = 0; r < m_model.rowCount(); ++r) {
            if (lineCell(m_model, r, QChekModel::COL_TYPE_ACTION).toUInt() != KIND_NONE)
                continue;
            const QModelIndex i = m_model.index(r, QChekModel::COL_SALE_CLN);
            // Bonus-payable lines get the integer 0 each time; the others are rewritten only when
            // their amount is not already zero.
            if (lineCell(m_model, r, QChekModel::COL_PAYM_BONUS).toBool())
                m_model.setData(i, 0);
            else if (Fixed::cell(i.data(), 2) != 0)
                m_model.setData(i, Fixed::money(0));
        }
        return;
    }
    eachEarningLine(row, [this](int r, qint64 cost) {
        m_model.setData(m_model.index(r, QChekModel::COL_SALE_CLN),
                        Fixed::money(Fixed::percentOf(cost, clientPercent)));
    });
}

void QActions::bonusplus(int row)
{
    if (!isBonusCard) {
        // Only cells that are not already the integer 0: this runs after every scan.
        for (int r = 0; r < m_model.rowCount(); ++r) {
            const QVariant v = lineCell(m_model, r, QChekModel::COL_BONUS_PLUS);
            if (v.userType() != QMetaType::Int || v.toInt() != 0)
                m_model.setData(m_model.index(r, QChekModel::COL_BONUS_PLUS), 0);
        }
        return;
    }
    eachEarningLine(row, [this](int r, qint64 cost) {
        // Stored as a plain integer, not money text, because the model's row cache reads this
        // column with toLongLong.
        m_model.setData(m_model.index(r, QChekModel::COL_BONUS_PLUS), Fixed::percentOf(cost, clientPercent));
    });
}
