#pragma once
// Goods received from a supplier of the chain (a warehouse or another shop)
// recorded as one admission document of the local journal: a record per
// goods line under one number. The upload later raises the shop's stock.
#include <QDialog>
#include <QHash>
#include <QModelIndex>
#include <QSqlDatabase>

#include "qperioddelegates.h"
#include "slujb_op/servicesession.h"

namespace Ui {
class QAdmission;
}
class QSqlQuery;
class QStandardItemModel;

// Editors of the admission table: accepted and invoice quantities (whole
// pieces or kilograms with 3 decimals) and the incoming price; every commit
// is announced as the period dialogs' editors announce theirs.
class QAdmissionDelegate : public QPeriodQtyDelegate
{
    Q_OBJECT
public:
    explicit QAdmissionDelegate(QObject *parent) : QPeriodQtyDelegate(parent) {}
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
};

class QAdmission : public QDialog, private ServiceSession
{
    Q_OBJECT
public:
    enum Col { C_ID = 0, C_BARCODE, C_NAME, C_RULES, C_TYPE, C_PRICE, C_STOCK, C_ACCEPTED, C_INVOICE };

    QAdmission(QLogger *log, const QSqlDatabase &db, qsetting *settings, QLoadedUser *user, QWidget *receiver,
               QWidget *parent);
    ~QAdmission() override;

    int getEndCount(unsigned int id) const { return stock.value(id, 0); }
    int getEndPrice(unsigned int id) const { return prices.value(id, 0); }

public slots:
    int exec(QString namecon);
    void admission();
    void closeadmission();
    void seerch(QString text);
    void changShopSyllable(int);
    void changGroup(int);
    void dblClickLstGoods(QModelIndex index);
    void dblClickAdmisGoods(QModelIndex index);
    void delrowinvoice();
    void changAdmGoods(QModelIndex index);
    void calccount();
    bool UpdateRowChek(QModelIndex &index);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *) override {}

private:
    using QDialog::exec;
    void openEditor(const QModelIndex &cell);
    // id -> first column of a two-column global query; false after reporting.
    bool readLookup(const QString &sql, const QVariantList &binds, QHash<unsigned int, int> *out);
    QString kindCondition() const;

    Ui::QAdmission *ui;
    QStandardItemModel *goods;
    QStandardItemModel *admiss;
    QAdmissionDelegate *delegate;
    // Read once per run from the global database.
    QHash<unsigned int, int> stock;  // thousandths in the shop
    QHash<unsigned int, int> prices; // last admission price, kopecks
    unsigned int shift = 0;
};
