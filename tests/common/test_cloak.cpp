#include <QtTest>
#include <QLibrary>
#include <QFileInfo>

#include "testsupport.h"

typedef QString (*CryptFn)(QString);

class TestCloak : public QObject
{
    Q_OBJECT
private slots:
    void roundTripAndKeyFile()
    {
        zuvtest::TempAppDir app;
        QVERIFY(app.installCloak());
        QLibrary lib(app.filePath("libcloak"));
        QVERIFY2(lib.load(), qPrintable(lib.errorString()));
        auto enc = reinterpret_cast<CryptFn>(lib.resolve("mcrypt"));
        auto dec = reinterpret_cast<CryptFn>(lib.resolve("mucrypt"));
        QVERIFY(enc && dec);

        for (const QString &clear : {QString("vurm"), QString(""), QString("пароль з пробілом")}) {
            const QString stored = enc(clear);
            QVERIFY(!stored.isEmpty());
            QVERIFY(!stored.contains(clear) || clear.isEmpty());
            QVERIFY(stored != enc(clear)); // random nonce
            QCOMPARE(dec(stored), clear);
            QVERIFY(!dec(stored).isNull());
        }
        const QFileInfo key(app.filePath("cloak.key"));
        QVERIFY(key.exists());
        QCOMPARE(int(key.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)), 0);

        // Not ours, or altered: an error (null), never the text itself.
        QVERIFY(dec("vurm").isNull());
        QString tampered = enc("secret");
        tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
        QVERIFY(dec(tampered).isNull());
        lib.unload();
    }
};

QTEST_GUILESS_MAIN(TestCloak)
#include "test_cloak.moc"
