#pragma once
// Controller of the catalogue section of the back office. It also creates
// the global database's schema and writes its fixed rows.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "qtab.h"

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

    // Copies the tables of a version-1 database on the same server into
    // newDatabase and reports each one; only at the full import permission.
    void ImportDBVer1toVer2(QString oldDatabase, QString newDatabase);
    // The tables that are missing, the change tracking and the fixed rows,
    // with no user to ask: for the setup tool, the test databases and the
    // first start on a database without change tracking. The menu goes
    // through CreateTables.
    void createSchema();
    // Rows of database.table (database empty: the connection's), optionally
    // narrowed by a condition from our own list; 0 with a warning on failure.
    unsigned int rowcount(QString table, QString database, QString condition);
    // Rows the connection's last statement changed, reported against expected.
    unsigned int afectrowMesResult(unsigned int expected, QString table, bool report);

public slots:
    // createSchema for the logged-in user with the full create-tables
    // permission; the outcome is reported only by message events.
    void CreateTables();
    // Asks for the old database and imports it (full import permission).
    void importBD();

private:
    QObject *m_receiver;
    QLoadedUser *m_user;
    QTabWidget *m_tabWidget;
    QSqlDatabase *m_db;
    setting *m_set;

    // ---- Catalogue tab registry (tab_table/qtablebase_tabs.cpp) ----
public:
    // The tab kinds, in the order of the table of tabs.
    enum TabKind {
        TabShops, TabKass, TabGroupShops, TabGoods, TabGroupGoods, TabGoodsShops,
        TabClients, TabDiscount, TabActions, TabTransaction, TabTypeTrans, TabZZvit,
        TabSlujbOp, TabDayUpdate, TabTax, TabDevices, TabKindCount
    };
    // What a tab's factory gets.
    struct TabContext {
        QSqlDatabase *db;
        QLoadedUser *user;
        QObject *receiver;
        setting *set;
        QTableBase *base;
    };
    // A tab's own edit, add, delete and import, for the kinds that have them.
    struct OwnActions {
        std::function<void()> edit;
        std::function<void()> add;
        std::function<void()> del;
        std::function<void(QString, QString)> import;
    };
    // How the window's add/edit reach a tab: not at all, the generic
    // in-cell QTab::Add/Edit, or the tab's own (OwnActions).
    enum Dispatch { DNothing, DGeneric, DOwn };
    // A CSV transfer: nothing happens, done, or refused (false to the window).
    enum Csv { CNothing, CDo, CRefuse };
    // The menu entry: shown by permission, never shown, or left as the form has it.
    enum Offer { OfferByPermission, OfferNever, OfferAsIs };
    using Factory = QTab *(*)(const TabContext &context, OwnActions &own);
    // One row of the table of tabs.
    struct TabEntry {
        TabKind kind;
        const char *title;      // translated in the QTableBase context
        int permission;
        const char *action;     // object name of the main window's menu entry
        Offer offer;
        void (QTableBase::*slot)(); // the slot the menu entry calls
        Factory make;           // null: no tab in this build, the entry does nothing
        bool exportBelowFull;   // export allowed without full permission
        Dispatch edit;
        Dispatch add;
        Csv exportCsv;
        Csv importCsv;
    };
    static const TabEntry &entry(TabKind kind);

    // The open tab of a kind, or null.
    QTab *tab(TabKind kind) const;
    static QString tabTitle(TabKind kind);
    static int tabPermission(TabKind kind);
    // Opens the tab of a kind (or makes it current); null when it has none.
    QTab *openTab(TabKind kind);

signals:
    // Which of the window's actions the current tab allows: add, edit,
    // delete and import by vis, export by vis or exp.
    void visible(bool vis, bool exp = false);

public slots:
    void shops();
    void kass();
    void kass(unsigned int idShop);
    void devices();
    void Group_Shops();
    void Goods();
    void GroupGoods();
    void GoodsShops();
    void Clients();
    void Discount();
    void Action();
    void Trancaction();
    void TypeTransaction();
    void Zzvit();
    void SlujbOp();
    void Day_Update();
    void Tax();

    bool closetab(int index);
    bool EditRecord();
    bool AddRecord();
    bool DelRecord();
    bool ChangeTab(int index);
    bool export_to_csv(QString code, QString path_file_name);
    bool import_csv(QString code, QString path_file_name);

private:
    int kindOf(QWidget *widget) const; // -1: not one of the registry's tabs
    int currentKind() const;

    QPointer<QTab> m_tabs[TabKindCount];
    OwnActions m_own[TabKindCount];
};
