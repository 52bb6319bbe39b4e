#pragma once
// A global database made by the back office itself with shop groups, shops
// (one run from the office per group), goods with barcodes, prices and
// promotions, and a logged-in user who may see groups 2 and 3.
#include <QAbstractItemModel>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLatin1String>
#include <QList>
#include <QObject>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTableView>
#include <QTest>
#include <QVariant>
#include <QVariantList>
#include <memory>

#include "modal.h"
#include "managment/qregistersale.h"
#include "msgsink.h"
#include "officefixture.h"
#include "qloadeduser.h"
#include "setting/setting.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

struct RegSaleFixture : zuvtest::OfficeFixture<MsgWidget> {
    RegSaleFixture()
    {
        if (!ok())
            return;
        user->permis[PERM_BACKOFFICE] = PL_FULL;
        user->permis[PERM_MAN_SALE] = PL_FULL;
        user->idUser = 1;
        user->lstGroup = QStringList{"1", "2", "3"};
        // Shop 1 (7-day cycle) and shop 5 are run from the office; shop 2's
        // office desk is blocked, shop 3 is blocked, shop 6's group is not
        // the user's; shop 4 is a warehouse.
        exec("INSERT INTO group_shop(id,name) VALUES(2,'North'),(3,'South'),(4,'Hidden');\n"
             "INSERT INTO procent(id,name,discount,sum,auto,block) VALUES(1,'base',300,0,0,0);\n"
             "INSERT INTO users(id,login,pass,key_prem,name,surname,id_g_prem) "
             "VALUES(2,'other','x','k2','Other','User',1);\n"
             "INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES"
             "(1,'Shop A','A',2,7,0),(2,'Shop B','B',2,1,0),(3,'Shop C','C',2,1,1),"
             "(4,'Warehouse N','W',3,0,0),(5,'Shop E','E',3,1,0),(6,'Shop H','H',4,1,0),(7,'Office','O',3,-1,0);\n"
             "INSERT INTO kassa(id,id_shop,advertising_str,head_edit,block) VALUES"
             "(1,1,'office A',1,0),(2,1,'till A',0,0),(3,2,'office B',1,1),(4,3,'office C',1,0),"
             "(5,5,'office E',1,0),(6,6,'office H',1,0),(7,4,'office W',1,0);\n"
             "INSERT INTO group_goods(id,name) VALUES(2,'g2'),(3,'g3'),(4,'g4'),(5,'g5'),(6,'g6')");
        sink.clear();
    }
    // The same with a test's own rows, written once the base is ready (a
    // failed row makes the fixture not ok).
    explicit RegSaleFixture(void (*seed)(RegSaleFixture &)) : RegSaleFixture()
    {
        if (ok())
            seed(*this);
    }

    bool exec(const QString &sql)
    {
        if (!tdb.exec(sql)) {
            error = tdb.error();
            return false;
        }
        return true;
    }
    // Goods: id, name, price (kopecks), piece?, rule, group, tax, bonus_disk.
    void goods(int id, const QString &name, int price, bool piece = true, int rule = 1, int group = 1, int tax = 1,
               bool disk = false, int block = 0)
    {
        QSqlQuery q(db);
        q.prepare("INSERT INTO goods(id,name,name_short,price,type,group_g,tax,bonus_disk,id_rules_goods,block) "
                  "VALUES(?,?,?,?,?,?,?,?,?,?)");
        for (const QVariant &v : QVariantList{id, name, name.left(32), price, piece, group, tax, disk, rule, block})
            q.addBindValue(v);
        if (!q.exec())
            error = q.lastError().text();
    }
    void inShop(int shop, int goodsId, int hall, int stock, int action = 1)
    {
        exec(QString("INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable,id_action) "
                     "VALUES(%1,%2,%3,%4,%5)")
                 .arg(shop)
                 .arg(goodsId)
                 .arg(hall)
                 .arg(stock)
                 .arg(action));
    }

    // Rows as "a|b|c" with NULL spelled out.
    QStringList rows(const QString &sql) { return zuvtest::rowsOf(db, sql); }

    std::unique_ptr<QRegisterSale> window()
    {
        return std::unique_ptr<QRegisterSale>(new QRegisterSale(&db, user, &sink, nullptr));
    }
    // The window on a shop of a group, every row listed.
    std::unique_ptr<QRegisterSale> window(const QString &group, const QString &shop)
    {
        auto win = window();
        win->findChild<QComboBox *>("cb_group")->setCurrentText(group);
        win->findChild<QComboBox *>("cb_shop")->setCurrentText(shop);
        win->findChild<QSpinBox *>("sp_limit")->setValue(-1);
        return win;
    }
    // Mode 1 admission, 3 moving, any other sale.
    static void setMode(QRegisterSale *win, unsigned short mode)
    {
        if (mode == 1)
            win->admissionmode();
        else if (mode == 3)
            win->movingmode();
        else
            win->salemode();
    }
};

#define REQUIRE_FIXTURE(f) \
    if (!(f).ok()) \
        QFAIL(qPrintable((f).error))

// A named child widget of a window or dialog.
template <class T>
T *w(QObject *parent, const char *name)
{
    return parent->findChild<T *>(QLatin1String(name));
}

// The first row whose column 0 holds the id, or -1.
inline int rowOf(const QAbstractItemModel *m, int id)
{
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->index(r, 0).data().toInt() == id)
            return r;
    return -1;
}

// Commits the editor open on the view's current cell, with a value typed
// into it first (a null text leaves its value).
inline void commitOpenEditor(QTableView *view, const QString &value = QString())
{
    QWidget *editor = view->indexWidget(view->currentIndex());
    QVERIFY2(editor, "no editor open");
    if (auto *d = qobject_cast<QDoubleSpinBox *>(editor)) {
        if (!value.isNull())
            d->setValue(value.toDouble());
    } else if (auto *s = qobject_cast<QSpinBox *>(editor)) {
        if (!value.isNull())
            s->setValue(value.toInt());
    }
    emit view->itemDelegate()->commitData(editor);
    emit view->itemDelegate()->closeEditor(editor);
}

// A model's rows, some columns, as "a|b|c".
inline QStringList modelRows(const QAbstractItemModel *m, const QList<int> &cols)
{
    QStringList out;
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c : cols)
            cells << m->index(r, c).data().toString();
        out << cells.join('|');
    }
    return out;
}
