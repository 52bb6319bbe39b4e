#pragma once
// Device models ("Пристрої"): make and model names with their kind of
// device, edited in the cells; a new row takes its name first, is stored at
// once, and then its kind is chosen in the next cell.
#include <QList>
#include <QPair>

#include "qtab.h"

// The dictionaries' editing protocol (pending new row, move to the next
// cell) with a name editor and a kind-of-device box.
class QTabDevicesDelegate : public QTabDelegate
{
    Q_OBJECT
public:
    QTabDevicesDelegate(QSqlDatabase *db, QObject *receiver);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

public slots:
    void esc(QObject *object) override;

private:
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
