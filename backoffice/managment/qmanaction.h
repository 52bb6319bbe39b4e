#pragma once
// The promotion assignment page ("Управління акціями"): a shops tree (all
// shops, shop groups, shops), a goods tree with check marks and the
// promotion choice. The marks show which goods carry the chosen promotion in
// the current scope; a changed mark sets goods_shop.id_action of the scope's
// existing rows at once (1, "Без акції", when unchecked), and then shows
// what the server holds (qgroupedtree.h, followGoodsMark).
#include <QHash>
#include <QMainWindow>
#include <QString>
#include <QVariant>

#include "qsqlrun.h"

class QLoadedUser;
class QSqlDatabase;
class QSqlQuery;
class QTreeWidgetItem;

namespace Ui {
class QManAction;
}

class QManAction : public QMainWindow
{
    Q_OBJECT
public:
    // user: its permitted shop groups bound what is shown and written;
    // without full permission 72 nothing is written.
    QManAction(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent);
    ~QManAction() override;

    bool LoadShops();
    bool LoadGoods();

public slots:
    void TreeItemChanged(QTreeWidgetItem *item, int);
    void CheckGood(QTreeWidgetItem *item, int);
    void ChangCbAction(int);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool run(QSqlQuery &q, const QString &sql, const QVariantList &values);
    bool mayWrite() const;
    bool permittedGroup(unsigned int group) const;
    // The shops a shops-tree item stands for: a condition on table shops.
    SqlStatement shopsOf(const QTreeWidgetItem *item) const;

    Ui::QManAction *ui;
    QSqlDatabase *m_db;
    QLoadedUser *m_user;
    QObject *m_receiver;
    QWidget *m_parent;
    QHash<unsigned int, QTreeWidgetItem *> m_goodsItems; // goods id -> its item, built at load
    QTreeWidgetItem *m_currentAtPress = nullptr;
    bool m_marking = false; // a refresh sets marks: nothing is written
    bool m_active = false;  // loaded: marks follow the shops tree
};
