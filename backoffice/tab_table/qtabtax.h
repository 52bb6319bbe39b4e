#pragma once
// The tax groups ("Податкові групи"): names and rates edited in place, each
// committed cell written at once; rates shown in percent with two decimals
// and stored in hundredths of a percent.
#include <QItemDelegate>

#include "qtab.h"

class QTabTaxDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    QTabTaxDelegate(QSqlDatabase *db, QObject *receiver);
    ~QTabTaxDelegate() override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    int m_maxName = 32767;
    int m_maxRate = 5;
    // Whose permission every write needs (none set: refused).
    const QLoadedUser *m_user = nullptr;

signals:
    void update(bool isClear);

private:
    QSqlDatabase *m_db;
    QObject *m_receiver;
};

class QTabTax : public QTab
{
    Q_OBJECT
public:
    QTabTax(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QTabTax() override;

public slots:
    void ShowData(bool isClear);

protected:
    QVariant cellValue(int column, const QVariant &value) const override;

private:
    QTabTaxDelegate *m_taxDelegate;
};
