#pragma once
// The permission-group editor ("Групи доступу"): which shop groups a
// group's users see, to which shops they may transfer cash, and the level
// of every permission of the catalogue. Its list of groups follows what the
// server holds: a group added shows once written, stays away when not, and
// when that is not known is read again (shown with a note while it cannot
// be), as is a list read while the server was away, once the server
// answers or at the next step on the page.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLoadedUser;
class ServerWatch;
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
    // The groups' names into the list, the one shown kept; false when they
    // could not be read (told, unless quiet and the server still away).
    bool loadGroups(bool quiet);
    // The list read again, the page's adds not known read first: the group
    // shown stays, with what is ticked, when the server holds it; else the
    // one shown before its add is shown as stored, told. False when it
    // could not be read, or the group shown changed.
    bool readGroupsAgain(bool quiet);
    // A group whose add stands, or may stand (with the note), shown and chosen.
    void showAdded(const QString &name, bool notKnown);
    void followServer();
    // Before an add or a save: a list that may not show what the server
    // holds is read again first; false when that could not be done or
    // changed the group shown.
    bool currentBeforeStep();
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
    ServerWatch *m_watch;
    bool m_away = false;   // the list of groups could not be read, the server away
    bool m_noted = false;  // a group shown may not be on the server
    QString m_beforeAdd;   // the group shown before the last add
};
