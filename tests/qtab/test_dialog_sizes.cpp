// Every record dialog of the back office fits a 1024x768 screen with room
// for a window title, with its widgets as the dialog builds them.
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QTest>
#include <functional>
#include <memory>

#include "contragent/qusers.h"
#include "globaldb.h"
#include "permissions.h"
#include "setting/qcomands.h"
#include "setting/setting.h"
#include "tab_table/qaddedtcln.h"
#include "tab_table/qtabactions.h"
#include "tab_table/qtabclients.h"
#include "tab_table/qtabdiscount.h"
#include "tab_table/qtabgoods.h"
#include "tab_table/qtabkass.h"
#include "tab_table/qtabshops.h"
#include "tab_table/qtabslujbop.h"

class TestDialogSizes : public QObject
{
    Q_OBJECT
private slots:
    // Each dialog is built, shown and measured by its frame, title bar included; a failure names
    // the dialog's class and its size, as in "Name 1030x735".
    void dialogsFit()
    {
        GlobalDb g;
        // An empty string means the database was set up; any other text is the reason it was not.
        const QString err = g.setUp();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        // Every permission gets full level, so each dialog is measured as a user with all rights
        // gets it.
        for (int p = 0; p < PERMISSION_COUNT; ++p)
            g.user.permis[p] = PL_FULL;
        zuvtest::TempAppDir app;
        setting set(app.path(), nullptr);
        QLoadedUser *u = &g.user;
        QObject *r = &g.sink;
        QString id, query;
        // The tabs are the parents passed to the dialogs, and all of them share one database,
        // user, sink and settings.
        QTabGoods goods(&g.db, u, r, &set, nullptr);
        QTabShops shops(&g.db, u, r, &set, nullptr);
        QTabSlujbOp slujb(&g.db, u, r, &set, nullptr);
        QTabDiscount discount(&g.db, u, r, &set, nullptr);
        QTabClients clients(&g.db, u, r, &set, nullptr);
        QTabKass kass(&g.db, u, r, &set, nullptr);
        QTabActions actions(&g.db, u, r, &set, nullptr);
        QComands comands(&g.db, u, r, &set, nullptr);
        QUsers users(&g.db, u, r, &set, nullptr);
        // Declared after the tabs, so the dialogs are destroyed before the tabs they were given.
        std::vector<std::unique_ptr<QDialog>> dialogs;
        dialogs.emplace_back(new QAddEdtGoods(&goods, &g.db, &id, query, r, nullptr, u));
        dialogs.emplace_back(new QAddEdtShop(&shops, u, &g.db, &id, r, nullptr));
        dialogs.emplace_back(new QAddEdtSlujbOp(&slujb, &g.db, &id, query, r, nullptr));
        dialogs.emplace_back(new QAddEdtDiscount(&discount, &g.db, &id, query, r, nullptr, u));
        dialogs.emplace_back(new QAddEdtCln(&clients, &g.db, &id, query, r, nullptr, u));
        dialogs.emplace_back(new QAddEdtKass(&kass, &g.db, &id, query, r, nullptr, 1));
        dialogs.emplace_back(new QAddEdtAction(&actions, &g.db, &id, query, r, nullptr, u));
        dialogs.emplace_back(new QAddEdtComands(&comands, &g.db, &id, r, nullptr));
        dialogs.emplace_back(new QAddEdtUser(&users, &g.db, &id, query, r, nullptr));
        for (const auto &d : dialogs) {
            // The wait lets the window get its frame before frameGeometry is read; hiding it keeps
            // one dialog on screen at a time.
            d->show();
            QVERIFY(QTest::qWaitForWindowExposed(d.get()));
            const QRect frame = d->frameGeometry();
            d->hide();
            const QString what = QString("%1 %2x%3").arg(d->metaObject()->className()).arg(frame.width()).arg(frame.height());
            // The height limit is 768 - 40 = 728, so a frame of 730 fails while one of 1024x728
            // passes.
            QVERIFY2(frame.width() <= 1024 && frame.height() <= 768 - 40, qPrintable(what));
        }
    }
};

QTEST_MAIN(TestDialogSizes)
#include "test_dialog_sizes.moc"
