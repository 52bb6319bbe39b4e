#pragma once
// The tab "Продаж та прийом": the office plays the head-edited cash desk of a
// shop, registering admissions into its stock, moves from stock to hall and
// sales, and opening and closing its shifts and stock periods. Everything is
// written straight into the global journal in the cash desk's own numbering
// by GoodsPostings; the window turns its rows into the postings' data, asks
// and tells.
#include <QDate>
#include <QItemDelegate>
#include <QList>
#include <QMetaObject>
#include <QModelIndex>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QVariantList>

#include <QWidget>
#include <functional>
#include <memory>

#include "goodspostings.h"

class QLoadedUser;
struct PeriodRubbishSale;
class QSqlQuery;
class QTabWidget;

namespace Ui {
class QRegisterSale;
}

// Editors of the document table; they follow the window's mode.
class QRegSaleDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    QRegSaleDelegate(const unsigned short &mode, QObject *parent);
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

signals:
    void changmodel(QModelIndex index);

private:
    const unsigned short &mode;
    QObject *receiver;
};

class QRegisterSale : public QWidget
{
    Q_OBJECT
public:
    enum Mode : unsigned short { ModeNone = 0, ModeAdmission = 1, ModeSale = 2, ModeMoving = 3 };

    // Document columns read by the writers.
    enum Col {
        C_ID = 0, C_BARCODE = 1, C_NAME = 2, C_HALL = 3, C_STOCK = 4, C_RULES = 5, C_TYPE = 6,
        C_DISK = 7, C_TAX = 8, C_COUNT = 9,
        C_DOC = 10,                         // admission: count by the documents
        C_ACT_TYPE = 10, C_ACT_VAL = 11, C_ACT_NAME = 14, C_PRICE = 15, C_COST = 16, C_DISC = 17,
        C_OLD_HALL = 8, C_OLD_STOCK = 9     // moving: counts in the database
    };

    struct good_moving {
        QString idGood;
        QString barcode;
        QString typeGood;
        QString newShowroom;
        QString newSyllable;
        QString countMove;
        QString toShowroom;
    };

    QRegisterSale(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent);
    ~QRegisterSale() override;

    // Shift state and numbering, read through the postings.
    QString isOpenZ(bool *ok);
    QString getIdZ();
    QString getIdNewCheck();
    int GetMinDay(QDate *lastZ);
    static QString WeekDaySql(QDate date);

    // Document editing.
    bool UpdateRowChek(QModelIndex &index);
    QString calcDiscRow(int row);
    void calcsumm();
    void calcsummcount();

    // Sale posting.
    bool VerifyChek();
    quint32 writeChek(QString sumdisc, QString paysum, QString paycash, QString paycard, QString paycert,
                      QString paybezn3);

    // Deferred receipts.
    bool isCdCheks(QStandardItemModel *model);

    // Shift closing.
    bool CloseZ_zvit();
    // Stock periods.
    bool ClosePeriod();
    bool OpenPeriod();

    // Forwarded from the postings: called inside a posting once its numbers
    // are read; lets a test play a writer that takes the same number then.
    std::function<void()> onNumbersTaken;
    // The time of day joined to the working date; null: the clock's (tests
    // pin it to check promotion hours).
    QTime timeOfDay;

public slots:
    void enablechangshop();
    void admissionmode();
    void salemode();
    void admission();
    void sale();
    void changGroup(QString);
    void changAppGroup(int);
    void loadwith(int);
    void changShop(QString);
    void seerch();
    void seerch(QString);
    void seerchmoving();
    void seerchmoving(QString);
    void changTvCheck(QModelIndex index);
    void doubleClickedTvGoods(QModelIndex index);
    void doubleClickedTvCheck(QModelIndex index);
    void delrowchek();
    void moving();
    void movingmode();
    void LoadChekFromCd(QModelIndex);
    void MovingAllGoods();
    void pbOpenPeriod();
    void pbClosePeriod();
    void DelCdChek();
    bool eventFilter(QObject *obj, QEvent *ev) override;
    bool end();

private:
    friend class TestRegisterSale;
    bool switchMode(unsigned short newMode);
    void applyModeWidgets(unsigned short newMode);
    void rewire(unsigned short newMode);
    bool hasUnposted() const;
    // Only full rights (permission 71 at level 1) write; view only shows and
    // searches. mayWrite tells a refused user, writeAllowed only answers.
    bool writeAllowed() const;
    bool mayWrite();
    // The known shift was closed by another office: told and forgotten.
    bool closedElsewhere();
    bool askDropUnposted();
    QDateTime workDateTime() const;
    QString shopData() const;
    // The fifteen goods columns of the search and of a deferred day, and
    // their FROM part up to the conditions.
    static QString goodsColumnsSql();
    QString searchFilter(QVariantList *binds, const QString &bindName) const;
    void bindGoodsValues(QSqlQuery &q) const;
    // The fifteen cells of a goods-list row from a row of goodsColumnsSql.
    static QVariantList goodsCells(const QSqlQuery &q);
    void appendGoodsRow(QStandardItemModel *model, const QSqlQuery &q, int row);
    void clearDocument();
    good_moving *findMoving(const QString &idGood);
    // Sums of the sale document in kopecks: line costs and line discounts.
    void saleTotals(qint64 *sum, qint64 *disc) const;
    // The postings on the shop's desk as the window shows it now.
    GoodsPostings &postings();
    // The known shift's number, "" for none.
    QString idZ() const;
    // A posting run and its failures told; with askRetry a failed one is
    // offered again.
    bool runPosting(const std::function<GoodsPostings::Outcome()> &post, bool askRetry = false);
    // The window's rubbish lines (the last table row first) in the table's order.
    static GoodsPostings::RubbishSale rubbishSale(const PeriodRubbishSale &sale);
    void removeCdDay(const QDate &day);

    // A goods search: forward only, the caller's named values and the
    // filter's ":t" bound; a failure reported.
    bool execSearch(QSqlQuery &q, const QString &sql, const QVariantList &filterBinds,
                    const std::function<void(QSqlQuery &)> &bind, const QString &place);
    void criticalBox(const QString &sql, const QSqlError &error);
    // The day checks of a period opening or closing, with their warnings.
    bool periodDayAllowed(bool opening);

    Ui::QRegisterSale *ui;
    QSqlDatabase *db;
    QLoadedUser *user;
    QObject *receiver;
    QWidget *parentWgt;
    QStandardItemModel *modelGoods;
    QStandardItemModel *modelChek;
    QStandardItemModel *modelCdChek;
    QRegSaleDelegate *delegate;
    unsigned short mode;
    std::unique_ptr<GoodsPostings> posts;
    QString idShop;
    QString idKass;
    QList<good_moving *> lstMoving;
    QDate dateCdChek;

    QList<QMetaObject::Connection> searchConns; // search line and boxes to the mode's search
    QList<QMetaObject::Connection> postConns;   // "провести" and the deferred days to the mode's slots
    bool appSourceWired = false;
};
