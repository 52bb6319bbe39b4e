#pragma once
// Shared by the client card and discount level tests: the global schema with
// its fixed rows on a test database, the harness's message collector, a user
// with a chosen level on the two lists, and a few seeded levels and groups.
#include <QComboBox>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QTest>
#include <memory>

#include "globaldb.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

namespace clientstest {

struct ClientsDb : zuvtest::GlobalDb {
    ClientsDb()
    {
        user.permis[PERM_TAB_CLIENTS] = PL_FULL;
        user.permis[PERM_TAB_DISCOUNT] = PL_FULL;
    }
    // Levels 1 "Базова" (0 %), 2 "Срібна" (5 %, blocked), 3 "Золота" (10 %)
    // and a second shop group "Київ".
    bool seedLevels()
    {
        return exec("INSERT INTO procent(id,name,discount,sum,auto,block) VALUES"
                    "(1,'Базова',0,0,1,0),(2,'Срібна',500,100000,1,1),(3,'Золота',1000,500000,1,0);\n"
                    "INSERT INTO group_shop(id,name) VALUES(2,'Київ')");
    }
};

// A dialog under test, owned here, with its widgets by their form names.
template <class Dialog>
struct Form {
    QString id;
    QString query;
    std::unique_ptr<Dialog> dlg;

    Form(ClientsDb &c, const QString &recordId, const QString &select)
        : id(recordId), query(select)
    {
        dlg.reset(new Dialog(nullptr, &c.db, &id, query, &c.sink, nullptr, &c.user));
    }
    QLineEdit *le(const char *name) const { return dlg->template findChild<QLineEdit *>(name); }
    QComboBox *cb(const char *name) const { return dlg->template findChild<QComboBox *>(name); }
    // Runs the save button; true when the dialog ended with 1.
    bool save() const
    {
        dlg->setResult(0);
        dlg->btok();
        return dlg->result() == 1;
    }
};

} // namespace clientstest
