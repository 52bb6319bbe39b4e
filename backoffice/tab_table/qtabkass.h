#pragma once
// The equipment list (cash desks and other devices of the shops) and the
// dialog that adds or edits one device.
#include <QDialog>
#include <QModelIndex>
#include <QPalette>
#include <QString>
#include <QVariantList>

#include "qtab.h"
#include "qdbtransaction.h"
#include "qrecorddialog.h"

class QHBoxLayout;
class QLineEdit;
class Ui_QAddEdtKass;

class QTabKass : public QTab
{
    Q_OBJECT
public:
    QTabKass(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QTabKass() override;

    void LoadData(unsigned int idShop);
    QLoadedUser *user() const { return m_user; }

public slots:
    void Edit(QModelIndex index = QModelIndex());
    void Add();
    void GroupChange(QString);
    void seerch(QString);
    void RightClickSlot(QModelIndex const &modindex);
    void LMoveMouse(int coutpx, QModelIndex const &modindex);

protected:
    void decorateRow(int row, const QSqlQuery &qr) override;

private:
    void buildFilter(QString *condition, QVariantList *values) const;
    void startFor(const QStringList &paths, const QStringList &params, const QModelIndex &index);
    // The record dialog on index's row (or a new one), then the refresh.
    void openRecord(const QModelIndex &index, bool isNew);
    void refreshSaved(const QString &id, const QModelIndex &index, bool isNew);
    unsigned int currentShop() const;

    QHBoxLayout *m_filterLayout;
    QLineEdit *m_search;
    QComboBox *m_group;
    QComboBox *m_shop;
};

class QAddEdtKass : public QRecordDialog
{
    Q_OBJECT
public:
    QAddEdtKass(QTabKass *tab, QSqlDatabase *db, QString *id, QString &select, QObject *receiver,
                QWidget *parent, unsigned int idShop);
    ~QAddEdtKass() override;

    bool NewRecord();
    bool UpdateRecord();

public slots:
    void btcancel();
    void btok();
    void selgroup(QString);
    bool eventFilter(QObject *obj, QEvent *ev) override;
    void ip_change(QString);

private:
    void proposeAddress(const QString &gateway);
    QString cashdriveCode() const;
    // The record's fields in the order of their placeholders, shared by the
    // insert and the update.
    QVariantList fields() const;
    // The device's shop as the server holds it; false (reported) when the
    // read failed.
    struct StoredShop {
        unsigned int id = 0; // 0: no row
        QString address;
    };
    bool readShop(StoredShop *shop);
    // How a failed write of the dialog is told.
    QDbTransaction::Report writeReport() const;
    // Refuses with message when sql (its values, then the record's id when
    // editing) finds a row.
    bool checkUnique(const QString &sql, QVariantList values, const QString &message);

    Ui_QAddEdtKass *ui;
    QTabKass *m_tab;
    QString m_select;
    QSqlDatabase *m_db;
    QString *m_id;
    QObject *m_receiver;
    bool m_ipEdited;
    QPalette *m_hint;
    // The device's stored shop, kept when the dialog does not offer it.
    unsigned int m_storedGroup = 0;
    unsigned int m_storedShop = 0;
    QString m_storedAddress;
    bool m_groupKept = false;
};
