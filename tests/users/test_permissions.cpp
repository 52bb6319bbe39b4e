/*
 * Checks the permission catalogue from permissions.h: every entry has an in-range, unique id and
 * non-empty text, and findPermission returns that very entry. The tests also pin which ids take
 * three levels, the display order, ids missing from the catalogue, and the values and texts of the
 * three permission levels.
 */
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTest>

#include "permissions.h"

class TestPermissions : public QObject
{
    Q_OBJECT
private slots:
    void catalogue()
    {
        QCOMPARE(permissionCatalogueSize(), 46);
        QSet<unsigned> ids;
        QList<unsigned> order;
        QSet<unsigned> three;
        for (int i = 0; i < permissionCatalogueSize(); ++i) {
            const PermissionInfo &p = permissionCatalogue()[i];
            QVERIFY(p.id < unsigned(PERMISSION_COUNT));
            QVERIFY(p.text && *p.text);
            QVERIFY2(!ids.contains(p.id), qPrintable(QString::number(p.id)));
            ids << p.id;
            order << p.id;
            if (p.threeLevels)
                three << p.id;
            // Comparing addresses rather than contents requires findPermission to return a pointer
            // into the catalogue array itself.
            QCOMPARE(findPermission(p.id), &p);
        }
        QCOMPARE(three, (QSet<unsigned>{10, 11, 28, 12, 13, 14, 16, 17, 27, 21, 23, 40, 70, 72, 203}));
        // Display order follows the ids but for three places.
        QCOMPARE(order.mid(3, 4), (QList<unsigned>{10, 11, 28, 12}));
        QCOMPARE(order.mid(11, 2), (QList<unsigned>{17, 27}));
        QCOMPARE(order.mid(27, 4), (QList<unsigned>{102, 100, 101, 103}));
        QCOMPARE(order.first(), 0u);
        QCOMPARE(order.last(), 317u);
        QCOMPARE(QString::fromUtf8(findPermission(PERM_SETTINGS)->text), QString("Налаштування"));
    }

    void outsideTheCatalogue()
    {
        // These ids fall in gaps between catalogued ids or past the last one, 317, so each lookup
        // must give null.
        for (unsigned id : {3u, 29u, 104u, 318u, 399u, 400u})
            QVERIFY(!findPermission(id));
    }

    void levels()
    {
        QCOMPARE(int(PL_FORBIDDEN), 0);
        QCOMPARE(int(PL_FULL), 1);
        QCOMPARE(int(PL_VIEW_ONLY), 2);
        QCOMPARE(QString::fromUtf8(permLevelText(PL_FORBIDDEN)), QString("Заборона"));
        QCOMPARE(QString::fromUtf8(permLevelText(PL_FULL)), QString("Повний дозвіл"));
        QCOMPARE(QString::fromUtf8(permLevelText(PL_VIEW_ONLY)), QString("Тільки перегляд"));
        // A level past the three defined ones gives a null text, not an empty string.
        QVERIFY(!permLevelText(PermLevel(3)));
    }
};

QTEST_GUILESS_MAIN(TestPermissions)
#include "test_permissions.moc"
