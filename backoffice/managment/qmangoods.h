#pragma once
// The goods-to-shops page ("Управління товарами"): a shop tree (all shops,
// shop groups, shops) and a goods tree with check marks; a click on the
// shop tree shows which goods the entry carries, a changed mark writes
// goods_shop at once and then shows what the server holds (qgroupedtree.h,
// followGoodsMark). Rows that still carry stock are never removed.
#include <QHash>
#include <QMainWindow>
#include <QSqlDatabase>
#include <QString>

class QLoadedUser;
class QTreeWidgetItem;

namespace Ui {
class QManGoods;
}

class QManGoods : public QMainWindow
{
    Q_OBJECT
public:
    // user: only its permitted shop groups are shown and written; without
    // full permission 70 nothing is written.
    QManGoods(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent);
    ~QManGoods() override;

    bool LoadShops();
    bool LoadGoods();

public slots:
    void TreeItemChanged(QTreeWidgetItem *item, int column);
    void CheckGood(QTreeWidgetItem *item, int column);

private:
    bool run(QSqlQuery &q, const QString &sql);
    // "group_shop IN (...)" of the permitted shop groups ("FALSE" for none).
    QString permittedGroups(const QString &column) const;
    bool mayWrite() const;

    Ui::QManGoods *ui;
    QSqlDatabase *m_db;
    QObject *m_receiver;
    QLoadedUser *m_user;
    QHash<unsigned int, QTreeWidgetItem *> m_goodsItems; // goods id -> its item, built at load
    bool m_marking = false; // marks are being set: no write
};
