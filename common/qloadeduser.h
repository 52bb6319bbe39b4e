#pragma once
// The logged-in user of both programs: who works and what they may do.
// Read directly by every permission check, hence the public members.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include "permissions.h"
#include "qsqlrun.h"

class QLogger;
class QSqlDatabase;
class QSqlQuery;

class QLoadedUser : public QObject
{
    Q_OBJECT
public:
    QLoadedUser(QLogger *log, QObject *receiver);
    ~QLoadedUser() override;

    // Level of each permission by PermissionId (see PermLevel).
    qint16 permis[PERMISSION_COUNT];
    QStringList lstGroup;          // shop groups the user may see
    QStringList lstShopsTransmit;  // shops the user may send cash to
    QString idGroup;               // own shop group; empty when nobody is loaded
    QString idShop;                // own shop; empty for none
    QString idGPrem;               // permission group; "0" until a user was loaded
    qint32 idUser;                 // users.id; 0 when nobody is loaded
    // Whether the last lookup of a user could not ask the server, which had
    // no connection left (SqlRun::isNoConnection): nobody is loaded then, and
    // the same login may be tried again. Each lookup sets it before anyone
    // reads it.
    bool noConnection = false;
    QObject *receiver;
    QLogger *log;

    void clear();
    // Adds the levels, shop groups and transfer shops of a permission group.
    void load(QSqlDatabase *db, QString idGPrem, QString idGroup, QString idShop);
    // Reads the shop groups and transfer shops of the logged-in user's
    // permission group again (after that group was saved); nothing while
    // nobody is logged in.
    void reloadLists(QSqlDatabase *db);
    // Login and password (see passwordCondition for what matches).
    void loadpermis(QSqlDatabase *db, QString login, QString password);
    // Identifier key or short code, matched as a password.
    void loadpermis(QSqlDatabase *db, QString key);
    // The key form when key is not empty, else the login form.
    void loadpermis(QSqlDatabase *db, QString key, QString login, QString password);

    // True for a permitted shop group or the user's own shop; empty ids never match.
    bool isPermissionForShop(QString idShop, QString idGroup) const;
    // "name surname" of a user (id < 1: the logged-in one); empty when not found.
    QString getNameSename(QSqlDatabase *db, int id);

    // Lower-case hexadecimal MD5 of the UTF-8 text: the stored form of a password.
    static QString passwordHash(const QString &password);
    // SQL condition on users.pass for a typed secret; bind passwordValues(typed)
    // in order. A row matches when it holds the MD5 of the text, or, for a row
    // written before hashing (not 32 hexadecimal digits), the text itself,
    // compared byte for byte. Typing a stored hash never matches.
    static QString passwordCondition();
    static QVariantList passwordValues(const QString &typed);
    // sql, whose passwordCondition() comes after the placeholders of before,
    // with those values and passwordValues(typed), these two secret.
    static SqlStatement withPassword(const QString &sql, const QVariantList &before, const QString &typed);

private:
    enum Lookup { Found, NotFound, Failed };
    bool run(QSqlDatabase *db, QSqlQuery &query, const SqlStatement &s, const QString &place);
    Lookup findUser(QSqlDatabase *db, QSqlQuery &query, const SqlStatement &s);
    void takeUser(QSqlDatabase *db, QSqlQuery &query);
    void loadLists(QSqlDatabase *db, QSqlQuery &query, const QString &gPrem, const QString &group,
                   const QString &shop);
    // False when users holds a row; true when it is empty or cannot be read.
    bool usersEmptyOrUnreadable(QSqlDatabase *db);
    void reportQuery(QSqlDatabase *db, const QString &sql, const QSqlQuery &query, const QString &place);
};
