#pragma once
// The users list (search field, shop-group and permission-group filters)
// and the dialog that adds or edits one user.
#include <QDialog>
#include <QModelIndex>
#include <QString>

#include "qtab.h"
#include "qrecorddialog.h"

class QComboBox;
class QHBoxLayout;
class QLineEdit;

namespace Ui {
class QAddEdtUser;
}

// What the dialog saves: one row of `users`. Groups and the shop by their
// names (looked up inside the statement); an empty shop stores NULL; an
// empty password on an update keeps the stored one.
struct UserRecord {
    QString login;
    QString password; // clear text, stored as its MD5
    QString key;
    QString name;
    QString surname;
    QString surname2;
    QString telephone;
    QString permissionGroup;
    QString shopGroup;
    QString shop;
};

class QAddEdtUser : public QRecordDialog
{
    Q_OBJECT
public:
    QAddEdtUser(QTab *tab, QSqlDatabase *db, QString *id, QString &selectText, QObject *receiver,
                QWidget *parent);
    ~QAddEdtUser() override;

    bool NewRecord();
    bool UpdateRecord();

    // Writes the record: id empty inserts (and receives the new id), else
    // updates that user. False after a reported refusal or failure. added,
    // when given, gets the new user's id once it is known, also when the
    // write is not known to stand.
    static bool write(QSqlDatabase &db, QObject *receiver, const UserRecord &user, QString *id,
                      QString *added = nullptr);
    // The stored form of a typed password.
    static QString passwordHash(const QString &clear);

public slots:
    void selgroup(QString);
    void btcancel();
    void btok();

private:
    UserRecord record() const;

    Ui::QAddEdtUser *ui;
    QString m_select;
    QSqlDatabase *m_db;
    QString *m_id;
    QObject *m_receiver;
    QTab *m_tab;
};

class QUsers : public QTab
{
    Q_OBJECT
public:
    QUsers(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QUsers() override;

public slots:
    void Edit(QModelIndex index = QModelIndex());
    void Add();
    void Del();
    void seerch(QString);

private:
    void refreshSaved(const QString &id, const QModelIndex &index, bool isNew);
    // The id of a row of `table` by its name; 0 when none or failed (said).
    unsigned int idByName(const char *table, const QString &name, bool *failed);

    QHBoxLayout *m_searchRow;
    QLineEdit *m_search;
    QComboBox *m_shopGroup;
    QComboBox *m_permGroup;
};
