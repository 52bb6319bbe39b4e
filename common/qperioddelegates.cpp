/*
 * Quantity editing for the period tables: the editor loads a cell's text as a number, and a commit
 * writes it back with three decimals only when the value changed.
 */
#include "qperioddelegates.h"

#include <QDoubleSpinBox>

QWidget *QPeriodQtyDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *e = new QDoubleSpinBox(parent);
    e->setDecimals(3);
    e->setRange(0, 999999999);
    e->setSingleStep(0.05);
    return e;
}

void QPeriodQtyDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *e = qobject_cast<QDoubleSpinBox *>(editor))
        e->setValue(index.data(Qt::DisplayRole).toString().toDouble());
}

void QPeriodQtyDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *e = qobject_cast<QDoubleSpinBox *>(editor)) {
        e->interpretText();
        if (e->value() != index.data(Qt::DisplayRole).toString().toDouble())
            model->setData(index, QString::number(e->value(), 'f', 3), Qt::EditRole);
    }
    // Emitted on every commit, changed or not, so the dialog recomputes the line and its totals
    // each time.
    emit changmodel(index);
}
