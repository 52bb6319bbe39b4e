// The real ZUVf program started from a temporary application folder: one
// cash desk per machine, and a killed one does not block the next start.
// Boxes are answered and the window observed by the zuvautoanswer plugin.
#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QIODevice>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"

#ifndef ZUV_TEST_PLUGIN_DIR
#error "ZUV_TEST_PLUGIN_DIR must be defined by the build"
#endif

namespace {

const char kWarningTitle[] = "Попередження! Warning!";
const char kRunning[] = "Програма вже запущена.\\nProgram is already running.";

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Hands folder and everything in it, but `except`, to account.
bool ownAll(const QString &folder, uid_t account, const QString &except = QString())
{
    bool ok = ::lchown(QFile::encodeName(folder).constData(), account, account) == 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path != except)
            ok = ::lchown(QFile::encodeName(path).constData(), account, account) == 0 && ok;
    }
    return ok;
}

// One started ZUVf with its own control folder.
class Instance
{
public:
    // closeOn: the text of a box (as boxes() shows it) right after whose
    // answer the main window is asked to close.
    // account: when not 0 and the test runs as root, the program runs under
    // that account (its control folder becomes the account's).
    // holdMs: the process waits that long before the program is loaded (a
    // busy machine's slow start).
    Instance(const QString &appDir, const QString &ipcDir, const QString &closeOn = QString(), uid_t account = 0,
             int holdMs = 0)
    {
        if (!closeOn.isEmpty()) {
            QFile f(m_ctl.filePath("close-on"));
            if (f.open(QIODevice::WriteOnly))
                f.write(closeOn.toUtf8());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_PLUGIN_PATH", ZUV_TEST_PLUGIN_DIR);
        env.insert("QT_QPA_GENERIC_PLUGINS", "zuvautoanswer");
        env.insert("ZUV_AUTOANSWER_DIR", m_ctl.path());
        // The instance keys live in the temp folder: a private one keeps
        // these programs apart from any other cash desk on the machine.
        env.insert("TMPDIR", ipcDir);
        m_proc.setProcessEnvironment(env);
        m_proc.setProcessChannelMode(account ? QProcess::ForwardedOutputChannel : QProcess::ForwardedChannels);
        if (account)
            m_proc.setStandardErrorFile(m_ctl.filePath("stderr.txt"));
        const QString program = QDir(appDir).filePath("ZUVf");
        if (account && ::geteuid() == 0) {
            ownAll(m_ctl.path(), account);
            const QString id = QString::number(account);
            m_proc.start("setpriv", {"--reuid=" + id, "--regid=" + id, "--clear-groups", program});
        } else if (holdMs > 0) {
            // The same process goes on as the program.
            m_proc.start("sh", {"-c", QString("sleep %1; exec \"$0\"").arg(holdMs / 1000.0), program});
        } else {
            m_proc.start(program, QStringList());
        }
    }
    ~Instance()
    {
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(10000);
        }
    }
    QProcess &process() { return m_proc; }
    QString boxes() const { return readAll(m_ctl.filePath("boxes.txt")); }
    QString state() const { return readAll(m_ctl.filePath("state.txt")); }
    // What the program wrote to standard error (with an account given).
    QString standardError() const { return readAll(m_ctl.filePath("stderr.txt")); }
    bool windowUp() const { return state().contains("visible=1"); }
    void requestClose()
    {
        QFile f(m_ctl.filePath("close"));
        f.open(QIODevice::WriteOnly);
    }

private:
    QTemporaryDir m_ctl;
    QProcess m_proc;
};

} // namespace

class TestZuvfProcess : public QObject
{
    Q_OBJECT

