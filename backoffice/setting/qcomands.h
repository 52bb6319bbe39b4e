#pragma once
// The launch commands ("Команди"): named programs with their start
// parameters ("[{IP}]" stands for a row's address), listed by id and name
// and added or changed in a dialog. Nothing is deleted.
#include <QDialog>
#include <QModelIndex>

#include "qtab.h"
#include "qrecorddialog.h"


namespace Ui {
class QAddEdtComands;
}

class QComands : public QTab
{
    Q_OBJECT
public:
    QComands(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QComands() override;

    // The table the list needs, created when missing: by the schema's
    // creation, and by the first command saved into an older database.
    static bool createTable(QSqlDatabase &db, QObject *receiver);

public slots:
    void AddRecord();
    void EditRecord(QModelIndex index = QModelIndex());
    void DelRecord();
};

class QAddEdtComands : public QRecordDialog
{
    Q_OBJECT
public:
    QAddEdtComands(QComands *tab, QSqlDatabase *db, QString *id, QObject *receiver, QWidget *parent);
    ~QAddEdtComands() override;

    bool NewRecord();
    bool UpdateRecord();

public slots:
    void btcancel();
    void btok();
    int exec() override;
    void textChangPath();
    void textChangParam();
    void selPath();

private:
    bool save(const QString &sql, bool isNew);

    Ui::QAddEdtComands *ui;
    QSqlDatabase *m_db;
    QString *m_id;
    QObject *m_receiver;
    QComands *m_tab;
    int m_maxComand;
    int m_maxParam;
};
