#pragma once
// Controller of the catalogue section of the back office. It also creates
// the global database's schema and writes its fixed rows.
#include <QObject>
#include <QString>

class QTabWidget;
class QSqlDatabase;
class QLoadedUser;
class setting;

class QTableBase : public QObject
{
    Q_OBJECT
public:
    // receiver: the main window, which gets the message events and is also
    // the parent.
    QTableBase(QTabWidget *tabWidget, QSqlDatabase *db, setting *set, QLoadedUser *user, QObject *receiver);
    ~QTableBase() override;

    // Writes the fixed rows of a new global database; changes nothing on a
    // database that has them.
    void init_table();

public slots:
    // Creates the tables that are missing, the change tracking and the
    // fixed rows; the outcome is reported only by message events.
    void CreateTables();

private:
    QString queryError(const QString &statement, const QString &error) const;

    QObject *m_receiver;
    QLoadedUser *m_user;
    QTabWidget *m_tabWidget;
    QSqlDatabase *m_db;
    setting *m_set;
};
