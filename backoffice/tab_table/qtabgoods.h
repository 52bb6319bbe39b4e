#pragma once
// Goods: the list tab (goods with their barcodes, filtered by group and a
// search text) and the goods card that adds or edits one item with its price
// rows and barcodes in one transaction.
#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include "qdbtransaction.h"
#include "qtab.h"
#include "qrecorddialog.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLineEdit;
class QLoadedUser;
class QSqlDatabase;
class QSqlQuery;
class setting;

namespace Ui {
class QAddEdtGoods;
}

// Sale rules of goods (rules_goods.id).
enum GoodsRule : unsigned {
    GR_NONE = 1,
    GR_WEIGHT = 2,
    GR_WEIGHT_LUX = 3,
    GR_WRITE_OFF = 4
};

class QAddEdtGoods : public QRecordDialog
{
    Q_OBJECT
public:
    // id: empty adds a new item, else the id of the item to edit; after a
    // saved add it holds the new id. user: only full goods permission saves.
    QAddEdtGoods(QTab *tab, QSqlDatabase *db, QString *id, QString &query, QObject *receiver,
                 QWidget *parent, QLoadedUser *user);
    ~QAddEdtGoods() override;

    bool eventFilter(QObject *watched, QEvent *event) override;
    // 0 at once when the item to edit does not exist.
    int exec() override;

public slots:
    void btcancel();
    void btok();
    void ChangeShtrih(QLineEdit *edit);
    void ChangeShortName(QString str);
    void addprice();
    void delprice();
    void addshc();
    void delshc();
    void insertprice(int price, int day, QString group, QString shop);
    void changRules(int);

private:
    bool NewRecord();
    bool UpdateRecord();
    // Their writes: the card's rows in one marked write; added: the new
    // item's id once known.
    bool insertCard(QString *added);
    bool updateCard(qulonglong goodsId);
    bool becomeEdit(const QString &id) override;
    // The card's own fields in the order of their placeholders, shared by
    // the insert and the update.
    QVariantList cardFields() const;

    // The one-item-per-group check of rules 2 and 3; false refuses the save.
    bool ruleFree(bool editing);
    // The four statements that rewrite the item's prices and barcodes.
    bool writeLists(qulonglong goodsId);
    QDbTransaction::Report saveReport() const;
    // A failed read of the card or its choices, in words (the server's text to the log).
    QString loadText(const QString &statement, const QSqlError &error) const;
    // A price row; groupId / shopId keep a loaded row's own group and shop.
    void insertPriceRow(qint64 price, int day, const QString &group, const QVariant &groupId,
                        uint shopId, const QString &shopText);
    void loadDictionaries();
    void loadRecord();
    void loadLists(qulonglong goodsId);
    static void selectById(QComboBox *box, uint id);
    static void selectByText(QComboBox *box, const QString &text);
    void normalisePrice();
    void codeToBarcode();

    Ui::QAddEdtGoods *ui;
    QSqlDatabase *m_db;
    QString *m_id;
    QObject *m_receiver;
    int m_maxName = 0;
    int m_maxShortName = 0;
    QStringList m_groupShops;
    QList<uint> m_groupShopIds;
    QString m_defGroupShop;
    QTab *m_tab;
    QString m_query;
    QLoadedUser *m_user;
    bool m_notFound = false;
};

class QTabGoods : public QTab
{
    Q_OBJECT
public:
    QTabGoods(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
              QWidget *parent);
    ~QTabGoods() override;

    // The LIKE pattern of a search text: a substring match in which "%" and
    // "_" keep their wildcard meaning and a backslash is an ordinary letter.
    static QString likePattern(const QString &text);

public slots:
    void Edit(QModelIndex index = QModelIndex());
    void Add();
    void seerch(int);
    void seerch(QString);

protected:
    QVariant cellValue(int column, const QVariant &value) const override;

private:
    // After a saved card: the whole list with the filters when another
    // instance changed goods, else the one row.
    void refresh(const QString &id, const QModelIndex &index, bool isNew);
    // The count that sizes a load: the rows the list statement gives for
    // the condition (no fewer; 0 only when it gives none).
    static QString countStatement(bool grouped, const QString &condition, bool noText);

    QHBoxLayout *m_filterLayout;
    QLineEdit *m_search;
    QComboBox *m_group;
    QCheckBox *m_grouped;
};
