#pragma once
// The permission-group editor ("Групи доступу"): which shop groups a
// group's users see, to which shops they may transfer cash, and the level
// of every permission of the catalogue.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLoadedUser;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QResizeEvent;

namespace Ui {
class QPremisGroup;
}

// Carries the id of its table row in a hidden column.
class QId : public QWidget
{
public:
    explicit QId(unsigned int id, QWidget *parent = nullptr) : QWidget(parent), id(id) {}
    ~QId() override;
    unsigned int id;
};

class QPremisGroup : public QWidget
{
    Q_OBJECT
public:
    // Adding and saving need permission 201 at full rights.
    QPremisGroup(QSqlDatabase *db, const QLoadedUser *user, QObject *receiver, QWidget *parent);
    ~QPremisGroup() override;

signals:
    // A permission group's lists were written (its id, as text).
    void saved(const QString &idGPrem);

public slots:
    void resizeEvent(QResizeEvent *event) override;
    void add();
    void del();
    void save();
    void changeGroupPerm(QString name);
    void chekTranShop(QTreeWidgetItem *item, int column);

private:
    bool loadlstgroup(QTableWidget &table);
    bool loadlstshop(QTreeWidget &tree);
    void loadotherperm(QTableWidget &table);
    void insotherrow(QTableWidget &table, int row, QString text, QStringList levels, unsigned int id);
    void setrowgroup(QTableWidget &table, unsigned int id, bool checked);
    void setrowshop(QTreeWidget &tree, unsigned int id, bool checked);
    void setrowotherperm(QTableWidget &table, unsigned int id, int level);
    void setrowgroupdef(QTableWidget &table);
    void setrowshopdef(QTreeWidget &tree);
    void setrowotherpermdef(QTableWidget &table);

    // The id of the group of that name; 0 after a reported failure or none.
    unsigned int groupId(const QString &name);
    // Prepares sql, binds :name and runs it; a failure is reported (critical).
    bool runWithName(QSqlQuery &q, const QString &sql, const QString &name);
    // False, with "У доступі відмовлено!", below full rights.
    bool mayWrite();

    Ui::QPremisGroup *ui;
    QSqlDatabase *m_db;
    const QLoadedUser *m_user;
    QObject *m_receiver;
    QWidget *m_parent;
};
