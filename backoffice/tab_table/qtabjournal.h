#pragma once
// Read-only catalogue tabs: goods per shop (goods_shop with the shop's
// address and the goods name), the record kinds of the journal, and the
// header-only lists of journal records and shifts (their rows are shown by
// the reports section).
#include "qtab.h"

class QTabGoodsShops : public QTab
{
    Q_OBJECT
public:
    QTabGoodsShops(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QTabGoodsShops() override;
};

class QTabTypeTrans : public QTab
{
    Q_OBJECT
public:
    QTabTypeTrans(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QTabTypeTrans() override;
};

class QTabTransaction : public QTab
{
    Q_OBJECT
public:
    QTabTransaction(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QTabTransaction() override;
};

class QTabZZvit : public QTab
{
    Q_OBJECT
public:
    QTabZZvit(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QTabZZvit() override;
};