    zuvtest::TempAppDir *m_app = nullptr;
    QTemporaryDir *m_ipc = nullptr;

private slots:
    void init()
    {
        m_app = new zuvtest::TempAppDir;
        m_ipc = new QTemporaryDir;
        QVERIFY(m_app->installFromApp("ZUVf"));
        QVERIFY(m_app->installFromApp("upd"));
        QVERIFY(m_app->installCloak());
    }
    void cleanup()
    {
        // Whatever the till wrote into its folder, the list of its own files names.
        QCOMPARE(zuvtest::unlistedFiles(m_app->path(), {"ZUVf", "upd", "libcloak.so"}), QStringList());
        delete m_app;
        delete m_ipc;
    }

    void secondInstanceRefused()
    {
        Instance first(m_app->path(), m_ipc->path());
        QTRY_VERIFY_WITH_TIMEOUT(first.windowUp(), 60000);
        // Without a cash-desk id the first start asks for one.
        QTRY_VERIFY_WITH_TIMEOUT(first.boxes().contains("Перший запуск. Встановіть id каси."), 30000);

        Instance second(m_app->path(), m_ipc->path());
        QVERIFY(second.process().waitForFinished(60000));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        // Refused before anything else: only the one box.
        QCOMPARE(second.boxes(), QString::fromUtf8(kWarningTitle) + '\t' + QString::fromUtf8(kRunning) + '\n');
        QVERIFY(second.state().isEmpty());

        // The running cash desk goes on and ends normally.
        QCOMPARE(first.process().state(), QProcess::Running);
        QVERIFY(!first.boxes().contains(QString::fromUtf8(kRunning)));
        first.requestClose();
        QVERIFY(first.process().waitForFinished(60000));
        QCOMPARE(first.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.process().exitCode(), 0);

        // Once it has ended, the next start is admitted.
        Instance third(m_app->path(), m_ipc->path());
        QTRY_VERIFY_WITH_TIMEOUT(third.windowUp(), 60000);
        QVERIFY(!third.boxes().contains(QString::fromUtf8(kRunning)));
        third.requestClose();
        QVERIFY(third.process().waitForFinished(60000));
        QCOMPARE(third.process().exitCode(), 0);
    }

