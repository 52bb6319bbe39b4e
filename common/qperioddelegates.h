#pragma once
// Quantity editors of the stock-period dialogs of both programs: a spin box
// of kilograms with 3 decimals; every commit is announced so that the dialog
// can recompute the line and its totals.
#include <QItemDelegate>

class QPeriodQtyDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    explicit QPeriodQtyDelegate(QObject *parent) : QItemDelegate(parent) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

signals:
    void changmodel(const QModelIndex &index) const;
};

// The period-opening dialogs' delegate.
class QOpenPeriodDelegate : public QPeriodQtyDelegate
{
    Q_OBJECT
public:
    explicit QOpenPeriodDelegate(QObject *parent) : QPeriodQtyDelegate(parent) {}
};

// The period-closing dialogs' delegate.
class QClosePeriodDelegate : public QPeriodQtyDelegate
{
    Q_OBJECT
public:
    explicit QClosePeriodDelegate(QObject *parent) : QPeriodQtyDelegate(parent) {}
};
