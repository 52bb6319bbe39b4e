#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLibrary>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QSharedMemory>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <signal.h>

#include "msgsink.h"
#include "testsupport.h"
#include "updater/qupdater.h"

// Runs copies of the built ZUVb as a user would, from a temporary application
// folder, with the box-answering helper preloaded (it answers every message
// box with its default button and logs it, and closes the window when asked).
// Each test gives the programs a private TMPDIR: Qt derives the machine-wide
// semaphore and shared-memory keys from it, so the instances here meet each
// other and nothing else running on the machine.
namespace {

const QString LIMIT_BOX = "box\tПопередження! Warning!\tЗапущена максимальна кількість програм.|Program is already running.";
const QString LANGUAGE_BOX = "box\tПопередження! Warning!\tНе вдалось знайти файл мови.|Not search file language";
const QString WINDOW = "window\tZUVb";

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

// Waits for a line; the limit only guards against a hang.
bool waitForLine(const QString &path, const QString &line, int limitMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!readLines(path).contains(line)) {
        if (t.elapsed() > limitMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

bool waitForFile(const QString &path, int limitMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (!QFile::exists(path)) {
        if (t.elapsed() > limitMs)
            return false;
        QTest::qWait(20);
    }
    return true;
}

struct Instance {
    std::unique_ptr<QProcess> process;
    QString boxLog;
    QString quitFile;
};

class Machine
{
public:
    QTemporaryDir tmp;   // the programs' TMPDIR
    zuvtest::TempAppDir app;
    std::vector<Instance> instances;
    QMap<QString, QString> env;   // further environment of the next starts

    Machine()
    {
        QVERIFY(tmp.isValid());
        QVERIFY(app.installFromApp("ZUVb"));
        QVERIFY(QFile::setPermissions(app.filePath("ZUVb"), QFile::permissions(app.filePath("ZUVb")) | QFile::ExeOwner));
        QVERIFY(app.installCloak());
    }
    ~Machine()
    {
        for (Instance &i : instances)
            if (i.process->state() != QProcess::NotRunning) {
                i.process->kill();
                i.process->waitForFinished(10000);
            }
    }

    // Starts ZUVb from the folder; argv0 (when given) is what the program is told it is.
    Instance &start(const QString &argv0 = QString())
    {
        const int n = int(instances.size());
        Instance i;
        i.boxLog = app.filePath(QString("box%1.log").arg(n));
        i.quitFile = app.filePath(QString("quit%1").arg(n));
        i.process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TMPDIR", tmp.path());
        env.insert("LD_PRELOAD", BOXANSWER_LIB);
        env.insert("ZUV_TEST_BOXLOG", i.boxLog);
        env.insert("ZUV_TEST_QUIT_FILE", i.quitFile);
        for (auto it = this->env.begin(); it != this->env.end(); ++it)
            env.insert(it.key(), it.value());
        // Under AddressSanitizer the preloaded helper comes before its runtime.
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", (asan.isEmpty() ? QString() : asan + ":") + "verify_asan_link_order=0");
        i.process->setProcessEnvironment(env);
        i.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        i.process->setStandardOutputFile(QProcess::nullDevice());
        i.process->setWorkingDirectory(tmp.path());
        if (argv0.isEmpty()) {
            i.process->start(app.filePath("ZUVb"), QStringList());
        } else {
            i.process->start("/bin/bash", {"-c", "exec -a \"$0\" \"$1\"", argv0, app.filePath("ZUVb")});
        }
        instances.push_back(std::move(i));
        return instances.back();
    }

    // Closes the window as its user would and waits for the program to end.
    static bool quit(Instance &i)
    {
        QFile f(i.quitFile);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.close();
        return i.process->waitForFinished(60000);
    }
};

void touch(const QString &path, const QByteArray &content = "x")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

// Box lines of a log whose text is the given one (any title).
QStringList boxesWithText(const QStringList &lines, const QString &prefix)
{
    QStringList found;
    for (const QString &l : lines) {
        const QStringList f = l.split('\t');
        if (f.size() == 3 && f[0] == "box" && f[2].startsWith(prefix))
            found << f[2];
    }
    return found;
}

QString panelOf(const QStringList &lines)
{
    for (const QString &l : lines)
        if (l.startsWith("panel\t"))
            return l.mid(6);
    return QString();
}

// What the password library of the folder makes of a text.
QString encrypt(const QString &folder, const QString &clear)
{
    QLibrary lib(folder + "/libcloak");
    auto fn = reinterpret_cast<QString (*)(QString)>(lib.resolve("mcrypt"));
    return fn ? fn(clear) : QString();
}

const QString FULL_MENUS =
    "menus\tТаблиці[Групи магазинів,Магазини,Каси,Пристрої,Групи товарів,Товари,Клієнти,Знижки,Акції,"
    "Службові операції,Дні оновлення,Податкові групи,Створити таблиці,Іморт бази] Редагування "
    "Контрагенти[Користувачі] Управління[Товарами,Акціями,Продажами та приходом,Фінансами,Прийом товару] "
    "Звіти[Чеки,Z - Звіти,Звіти по артикулах,Статитстика OnLine] "
    "Сервіс[Налаштування,Групи прав доступу,Змінити пароль,Команди запуску] Допомога CashDrive[Автодозвін,Імпорт клієнтів]";

} // namespace

class TestZUVbProcess : public QObject
{
    Q_OBJECT
private slots:
    void fiveInstancesAndASixth()
    {
        Machine m;
        for (int n = 0; n < 5; ++n) {
            Instance &i = m.start();
            QVERIFY2(waitForLine(i.boxLog, WINDOW), qPrintable(QString("instance %1 did not come up").arg(n)));
            // Without a language file every start warns, and goes on.
            QCOMPARE(readLines(i.boxLog).first(), LANGUAGE_BOX);
        }
        Instance &sixth = m.start();
        QVERIFY(sixth.process->waitForFinished(60000));
        QCOMPARE(sixth.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(sixth.process->exitCode(), 0);
        QCOMPARE(readLines(sixth.boxLog), QStringList{LIMIT_BOX});
        for (int n = 0; n < 5; ++n)
            QCOMPARE(m.instances[n].process->state(), QProcess::Running);

        // A killed instance frees its slot for the next start.
        ::kill(pid_t(m.instances[2].process->processId()), SIGKILL);
        QVERIFY(m.instances[2].process->waitForFinished(60000));
        Instance &seventh = m.start();
        QVERIFY(waitForLine(seventh.boxLog, WINDOW));
        QVERIFY(!readLines(seventh.boxLog).contains(LIMIT_BOX));
        Instance &eighth = m.start();
        QVERIFY(eighth.process->waitForFinished(60000));
        QCOMPARE(eighth.process->exitCode(), 0);
        QCOMPARE(readLines(eighth.boxLog), QStringList{LIMIT_BOX});

        for (int n : {0, 1, 3, 4, 6}) {
            Instance &i = m.instances[n];
            QVERIFY(Machine::quit(i));
            QCOMPARE(i.process->exitStatus(), QProcess::NormalExit);
            QCOMPARE(i.process->exitCode(), 0);
        }
    }

    // At exit: "*.old" entries go, only in the application folder (whatever
    // the program is called as); "upd" starts only with automatic update on.
    void exitCleanupAndUpdater()
    {
        Machine m;
        QTemporaryDir elsewhere;
        const QString app = m.app.path();
        // Stand-in for upd: notes each start with its number of arguments.
        touch(app + "/upd", "#!/bin/sh\necho \"started with $# arguments\" >> \"$(dirname \"$0\")/upd-ran\"\n");
        QFile::setPermissions(app + "/upd", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        touch(app + "/a.old");
        touch(app + "/dir.old/inner");
        touch(app + "/.hidden.old");
        touch(app + "/sub/inner.old");
        touch(app + "/keep.txt");
        touch(elsewhere.path() + "/target/x.old");
        touch(elsewhere.path() + "/target/keep");
        touch(elsewhere.path() + "/decoy.old");
        QVERIFY(QFile::link(elsewhere.path() + "/target", app + "/link.old"));
        QVERIFY(QFile::link(elsewhere.path() + "/target", app + "/dir.old/escape"));
        touch(app + "/ZUV.ini", "[UPDATER]\nIS_AUTOUPDATE=false\n");

        // Told it lives elsewhere: the folder is still its own.
        Instance &first = m.start(elsewhere.path() + "/ZUVb");
        QVERIFY(waitForLine(first.boxLog, WINDOW));
        QVERIFY(Machine::quit(first));
        QCOMPARE(first.process->exitCode(), 0);
        for (const QString gone : {"a.old", "dir.old", "link.old"})
            QVERIFY2(!QFileInfo(app + "/" + gone).exists() && !QFileInfo(app + "/" + gone).isSymLink(), qPrintable(gone));
        for (const QString kept : {".hidden.old", "sub/inner.old", "keep.txt", "upd", "ZUVb", "libcloak.so"})
            QVERIFY2(QFile::exists(app + "/" + kept), qPrintable(kept));
        for (const QString kept : {"target/x.old", "target/keep", "decoy.old"})
            QVERIFY2(QFile::exists(elsewhere.path() + "/" + kept), qPrintable(kept));

        // Automatic update on: upd is started, once, without arguments.
        touch(app + "/b.old");
        QSettings(app + "/ZUV.ini", QSettings::IniFormat).setValue("UPDATER/IS_AUTOUPDATE", true);
        Instance &second = m.start();
        QVERIFY(waitForLine(second.boxLog, WINDOW));
        QVERIFY(Machine::quit(second));
        QCOMPARE(second.process->exitCode(), 0);
        QVERIFY(!QFile::exists(app + "/b.old"));
        QVERIFY(waitForFile(app + "/upd-ran"));
        // The run without automatic update, long over by now, started none.
        QCOMPARE(readLines(app + "/upd-ran"), QStringList{"started with 0 arguments"});

        // upd missing: reported, and the exit code is still the window's.
        QFile::remove(app + "/upd");
        Instance &third = m.start();
        QVERIFY(waitForLine(third.boxLog, WINDOW));
        QVERIFY(Machine::quit(third));
        QCOMPARE(third.process->exitCode(), 0);
        QVERIFY(readLines(third.boxLog).contains("box\tError\tError start application: " + app + "/upd"));
    }

    // Started as a user would against an empty database, with the passwords
    // in ZUV.ini through the password library: the connection messages, the
    // login, the schema and its seed rows, the request to restart; after the
    // restart the seeded administrator sees every menu of the first group.
    void firstStartAndRestart()
    {
        zuvtest::TestDatabase db;
        QVERIFY2(db.isOpen(), qPrintable(db.error()));
        Machine m;
        const QString app = m.app.path();
        const zuvtest::ServerInfo srv = zuvtest::server();
        {
            QSettings ini(app + "/ZUV.ini", QSettings::IniFormat);
            ini.setValue("MYSQL/IP", srv.host);
            ini.setValue("MYSQL/PORT", srv.port);
            ini.setValue("MYSQL/LOGIN", srv.user);
            ini.setValue("MYSQL/PASSWORD", encrypt(app, srv.password));
            ini.setValue("MYSQL/NAMEBASE", db.name());
            ini.setValue("ADMIN/PASSWORD", encrypt(app, "адмін 1"));
        }
        m.env.insert("ZUV_TEST_LOGIN", "admin");
        m.env.insert("ZUV_TEST_PASSWORD", "адмін 1");
        const QString noAccess = "У вас немає доступу до бекофісу.";

        Instance &first = m.start();
        QVERIFY(waitForLine(first.boxLog, "login\tadmin"));
        QElapsedTimer t;
        t.start();
        while (boxesWithText(readLines(first.boxLog), noAccess).isEmpty() && t.elapsed() < 60000)
            QTest::qWait(20);
        QVERIFY(Machine::quit(first));
        QCOMPARE(first.process->exitCode(), 0);
        QStringList lines = readLines(first.boxLog);
        QCOMPARE(lines.first(), LANGUAGE_BOX);
        QCOMPARE(boxesWithText(lines, noAccess).size(), 1);
        QCOMPARE(boxesWithText(lines, "Користувача не знайдено!|Перезавантажте програму!").size(), 1);
        QCOMPARE(boxesWithText(lines, "Помилка запиту:|База даних на сервері не відповідає цій версії програми").size(),
                 1);
        QVERIFY(lines.contains("menus\tРедагування Допомога"));
        QString panel = panelOf(lines);
        for (const QString &text : {"Підключення до бази даних на host:port  " + srv.host + ":" + QString::number(srv.port),
                                    QString("Зєднання з БД всановлено."), QString("Зачекайте. Створюються таблиці."),
                                    QString("Перезавантажте програму!")})
            QVERIFY2(panel.contains(text), qPrintable(text + " not in: " + panel));
        QCOMPARE(db.scalar("SELECT COUNT(*) FROM updat").toInt(), 33);
        QCOMPARE(db.scalar("SELECT pass FROM users WHERE login='admin'").toString(),
                 QString(QCryptographicHash::hash(QString("адмін 1").toUtf8(), QCryptographicHash::Md5).toHex()));

        Instance &second = m.start();
        QVERIFY(waitForLine(second.boxLog, FULL_MENUS));
        QVERIFY(Machine::quit(second));
        QCOMPARE(second.process->exitCode(), 0);
        lines = readLines(second.boxLog);
        QCOMPARE(lines.filter(QRegularExpression("^box\t")), QStringList{LANGUAGE_BOX});
        panel = panelOf(lines);
        QVERIFY(panel.contains("Зєднання з БД всановлено."));
        QVERIFY(!panel.contains("Зачекайте. Створюються таблиці."));
        // Whatever the office wrote into its folder, the list of its own files names.
        QCOMPARE(zuvtest::unlistedFiles(app, {"ZUVb", "libcloak.so", "box0.log", "box1.log", "quit0", "quit1"}),
                 QStringList());
    }

    // A wrong database password: one critical box, only the settings entry,
    // and the program ends when its window is closed.
    void wrongDatabasePassword()
    {
        Machine m;
        const zuvtest::ServerInfo srv = zuvtest::server();
        {
            QSettings ini(m.app.iniPath(), QSettings::IniFormat);
            ini.setValue("MYSQL/IP", srv.host);
            ini.setValue("MYSQL/PORT", srv.port);
            ini.setValue("MYSQL/LOGIN", srv.user);
            ini.setValue("MYSQL/PASSWORD", encrypt(m.app.path(), "wrong"));
        }
        Instance &i = m.start();
        const QString menus = "menus\tРедагування Сервіс[Налаштування] Допомога";
        QVERIFY(waitForLine(i.boxLog, menus));
        QVERIFY(Machine::quit(i));
        QCOMPARE(i.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(i.process->exitCode(), 0);
        const QStringList lines = readLines(i.boxLog);
        const QStringList boxes = lines.filter(QRegularExpression("^box\t"));
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes[0], LANGUAGE_BOX);
        QCOMPARE(boxesWithText(lines, "Помилка з'єднання з БД. |").size(), 1);
        // the refusal in words; the server's own text goes to the log
        QVERIFY2(!zuvtest::hasLatin(boxes[1].section('\t', 2).section('|', 1)), qPrintable(boxes[1]));
        QVERIFY(!lines.join('\n').contains("login\t"));
    }

    // The same removal, called in process; a removal in progress elsewhere
    // (its segment held) makes a second one leave the folder alone.
    void remoweOldData()
    {
        QTemporaryDir tmp;
        qputenv("TMPDIR", tmp.path().toLocal8Bit());
        QTemporaryDir dir, outside;
        touch(dir.filePath("one.old"));
        touch(dir.filePath("two.OLD.txt"));
        touch(dir.filePath("tree.old/deep/file"));
        touch(outside.filePath("victim"));
        QVERIFY(QFile::link(outside.path(), dir.filePath("tree.old/deep/out")));
        QVERIFY(QFile::link(outside.filePath("none"), dir.filePath("dangling.old")));
        {
            QSharedMemory busy("M_RMOD");
            QVERIFY(busy.create(1));
            QUpdater::remoweOldData(QDir(dir.path()));
            QVERIFY(QFile::exists(dir.filePath("one.old")));
        }
        QUpdater::remoweOldData(QDir(dir.path()));
        QVERIFY(!QFile::exists(dir.filePath("one.old")));
        QVERIFY(!QFileInfo::exists(dir.filePath("tree.old")));
        QVERIFY(!QFileInfo(dir.filePath("dangling.old")).isSymLink());
        QVERIFY(QFile::exists(dir.filePath("two.OLD.txt")));
        QVERIFY(QFile::exists(outside.filePath("victim")));
        qunsetenv("TMPDIR");
    }
};

QTEST_MAIN(TestZUVbProcess)
#include "test_zuvb_process.moc"