    // A close request that comes while the first start's prompts are ending
    // (before the program's main loop has started) ends the program, and the
    // next start is admitted: no hidden till keeps the slot.
    void closedAsTheFirstStartEnds()
    {
        {
            Instance closed(m_app->path(), m_ipc->path(), "login prompt");
            QVERIFY(closed.process().waitForFinished(60000));
            QCOMPARE(closed.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(closed.process().exitCode(), 0);
            QVERIFY(closed.boxes().contains("Перший запуск. Встановіть id каси."));
            QVERIFY(closed.boxes().endsWith("\tlogin prompt\n"));
        }
        Instance next(m_app->path(), m_ipc->path());
        QTRY_VERIFY_WITH_TIMEOUT(next.windowUp(), 60000);
        QVERIFY(!next.boxes().contains(QString::fromUtf8(kRunning)));
        next.requestClose();
        QVERIFY(next.process().waitForFinished(60000));
        QCOMPARE(next.process().exitCode(), 0);
    }

    // An install cut off with its journal unreadable: the folder may hold
    // files of two releases, so the cash desk says so in a box and does not
    // start; it starts upd, which takes it up once the cash desk is gone.
    void unreadableInstallPlanStopsTheStart()
    {
        QVERIFY(QDir(m_app->path()).mkpath("zad"));
        QFile plan(m_app->filePath("zad/upd~journal"));
        QVERIFY(plan.open(QIODevice::WriteOnly) && plan.write("ZUV-UPD-JOURNAL 1\nphase comm") > 0);
        plan.close();
        Instance refused(m_app->path(), m_ipc->path());
        QVERIFY(refused.process().waitForFinished(60000));
        QCOMPARE(refused.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(refused.process().exitCode(), 1);
        QVERIFY2(refused.boxes().startsWith("Помилка\tОновлення програми було перервано, і в її папці можуть бути "
                                            "файли двох версій, тож програму не запущено."),
                 qPrintable(refused.boxes()));
        QVERIFY(!refused.windowUp());
        QTRY_VERIFY_WITH_TIMEOUT(readAll(m_app->filePath("upd.log")).contains("журнал встановлення не читається"),
                                 30000);
    }

    // The till under an account that may not write its log (root's, 0600):
    // it starts and runs without the log, and says so once, with the file
    // and the reason, in a box and on standard error.
    void unwritableLogTold()
    {
        const uid_t cashier = 65534;
        const QString log = m_app->filePath("zuvf.log");
        QFile theirs(log);
        QVERIFY(theirs.open(QIODevice::WriteOnly) && theirs.write("root's\n") == 7);
        theirs.close();
        const QByteArray logName = QFile::encodeName(log);
        if (::geteuid() == 0) {
            QCOMPARE(::chmod(logName.constData(), 0600), 0);
            QVERIFY(ownAll(m_app->path(), cashier, log));
            QVERIFY(ownAll(m_ipc->path(), cashier));
        } else {
            // The owner without the write right is refused as well.
            QCOMPARE(::chmod(logName.constData(), 0400), 0);
        }
        Instance till(m_app->path(), m_ipc->path(), QString(), cashier);
        QTRY_VERIFY_WITH_TIMEOUT(till.windowUp(), 60000);
        const QString told = QString("Журнал %1 не відкрито (%2); програма працює без журналу.")
                                 .arg(log, QString::fromLocal8Bit(std::strerror(EACCES)));
        QTRY_VERIFY_WITH_TIMEOUT(till.boxes().contains(told), 30000);
        till.requestClose();
        QVERIFY(till.process().waitForFinished(60000));
        QCOMPARE(till.process().exitCode(), 0);
        QCOMPARE(till.boxes().count(told), 1);
        QCOMPARE(till.standardError().count(told), 1);
        QCOMPARE(readAll(log), QString("root's\n"));
    }

    // The start-up's deadline counts from the process's start: a till whose
    // loading took longer than the deadline starts its synchronisation with
    // the deadline already past, and says so.
    void startUpDeadlineFromProcessStart()
    {
        QFile ini(m_app->filePath("ZUV.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // A local server that refuses the login at once: without the
        // process's start counted, nothing would be said of a deadline.
        const QByteArray server = "IP=127.0.0.1\nPORT=" + qgetenv("ZUV_TEST_DB_PORT") + "\n";
        ini.write("[F_KASSA]\nIDKASS=7\n[F_MYSQL_LOCAL]\n" + server
                  + "LOGIN=zuv_no_such_login\nPASSWORD=\nNAMEBASE=zuvf\nDRIVER=QMYSQL\n");
        ini.close();
        qputenv("ZUV_GLOBAL_TIMEOUTS", "1,1,1,100");
        const auto unset = qScopeGuard([] { qunsetenv("ZUV_GLOBAL_TIMEOUTS"); });
        Instance till(m_app->path(), m_ipc->path(), QString(), 0, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(readAll(m_app->filePath("zuvf.log")).contains("Синхронізацію при запуску не завершено за 2 с"),
                                 60000);
        till.requestClose();
        QVERIFY(till.process().waitForFinished(60000));
        QCOMPARE(till.process().exitCode(), 0);
    }

    void killedInstanceLeavesNoSlot()
    {
        {
            Instance killed(m_app->path(), m_ipc->path());
            QTRY_VERIFY_WITH_TIMEOUT(killed.windowUp(), 60000);
            killed.process().kill();
            QVERIFY(killed.process().waitForFinished(30000));
            QCOMPARE(killed.process().exitStatus(), QProcess::CrashExit);
        }
        Instance next(m_app->path(), m_ipc->path());
        QTRY_VERIFY_WITH_TIMEOUT(next.windowUp(), 60000);
        QVERIFY(!next.boxes().contains(QString::fromUtf8(kRunning)));
        next.requestClose();
        QVERIFY(next.process().waitForFinished(60000));
        QCOMPARE(next.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(next.process().exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestZuvfProcess)
#include "test_zuvf_process.moc"
