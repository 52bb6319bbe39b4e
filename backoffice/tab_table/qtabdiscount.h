#pragma once
// Discount levels: the list tab and the dialog that adds a level to procent
// or edits one. Rate and threshold are kept in hundredths (12.50 % is 1250).
#include <QDialog>
#include <QModelIndex>
#include <QString>
#include <QStringList>

#include "qtab.h"
#include "qrecorddialog.h"

class QSqlDatabase;

namespace Ui {
class QAddEdtDiscount;
}

// One level as the dialog hands it to the write function.
struct DiscountLevel {
    QString id; // the code; empty on add asks for the next automatic id
    QString name;
    qint64 discount = 0; // hundredths of a percent
    qint64 sum = 0;      // kopecks
    QString autoName;    // yesno names of the two flags
    QString blockName;
};

namespace discountlevels {

constexpr qint64 MAX_DISCOUNT = 2147483647LL; // procent.discount INT
constexpr qint64 MAX_SUM = 4294967295LL;      // procent.sum INT UNSIGNED

// Hundredths of a decimal text with a point or a comma, rounded half up
// ("12.5" -> 1250, "7,5" -> 750, "5" -> 500, "" -> 0, "1.255" -> 126).
// False for any other text and for a value above max or below 0.
bool hundredths(const QString &text, qint64 max, qint64 *value);

// Adds (editId empty) or rewrites level editId. Names are unique among the
// levels; on add *newId gets the level's id once it is known, also when the
// write is not known to stand (empty when the server did not report it).
// True when the level stands. Messages go to receiver.
bool save(QSqlDatabase &db, QObject *receiver, const DiscountLevel &level, const QString &editId,
          QString *newId);

} // namespace discountlevels

class QAddEdtDiscount : public QRecordDialog
{
    Q_OBJECT
public:
    // id: empty adds, else the level to edit; after a saved add it holds the
    // new id. query: the list's select of the six level columns. user: only
    // full discount permission saves.
    QAddEdtDiscount(QTab *tab, QSqlDatabase *db, QString *id, QString &query, QObject *receiver,
                    QWidget *parent, const QLoadedUser *user);
    ~QAddEdtDiscount() override;

    // The form's values; false (and a message) when a number is not one.
    bool level(DiscountLevel *out) const;

public slots:
    void btcancel();
    void btok();
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    void loadLevel();
    bool becomeEdit(const QString &id) override;

    Ui::QAddEdtDiscount *ui;
    QSqlDatabase *m_db;
    QString *m_id;
    QObject *m_receiver;
    QStringList m_yesno;
    QTab *m_tab;
    const QLoadedUser *m_user;
    QString m_query;
};

class QTabDiscount : public QTab
{
    Q_OBJECT
public:
    QTabDiscount(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings,
                 QWidget *parent);
    ~QTabDiscount() override;

public slots:
    void ShowData();
    void Edit(QModelIndex index = QModelIndex());
    void Add();

protected:
    QVariant cellValue(int column, const QVariant &value) const override;

private:
    bool mayEdit() const;
    void record(const QString &trace, const QModelIndex &index, bool isNew);
};
