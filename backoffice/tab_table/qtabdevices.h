#pragma once
// Device models ("Пристрої"): make and model names with their kind of
// device, edited in the cells; a new row takes its name first, is stored at
// once, and then its kind is chosen in the next cell.
#include <QItemDelegate>
#include <QList>
#include <QPair>

#include "qtab.h"

class QTabDevicesDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    QTabDevicesDelegate(QSqlDatabase *db, QObject *receiver);
    ~QTabDevicesDelegate() override;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

    int maxLength = 32767;
    bool isAdd = false;
    bool isNextEdit = false;

signals:
    void update();
    void delnewrecord();
    void clr();
    void ClrNextEdit();
    void SetNextEdit();
    void extNextEdit();

public slots:
    void esc(QObject *object);
    void clradd();
    void setNextEdit();
    void clrNextEdit();

private:
    void stamped() const;
    QString failed(const QString &statement, const QString &error) const;

    QSqlDatabase *m_db;
    QObject *m_receiver;
    QList<QPair<QString, unsigned int>> m_types; // kinds of device, read once
};

class qtabdevices : public QTab
{
    Q_OBJECT
public:
    qtabdevices(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~qtabdevices() override;

public slots:
    void Add();
    void ShowData(bool isClear = true);
    void NextEdit();

private:
    QTabDevicesDelegate *m_devices;
};
