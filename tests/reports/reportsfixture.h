#pragma once
// Shared by the report tests: the global schema with its fixed rows, shops
// in permitted groups 2 "Північ" and 3 "Південь", one shop in group 4
// "Чужа" the user may not see and one in the default group, their cash
// desks, and a user who sees groups 2 and 3.
#include <QComboBox>
#include <QtTest>
#include <memory>

#include "msgsink.h"
#include "qloadeduser.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

namespace reportstest {

struct ReportsDb {
    std::unique_ptr<zuvtest::TestDatabase> tdb;
    QSqlDatabase db;
    MsgSink sink;
    QLoadedUser user{nullptr, nullptr};

    QString setUp()
    {
        tdb.reset(new zuvtest::TestDatabase);
        if (!tdb->isOpen())
            return tdb->error();
        db = tdb->db();
        QTableBase base(nullptr, &db, nullptr, &user, &sink);
        base.CreateTables();
        const QStringList bad = sink.texts(QMessEvent::MSG_CRITICAL) + sink.texts(QMessEvent::MSG_WARNING);
        if (!bad.isEmpty())
            return bad.join('\n');
        sink.clear();
        user.lstGroup = QStringList{"2", "3"};
        if (!exec("INSERT INTO group_shop(id,name) VALUES(2,'Північ'),(3,'Південь'),(4,'Чужа');\n"
                  "INSERT INTO shops(id,address,name,group_shop,block) VALUES(1,'Київ <центр>','К1',2,0),"
                  "(2,'Львів','Л1',3,0),(3,'Чужий','Ч1',4,0),(4,'Спільний','С1',1,0),(5,'Закритий','З1',2,1);\n"
                  "INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES(1,1,'Каса 1',0),(2,1,'Каса 2',0),"
                  "(3,2,'Каса Л',0),(4,3,'Каса Ч',0),(5,1,'Стара',1)"))
            return tdb->error();
        return QString();
    }
    bool exec(const QString &sql) { return tdb->exec(sql); }
    QStringList rows(const QString &sql) { return tdb->rows(sql); }
};

// Chooses an entry of a combo box by its text.
inline bool choose(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    if (i < 0)
        return false;
    box->setCurrentIndex(i);
    return true;
}

} // namespace reportstest
