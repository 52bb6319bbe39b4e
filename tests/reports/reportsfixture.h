#pragma once
// Shared by the report tests: the global schema with its fixed rows, shops
// in permitted groups 2 "Північ" and 3 "Південь", one shop in group 4
// "Чужа" the user may not see and one in the default group, their cash
// desks, and a user who sees groups 2 and 3.
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <functional>
#include <memory>

#include "globaldb.h"
#include "qloadeduser.h"
#include "reports/qartreport.h"
#include "reports/qchekviewer.h"
#include "reports/qreportquery.h"
#include "reports/qzreport.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

namespace reportstest {

struct ReportsDb : zuvtest::GlobalDb {
    // seed: further statements of the test, run last.
    QString setUp(const char *seed = nullptr)
    {
        const QString err = GlobalDb::setUp();
        if (!err.isEmpty())
            return err;
        user.lstGroup = QStringList{"2", "3"};
        if (!exec("INSERT INTO group_shop(id,name) VALUES(2,'Північ'),(3,'Південь'),(4,'Чужа');\n"
                  "INSERT INTO shops(id,address,name,group_shop,block) VALUES(1,'Київ <центр>','К1',2,0),"
                  "(2,'Львів','Л1',3,0),(3,'Чужий','Ч1',4,0),(4,'Спільний','С1',1,0),(5,'Закритий','З1',2,1);\n"
                  "INSERT INTO kassa(id,id_shop,advertising_str,block) VALUES(1,1,'Каса 1',0),(2,1,'Каса 2',0),"
                  "(3,2,'Каса Л',0),(4,3,'Каса Ч',0),(5,1,'Стара',1)"))
            return tdb->error();
        if (seed && !exec(QString::fromUtf8(seed)))
            return tdb->error();
        return QString();
    }
};

// Waits until none of a report's statements is running: its rows are in.
inline bool settled(QObject *report, int ms = 30000)
{
    return QTest::qWaitFor(
        [report] {
            for (const QReportQuery *q : report->findChildren<QReportQuery *>())
                if (q->isRunning())
                    return false;
            return true;
        },
        ms);
}

// Chooses an entry of a combo box by its text.
inline bool choose(QComboBox *box, const QString &text)
{
    const int i = box->findText(text);
    if (i < 0)
        return false;
    box->setCurrentIndex(i);
    return true;
}

// Chooses the group, shop and cash desk of a report by their texts.
inline bool scope(QWidget *report, const QString &group, const QString &shop, const QString &kass)
{
    return choose(report->findChild<QComboBox *>("cb_group"), group)
           && choose(report->findChild<QComboBox *>("cb_shop"), shop)
           && choose(report->findChild<QComboBox *>("cb_kass"), kass);
}

// A range of a report: "z first last" (Z numbers) or "d first last" (days of
// March 2026).
inline void range(QWidget *report, const QString &text)
{
    const QStringList parts = text.split(' ');
    if (parts[0] == "z") {
        report->findChild<QCheckBox *>("cb_show_id")->setChecked(true);
        report->findChild<QLineEdit *>("le_start")->setText(parts[1]);
        report->findChild<QLineEdit *>("le_end")->setText(parts[2]);
    } else {
        report->findChild<QDateEdit *>("de_start")->setDate(QDate(2026, 3, parts[1].toInt()));
        report->findChild<QDateEdit *>("de_end")->setDate(QDate(2026, 3, parts[2].toInt()));
    }
}

// One of the three tabs that list rows, opened on a connection: "z" the
// Z reports, "art" the sales by article, "list" the receipt list.
struct ListTab {
    std::unique_ptr<QWidget> widget;
    QAbstractItemModel *rows = nullptr;
    std::function<void()> load;
};

inline ListTab openListTab(const QString &kind, QSqlDatabase *db, ReportsDb &r)
{
    ListTab t;
    auto shown = [](QWidget *tab, const char *view) {
        return qobject_cast<QStandardItemModel *>(tab->findChild<QTableView *>(view)->model());
    };
    if (kind == "z") {
        auto *z = new QZReport(db, &r.user, &r.sink, nullptr);
        t.widget.reset(z);
        t.rows = shown(z, "tv_reports");
        t.load = [z] { z->load(); };
    } else if (kind == "art") {
        auto *a = new QArtReport(db, &r.user, &r.sink, nullptr);
        t.widget.reset(a);
        t.rows = shown(a, "tv_artreport");
        t.load = [a] { a->load(); };
    } else {
        auto *v = new QChekViewer(db, &r.user, &r.sink, nullptr);
        t.widget.reset(v);
        t.rows = v->list();
        t.load = [v] { v->load(); };
    }
    return t;
}

// The rows a model shows, each as its cells joined by "|".
inline QStringList shownRows(const QAbstractItemModel *m)
{
    QStringList out;
    for (int row = 0; row < m->rowCount(); ++row) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(row, c).data().toString();
        out << cells.join('|');
    }
    return out;
}

} // namespace reportstest
