// The receipt journal's writers and the till's day questions, against a
// local and a global database, printing through the recording driver: sale
// receipts (payments, cancelled lines, cards and bonus, the global database
// down, printer failures and a failed COMMIT after printing), service cash
// operations and invoice acceptance, shifts, drawer cash and day-cycle,
// period and shop questions.
#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRegularExpression>
#include <QRegularExpressionMatch>
#include <QSet>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "base/pendingchek.h"
#include "connectionlimit.h"
#include "base/qsyncbase.h"
#include "commitcutter.h"
#include "modal.h"
#include "globalschema.h"
#include "globaltables.h"
#include "printsupport.h"
#include "qmessevent.h"
#include "registeremu.h"
#include "zuvf.h"
#include "writemarks.h"
#include "qloadeduser.h"
#include "qsqlrun.h"
#include "base/qsynccopy.h"
#include "technics/qprint.h"
#include "slujb_op/period/tillperiod.h"
#include "tillfixture.h"

namespace {

const char kGlobalRows[] = R"SQL(
SET FOREIGN_KEY_CHECKS=0;
INSERT INTO group_shop(id,name) VALUES (1,'default');
INSERT INTO shops(id,address,name,group_shop,count_day_cycle,block) VALUES (1,'a1','shop 1',1,1,0),(2,'a2','shop 2',1,1,0);
INSERT INTO kassa(id,id_shop,block) VALUES (1,1,0),(2,1,0);
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem) VALUES (1,'u1',MD5('1'),'k1','Ольга','Коваль','Петрівна',1),(7,'u7',MD5('7'),'k7','N','S','S2',1);
INSERT INTO procent(id,name,discount,sum,auto,block) VALUES (1,'none',0,0,0,0);
INSERT INTO clients(id,id_procent,bonus_summ,summ,group_shop) VALUES (2500000001,1,1000,0,1);
INSERT INTO invoice(id,id_user_with,id_shop_with,id_shop_to,id_kass_with,id_kass_to,is_cash_goods,cash_send,msg_with,data_time_open,data_time_close) VALUES
 (5,1,1,1,0,1,1,20000,'розмінна','2026-12-01 08:00:00',0),
 (6,1,1,1,0,2,1,30000,'іншій касі','2026-12-01 08:00:00',0),
 (7,1,1,1,0,1,1,40000,'закрита','2026-12-01 08:00:00','2026-12-01 09:00:00'),
 (8,99,1,1,0,1,1,50000,'без відправника','2026-12-01 08:30:00',0),
 (9,1,2,2,0,1,1,60000,'інший магазин','2026-12-01 08:00:00',0),
 (10,1,1,1,1,0,1,70000,'в офіс','2026-12-01 10:00:00',0)
)SQL";

const char kLocalRows[] = R"SQL(
INSERT INTO fkassa(id,id_shop,group_shop,count_day_cycle) VALUES (1,1,1,3);
INSERT INTO ftax(id,pdv_proc,dod_proc) VALUES (1,2000,0),(2,2000,500),(3,700,0),(4,0,0),(5,0,0),(6,100,100);
INSERT INTO fgoods(id,name,id_rules_goods) VALUES (101,'Хліб ''Київ''',1),(102,'Сир',2);
INSERT INTO fclients(id,bonus_summ) VALUES (2500000001,1000);
INSERT INTO users(id,login,pass,key_prem,name,surname,surname2,id_g_prem) VALUES (1,'u1','p1','k1','Ольга','Коваль','Петрівна',1)
)SQL";

// One receipt-model row: goods, barcode, price, quantity, cost, discount, tax, client discount.
struct Line {
    uint goods;
    QString code;
    QString price;
    QString qty;
    QString cost;
    QString disc = "0.00";
    uint tax = 1;
    QString clientDisc = "0.00";
};

std::unique_ptr<QStandardItemModel> model(const QList<Line> &lines)
{
    auto m = std::make_unique<QStandardItemModel>(0, 21);
    for (const Line &l : lines) {
        const int r = m->rowCount();
        m->insertRow(r);
        auto set = [&](int c, const QVariant &v) { m->setData(m->index(r, c), v); };
        set(0, l.goods);
        set(1, l.code);
        set(3, "item");
        set(4, l.price);
        set(5, l.qty);
        set(6, l.cost);
        set(7, l.disc);
        set(8, true);
        set(9, l.tax);
        set(11, true);
        set(13, 1);
        set(18, 5);
        set(20, l.clientDisc);
    }
    return m;
}

// The payment side of writeChek.
struct Sale {
    QList<Line> lines;
    uint idcln = 0;
    uint curdisproc = 0;
    int sumdisc = 0;
    int acumbon = 0;
    bool isBonus = false;
    int paysum = 0;
    QString card;
    QString rrn;
    int paycash = 0;
    int paycard = 0;
    int paycert = 0;
    int paybonus = 0;
};

// 73.50 paid with 3.00 of the card's bonus and the rest in cash.
Sale bonusSale()
{
    Sale s;
    s.lines = {Line{101, "", "73.50", "1.000", "73.50"}};
    s.idcln = 2500000001u;
    s.isBonus = true;
    s.acumbon = 50;
    s.paysum = 7350;
    s.paycash = 7050;
    s.paybonus = 300;
    return s;
}

struct Till {
    zuvtest::TempAppDir app;
    zuvtest::TestDatabase global{QString(), 0};
    zuvtest::TestDatabase local{QString(), 1};
    till::EventSink owner;
    std::unique_ptr<qsetting> settings;
    std::unique_ptr<till::LogFile> log;
    zuvtest::PrinterRecording rec;
    zuvtest::modal::Recorder boxes;
    QLoadedUser user{nullptr, nullptr};
    QSqlDatabase db; // the window's connection, reconnecting as the till's do

    // withShift: and shift 1 opened.
    bool init(bool withShift = false)
    {
        if (!zuvtest::createGlobalTables(global))
            return false;
        QSqlDatabase l = local.db();
        if (!global.exec(kGlobalRows) || !GlobalSchema::seed(global.db()) || !QSyncBase::CreateLocalTable(nullptr, l, nullptr)
            || !local.exec(kLocalRows))
            return false;
        settings = till::makeSettings(app, &owner, &local, &global);
        settings->printer.nameDriver = "recprinter";
        settings->printer.namePortPrint = "Kasa";
        settings->mysqlGlobal.timeoutPrioryty = 2000;
        settings->kassa.idkass = 1;
        log = std::make_unique<till::LogFile>(app.filePath("zuvf.log"));
        user.idUser = 1;
        db = local.openExtra(local.name() + "_w", "MYSQL_OPT_RECONNECT=1");
        return db.isOpen() && (!withShift || openShift());
    }
    bool openShift()
    {
        const unsigned int id = QSyncBase::setZOpen(nullptr, db, 1, 1, &owner);
        return id != 0 && id != UINT_MAX;
    }
    std::unique_ptr<QPrint> bind() { return std::make_unique<QPrint>(log->get(), settings.get(), &owner); }
    // The journal loses the printed receipt; its write-ahead file stands at
    // path again as the receipt's COMMIT found it.
    bool journalLost(const QString &path, const QByteArray &file)
    {
        QFile f(path);
        return local.exec("DELETE FROM fcheks") && local.exec("UPDATE fz_zvit SET count_cheks=0,cash=0,Oborot_A=0")
               && f.open(QIODevice::WriteOnly) && f.write(file) == file.size();
    }
    // Prints on the register emulator through lanfiscal.
    void onRegister(const zuvtest::RegisterEmulator &reg)
    {
        settings->printer.nameDriver = "lanfiscal";
        settings->printer.ip = "127.0.0.1";
        settings->printer.ipPort = reg.port();
    }
    unsigned int write(QPrint &p, const Sale &s)
    {
        auto m = model(s.lines);
        return QSyncBase::writeChek(log->get(), db, &owner, settings.get(), *m, p, &user, s.idcln, s.curdisproc,
                                    s.sumdisc, s.paysum, 0, s.acumbon, s.isBonus, s.paysum, s.card, s.rrn,
                                    s.paycash, s.paycard, s.paycert, s.paybonus, 0);
    }
    QStringList lrows(const QString &sql) { return zuvtest::rowsOf(local.db(), sql); }
    QStringList grows(const QString &sql) { return zuvtest::rowsOf(global.db(), sql); }
    // Bonus of card 2500000001 at the till and on the server: "local|global".
    // The server's read locks: a COMMIT whose answer the till never got may
    // still be under way there, and is waited for.
    QString bonus()
    {
        return lrows("SELECT bonus_summ FROM fclients").join("") + "|"
               + grows("SELECT bonus_summ FROM clients LOCK IN SHARE MODE").join("");
    }
    QStringList messages()
    {
        return owner.takeTexts();
    }
    // Card 2500000001 back at 1000 on both sides, and its next `times`
    // write-offs refused at the INSERT with `code` (SQLSTATE 40001), each
    // refusal a row in the table tries.
    bool refuseWriteOffs(int times, int code)
    {
        return global.exec("UPDATE clients SET bonus_summ=1000,summ=0;\nDELETE FROM tries;\n"
                           "DROP TRIGGER IF EXISTS conflict")
               && local.exec("UPDATE fclients SET bonus_summ=1000")
               && global.exec(QString("CREATE TRIGGER conflict BEFORE INSERT ON bonus_writeoff FOR EACH ROW "
                                      "IF (SELECT COUNT(*) FROM tries)<%1 THEN INSERT INTO tries VALUES(1); "
                                      "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO=%2, MESSAGE_TEXT='conflict'; END IF")
                                  .arg(times)
                                  .arg(code));
    }
};

// What the till says when the global server's port refuses at once.
QString serverRefused(int port)
{
    return QString("Немає з'єднання з глобальним сервером.\nСервер 127.0.0.1:%1 відмовив у з'єднанні.").arg(port);
}

// The one message of a write-off the sale left to the upload: its head, the
// failure in words and what becomes of the bonus.
bool bonusLeftToUpload(const QString &told, const QString &words)
{
    return told.startsWith("Помилка списання бонусів!\nПомилка запиту:\n") && told.contains(words)
           && told.endsWith("\nБонуси буде списано під час передачі чеків на сервер.") && !zuvtest::hasLatin(told);
}

const QString kRecords = "SELECT id_chek,id_position,id_type,id_good_cln_slujb,name,strihcode,count,price,summa,tax,"
                         "type,sumdisc,dis_bon_bez2,bonus_plus FROM fcheks ORDER BY id_chek,id_position";
const QString kTotals = "SELECT cash,beznal_1,beznal_2,Oborot_A,Oborot_B,count_cheks,count_chek_diskount,"
                        "count_position_canc,count_chek_canc,summ_diskount FROM fz_zvit";

// Every file write of this process past `bytes` fails as on a full disk,
// until end() or the scope's end.
struct DiskFull {
    explicit DiskFull(rlim_t bytes)
    {
        if (getrlimit(RLIMIT_FSIZE, &old) != 0)
            return;
        handler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit tiny = old;
        tiny.rlim_cur = bytes;
        held = setrlimit(RLIMIT_FSIZE, &tiny) == 0;
    }
    ~DiskFull() { end(); }
    void end()
    {
        if (handler == SIG_ERR)
            return;
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, handler);
        handler = SIG_ERR;
    }
    struct rlimit old {};
    sighandler_t handler = SIG_ERR;
    bool held = false;
};

// Every descriptor this process may open is taken, until end() or the
// scope's end: each open fails with EMFILE.
struct NoDescriptors {
    NoDescriptors()
    {
        if (getrlimit(RLIMIT_NOFILE, &old) != 0)
            return;
        // A limit the filling below reaches soon.
        struct rlimit low = old;
        low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 512);
        if (setrlimit(RLIMIT_NOFILE, &low) != 0)
            return;
        lowered = true;
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                held = errno == EMFILE;
                break;
            }
            taken.push_back(fd);
        }
    }
    ~NoDescriptors() { end(); }
    void end()
    {
        for (int fd : taken)
            ::close(fd);
        taken.clear();
        if (lowered)
            setrlimit(RLIMIT_NOFILE, &old);
        lowered = false;
    }
    struct rlimit old {};
    std::vector<int> taken;
    bool lowered = false;
    bool held = false;
};

// The calling thread reaches the till's folder as the cashier's account,
// which may not read `denied`: a file left root's by one start as root.
// Root reads any file whatever its mode, so under root the thread takes the
// cashier's filesystem identity (setfsuid, this thread only) and the folder
// and its other files become the cashier's; under any other account the
// file's mode alone denies it. Until end() or the scope's end.
struct NotCashiers {
    static constexpr uid_t kCashier = 65534;
    NotCashiers(const QString &folder, const QString &denied) : file(QFile::encodeName(denied))
    {
        if (::chmod(file.constData(), 0) != 0)
            return;
        if (::geteuid() != 0) {
            held = true;
            return;
        }
        const QDir dir(folder);
        bool owned = ::chown(QFile::encodeName(folder).constData(), kCashier, kCashier) == 0;
        for (const QString &name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
            if (dir.filePath(name) != denied)
                owned = ::lchown(QFile::encodeName(dir.filePath(name)).constData(), kCashier, kCashier) == 0 && owned;
        ::setfsuid(kCashier);
        switched = true;
        held = owned && ::setfsuid(uid_t(-1)) == int(kCashier);
    }
    ~NotCashiers() { end(); }
    void end()
    {
        if (switched)
            ::setfsuid(0);
        switched = false;
        ::chmod(file.constData(), 0600);
    }
    QByteArray file;
    bool switched = false;
    bool held = false;
};

// The document numbers the register was handed, in order: receipts and
// cash documents.
QStringList registered(const zuvtest::PrinterRecording &rec)
{
    QStringList numbers;
    for (const QString &call : rec.calls({"EndChek", "CashIn", "CashOut"}))
        numbers << (call.startsWith("EndChek") ? call.section('(', 1).section(',', 0, 0)
                                               : call.section(',', 1, 1).trimmed());
    return numbers;
}

// The till's files in its folder ("chek.*"), each with its bytes.
QMap<QString, QByteArray> tillFiles(const QString &folder)
{
    QMap<QString, QByteArray> files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({"chek.*"}, QDir::AllEntries | QDir::System)) {
        QFile f(dir.filePath(name));
        files[name] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }
    return files;
}

// The write-ahead file as the local COMMIT of the next receipt finds it.
struct FileAtCommit {
    explicit FileAtCommit(const QString &path)
    {
        trace.beforeStep = [this, path](const QString &step) {
            QFile f(path);
            if (step == "commit:local" && f.open(QIODevice::ReadOnly))
                printed = f.readAll();
        };
        zuvsync::setTrace(&trace);
    }
    ~FileAtCommit() { stop(); }
    void stop() { zuvsync::setTrace(nullptr); }
    QByteArray printed;
    zuvsync::SyncTrace trace;
};


// What a stopped (SIGSTOP) server looks like to the till: connections are
// taken (by the kernel) and never answered. After giveUpMs the listener
// closes, which cuts them, so that a till waiting without a time-out fails
// instead of hanging the test.
class SilentServer
{
public:
    explicit SilentServer(int giveUpMs = 15000)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 16) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_closer = std::thread([this, giveUpMs] {
            for (int waited = 0; waited < giveUpMs && !m_done; waited += 50)
                ::usleep(50 * 1000);
            ::shutdown(m_fd, SHUT_RDWR);
        });
    }
    ~SilentServer()
    {
        m_done = true;
        if (m_closer.joinable())
            m_closer.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_done{false};
    std::thread m_closer;
};

// The card's digits and authorisation code of the card sales below, as
// numbers of their own (a port or a time that holds them is no match).
const QRegularExpression kCardInClear("(?<![0-9])(9876|958371)(?![0-9])");

// A plain cash sale of 73.50.
Sale cashSale()
{
    Sale s;
    s.lines = {Line{101, "", "73.50", "1.000", "73.50"}};
    s.paysum = s.paycash = 7350;
    return s;
}

} // namespace

Q_DECLARE_METATYPE(Sale)

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void writeChek_data()
    {
        QTest::addColumn<Sale>("sale");
        QTest::addColumn<bool>("globalDown");
        QTest::addColumn<uint>("result");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("totals");
        QTest::addColumn<QString>("bonus"); // local|global balance of card 2500000001
        QTest::addColumn<QStringList>("messages");

        const Line bread{101, "0048200000017", "73.50", "1.000", "73.50"};
        Sale shortSale;
        shortSale.lines = {bread};
        shortSale.paysum = 7350;
        shortSale.paycash = 7349;
        QTest::newRow("one kopeck short") << shortSale << false << UINT_MAX << QStringList{} << "0|0|0|0|0|0|0|0|0|0"
                                          << "1000|1000" << QStringList{"Не достатньо коштів для закриття чеку!"};

        Sale change = shortSale;
        change.paycash = 10000;
        QTest::newRow("empty journal gives 2; cash over the total")
            << change << false << 2u
            << QStringList{"2|0|1|101|Хліб 'Київ'|0048200000017|1000|7350|7350|1|1|0|5|1",
                           "2|1|3|0|||0|10000|7350|0|0|0|0|0"}
            << "7350|0|0|7350|0|1|0|0|0|0" << "1000|1000" << QStringList{};

        Sale cancelled;
        cancelled.lines = {Line{101, "", "73.50", "0.000", "0.00"}, Line{102, "", "12.00", "0", "0.00", "0.00", 2}};
        QTest::newRow("all lines cancelled: not printed, counted")
            << cancelled << false << 2u
            << QStringList{"2|0|1|101|Хліб 'Київ'||0|7350|0|1|1|0|5|1", "2|1|1|102|Сир||0|1200|0|2|1|0|5|1",
                           "2|2|3|2|||0|0|0|0|0|0|0|0"}
            << "0|0|0|0|0|1|0|2|1|0" << "1000|1000" << QStringList{};

        Sale mixed;
        mixed.lines = {Line{101, "", "50.00", "2.000", "100.00"}, Line{102, "", "30.00", "1.000", "30.00", "0.00", 2}};
        mixed.paysum = 13000;
        mixed.paycash = 2000;
        mixed.paycard = 8000;
        mixed.paycert = 3000;
        mixed.card = "4321";
        mixed.rrn = "123456";
        QTest::newRow("mixed payment")
            << mixed << false << 2u
            << QStringList{"2|0|1|101|Хліб 'Київ'||2000|5000|10000|1|1|0|5|1", "2|1|1|102|Сир||1000|3000|3000|2|1|0|5|1",
                           "2|2|3|0|4321|123456|0|2000|13000|8000|0|0|3000|0"}
            << "2000|8000|3000|10000|3000|1|0|0|0|0" << "1000|1000" << QStringList{};

        Sale bonus;
        bonus.lines = {Line{101, "", "73.50", "1.000", "73.50", "0.00", 1, "3.50"}};
        bonus.idcln = 2500000001u;
        bonus.curdisproc = 500;
        bonus.isBonus = true;
        bonus.acumbon = 50;
        bonus.paysum = 7000;
        bonus.paycash = 6700;
        bonus.paybonus = 300;
        QTest::newRow("bonus card paying with bonus")
            << bonus << false << 2u
            << QStringList{"2|0|1|101|Хліб 'Київ'||1000|7350|7350|1|1|0|5|1",
                           "2|1|2|2500000001|||0|500|350|7000|1|0|50|300", "2|2|3|1|||0|6700|6700|0|0|0|0|300"}
            << "6700|0|0|7350|0|1|1|0|0|300" << "700|700" << QStringList{};
        QTest::newRow("global database down: written off locally, marked for the upload")
            << bonus << true << 2u
            << QStringList{"2|0|1|101|Хліб 'Київ'||1000|7350|7350|1|1|0|5|1",
                           "2|1|2|2500000001|||300|500|350|7000|1|0|50|300", "2|2|3|1|||0|6700|6700|0|0|0|0|300"}
            << "6700|0|0|7350|0|1|1|0|0|300" << "700|1000"
            << QStringList{"<refused>"};

        Sale discountCard = change;
        discountCard.idcln = 2500000001u;
        discountCard.curdisproc = 300;
        QTest::newRow("discount card, nothing paid by bonus")
            << discountCard << false << 2u
            << QStringList{"2|0|1|101|Хліб 'Київ'|0048200000017|1000|7350|7350|1|1|0|5|1",
                           "2|1|2|2500000001|||0|300|0|7350|0|0|0|0", "2|2|3|0|||0|10000|7350|0|0|0|0|0"}
            << "7350|0|0|7350|0|1|0|0|0|0" << "1000|1000" << QStringList{};
        // Nothing to write off on the server: it is not even asked.
        Sale bonusCard = discountCard;
        bonusCard.curdisproc = 0;
        bonusCard.isBonus = true;
        bonusCard.acumbon = 70;
        QTest::newRow("bonus card paying no bonus, global database down")
            << bonusCard << true << 2u
            << QStringList{"2|0|1|101|Хліб 'Київ'|0048200000017|1000|7350|7350|1|1|0|5|1",
                           "2|1|2|2500000001|||0|0|0|7350|1|0|70|0", "2|2|3|0|||0|10000|7350|0|0|0|0|0"}
            << "7350|0|0|7350|0|1|0|0|0|0" << "1000|1000" << QStringList{};

        Sale texts = change;
        texts.paycash = 0;
        texts.paycard = 7350;
        texts.card = "**** 4'3\"21; DROP TABLE fcheks; --";
        texts.rrn = "RRN'\"0123456789XYZ";
        QTest::newRow("quotes and long texts in card fields")
            << texts << false << 2u
            << QStringList{"2|0|1|101|Хліб 'Київ'|0048200000017|1000|7350|7350|1|1|0|5|1",
                           "2|1|3|0|**** 4'3\"21; DROP TABLE fcheks; --|RRN'\"01234567|0|0|7350|7350|0|0|0|0"}
            << "0|7350|0|7350|0|1|0|0|0|0" << "1000|1000" << QStringList{};
    }
    void writeChek()
    {
        QFETCH(Sale, sale);
        QFETCH(bool, globalDown);
        QFETCH(uint, result);
        QFETCH(QStringList, records);
        QFETCH(QString, totals);
        QFETCH(QString, bonus);
        QFETCH(QStringList, messages);
        Till t;
        QVERIFY(t.init(true));
        if (globalDown)
            t.settings->mysqlGlobal.priorytyPort = till::closedPort();
        messages.replaceInStrings("<refused>", serverRefused(t.settings->mysqlGlobal.priorytyPort));
        auto p = t.bind();
        t.rec.clear();
        QCOMPARE(t.write(*p, sale), result);
        QCOMPARE(t.lrows(kRecords), records);
        QCOMPARE(t.lrows(kTotals).join(""), totals);
        QCOMPARE(t.bonus(),
                 bonus);
        QCOMPARE(t.messages(), messages);
        // Printed exactly when there was something to pay and it was written.
        QCOMPARE(t.rec.calls({"EndChek"}).size(), result != UINT_MAX && sale.paysum != 0 ? 1 : 0);
        QCOMPARE(t.lrows("SELECT COUNT(*) FROM fcheks WHERE isSend<>0").join(""), QString("0"));
    }

    // Bonus spent while the server was down reaches it with the upload, once.
    // A write-off row the server already holds for the receipt, whoever wrote
    // it, is never taken off again: the upload lowers the card by the rows it
    // adds itself.
    void offlineBonusUploadedOnce_data()
    {
        QTest::addColumn<int>("rowThere"); // by_upload of a row already there; -1: none
        QTest::addColumn<bool>("noShop"); // the server there, the till in no shop at the sale
        QTest::newRow("no row there") << -1 << false;
        QTest::newRow("the sale's row there") << 0 << false;
        QTest::newRow("an upload's row there") << 1 << false;
        // A write-off keyed by no shop would be found by no upload.
        QTest::newRow("the till in no shop at the sale") << -1 << true;
    }
    void offlineBonusUploadedOnce()
    {
        QFETCH(int, rowThere);
        QFETCH(bool, noShop);
        Till t;
        QVERIFY(t.init(true));
        if (noShop)
            QVERIFY(t.local.exec("UPDATE fkassa SET id_shop=0"));
        else
            t.settings->mysqlGlobal.priorytyPort = till::closedPort();
        auto p = t.bind();
        QCOMPARE(t.write(*p, bonusSale()), 2u);
        if (noShop) {
            QVERIFY(t.messages().isEmpty());
            QCOMPARE(t.grows("SELECT COUNT(*) FROM bonus_writeoff").join(""), QString("0"));
            QCOMPARE(t.bonus(), QString("700|1000"));
            QVERIFY(t.local.exec("UPDATE fkassa SET id_shop=1"));
        }
        if (rowThere >= 0)
            QVERIFY(t.global.exec(QString("INSERT INTO bonus_writeoff VALUES(1,1,2,2500000001,300,NOW(),%1);\n"
                                          "UPDATE clients SET bonus_summ=700").arg(rowThere)));
        QSqlDatabase up = t.global.openExtra(t.global.name() + "_up");
        QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
        QCOMPARE(t.grows("SELECT CONCAT(summ,'|',bonus_summ) FROM clients").join(""), QString("7350|750"));
        // The same receipt uploaded again (its local mark lost) changes nothing.
        QVERIFY(t.local.exec("UPDATE fcheks SET isSend=0"));
        QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
        QCOMPARE(t.grows("SELECT CONCAT(summ,'|',bonus_summ) FROM clients").join(""), QString("7350|750"));
        QCOMPARE(t.grows("SELECT COUNT(*) FROM cheks").join(""), QString("3"));
        QCOMPARE(t.lrows("SELECT COUNT(*) FROM fcheks WHERE isSend=1").join(""), QString("3"));
        QCOMPARE(t.grows("SELECT CONCAT(id_shop,'|',by_upload) FROM bonus_writeoff"),
                 QStringList{QString("1|%1").arg(rowThere < 0 ? 1 : rowThere)});
    }

    // The server's write-off gets no answer to its COMMIT: cut at once, some
    // time after (past half the bound of one second), or never answered
    // (past the bound), with the COMMIT carried out or lost on the way; or
    // its session killed on the server. The till reads the write-off's own
    // row back: found, the journal owes nothing; not found (or the server
    // not there to ask), one message and the bonus owed to the upload, which
    // writes off only what no row covers. Either way the card ends at
    // 1000 - 300 + 50, and a second upload changes nothing, also when the
    // till is moved to another shop before its upload: the write-off is the
    // shop of the sale's, at the sale and at the upload. One till, a
    // receipt a case.
    void cardSaleCommitUnanswered()
    {
        struct Case {
            const char *name;
            const char *fault;
            int cutAfterMs;
            bool landed; // the server carried the COMMIT out
            bool asked = true; // the till could read the row back
            bool moved = false; // the till is in shop 2 when it uploads
            bool otherTill = false; // another till of the shop holds a row for the same number
        };
        const Case cases[] = {
            {"answer lost at once", "answer lost", 0, true},
            {"answer lost after 700 ms", "answer lost", 700, true},
            {"answer never comes", "answer lost", -1, true},
            {"COMMIT lost at once", "commit lost", 0, false},
            {"COMMIT lost, the session cut after 700 ms", "commit lost", 700, false},
            {"COMMIT lost, silence past the bound", "commit lost", -1, false},
            {"session killed before the COMMIT", "killed", 0, false},
            {"answer lost, the server gone when asked", "answer lost", 0, true, false},
            {"answer lost, the server gone when asked, the till moved", "answer lost", 0, true, false, true},
            {"COMMIT lost, the till moved", "commit lost", 0, false, true, true},
            {"COMMIT lost, another till's row for the number", "commit lost", 0, false, true, false, true},
        };
        Till t;
        QVERIFY(t.init(true));
        t.settings->mysqlGlobal.timeoutPrioryty = 500;
        QCOMPARE(QSyncBase::globalBoundSeconds(t.settings.get()), 1);
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(t.global.serverInfo().port));
        t.settings->mysqlGlobal.priorytyPort = cutter.port();
        QSqlDatabase up = t.global.openExtra(t.global.name() + "_up");
        auto p = t.bind();
        uint number = 2;
        for (const Case &c : cases) {
            const QString name = QString::fromUtf8(c.name) + ": ";
            QVERIFY(t.global.exec("UPDATE clients SET bonus_summ=1000,summ=0"));
            QVERIFY(t.local.exec("UPDATE fclients SET bonus_summ=1000"));
            if (c.otherTill)
                QVERIFY(t.global.exec(QString("INSERT INTO bonus_writeoff VALUES(1,2,%1,2500000001,300,NOW(),0)")
                                          .arg(number)));
            const int cutsBefore = cutter.cuts();
            const int criticalBefore = t.log->lines().filter("CRITICAL").size();
            zuvsync::SyncTrace trace;
            zuvsync::setTrace(&trace);
            int killed = 0;
            trace.beforeStep = [&](const QString &step) {
                if (step == "bonus:settle" && !c.asked)
                    t.settings->mysqlGlobal.priorytyPort = till::closedPort();
                if (step != "commit:global")
                    return;
                if (qstrcmp(c.fault, "killed") == 0) {
                    QSqlQuery id(QSqlDatabase::database("UpdBalBonus"));
                    if (id.exec("SELECT CONNECTION_ID()") && id.next()
                        && QSqlQuery(t.global.db()).exec("KILL " + id.value(0).toString()))
                        ++killed;
                } else {
                    cutter.arm(qstrcmp(c.fault, "answer lost") == 0 ? zuvtest::CommitCutter::AnswerLost
                                                                    : zuvtest::CommitCutter::CommitLost,
                               c.cutAfterMs);
                }
            };
            const uint got = t.write(*p, bonusSale());
            zuvsync::setTrace(nullptr);
            t.settings->mysqlGlobal.priorytyPort = cutter.port();
            QCOMPARE(name + QString::number(got), name + QString::number(number));
            const bool found = c.landed && c.asked;
            // The fault landed: the COMMIT was cut (or the session killed),
            // and the server holds the write-off exactly when it carried it out.
            QCOMPARE(name + QString::number(cutter.cuts() - cutsBefore + killed), name + "1");
            QCOMPARE(name + t.bonus(), name + (c.landed ? "700|700" : "700|1000"));
            QCOMPARE(name + t.grows(QString("SELECT CONCAT(id_shop,'|',id_kass,'|',id_client,'|',bonus,'|',by_upload) "
                                            "FROM bonus_writeoff WHERE id_kass=1 AND id_chek=%1").arg(number)).join(""),
                     name + (c.landed ? "1|1|2500000001|300|0" : ""));
            QCOMPARE(name + t.lrows(QString("SELECT count FROM fcheks WHERE id_type=2 AND id_chek=%1").arg(number)).join(""),
                     name + (found ? "0" : "300"));
            const QStringList told = t.messages();
            const bool named = t.log->lines().filter("CRITICAL").size() > criticalBefore;
            if (found) {
                QVERIFY2(told.isEmpty() && !named, qPrintable(name + told.join('\n')));
                QVERIFY(t.log->contains("WARNING", QString("чек №%1").arg(number)));
            } else {
                // what reading the row back found: not there, or not known
                const QString verdict = c.asked ? "Перевірено на сервері: зміни не записано."
                                                : "Чи записано зміни, ще не відомо";
                QVERIFY2(named && told.size() == 1
                             && bonusLeftToUpload(told[0], "Сервер не підтвердив запис змін. " + verdict),
                         qPrintable(name + told.join('\n')));
            }
            auto moveTo = [&](int shop) {
                return t.local.exec(QString("UPDATE fkassa SET id_shop=%1 WHERE id=1").arg(shop))
                       && t.global.exec(QString("UPDATE kassa SET id_shop=%1 WHERE id=1").arg(shop));
            };
            if (c.moved)
                QVERIFY(moveTo(2));
            QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
            QCOMPARE(name + t.grows("SELECT bonus_summ FROM clients").join(""), name + "750");
            const QString rows =
                QString("SELECT CONCAT(id_shop,'|',by_upload) FROM bonus_writeoff WHERE id_kass=1 AND id_chek=%1")
                    .arg(number);
            QCOMPARE(name + t.grows(rows).join(","), name + (c.landed ? "1|0" : "1|1"));
            QVERIFY(t.local.exec(QString("UPDATE fcheks SET isSend=0 WHERE id_chek=%1").arg(number)));
            QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
            QCOMPARE(name + t.grows("SELECT bonus_summ FROM clients").join(""), name + "750");
            QCOMPARE(name + t.grows(rows).join(","), name + (c.landed ? "1|0" : "1|1"));
            if (c.moved)
                QVERIFY(moveTo(1));
            ++number;
        }
    }

    // The server answers the write-off's COMMIT with a conflict though the
    // row stands there (another writer's, as far as the till can know): a
    // refusal on the last try is a failure, never settled by reading; on an
    // earlier try the next one meets the row and takes it as done. Either
    // way the card ends at 1000 - 300 + 50 after the upload.
    void cardSaleCommitRefused()
    {
        struct Case {
            const char *name;
            int insertConflicts; // tries refused at the INSERT first
            bool done;           // written off at the sale
        };
        const Case cases[] = {
            {"refused at the first try's COMMIT, done at the next", 0, true},
            {"refused at the last try's COMMIT", 4, false},
        };
        Till t;
        QVERIFY(t.init(true));
        zuvtest::CommitCutter cutter;
        QVERIFY(cutter.start(t.global.serverInfo().port));
        t.settings->mysqlGlobal.priorytyPort = cutter.port();
        QVERIFY(t.global.exec("CREATE TABLE tries(n INT) ENGINE=Aria"));
        QSqlDatabase up = t.global.openExtra(t.global.name() + "_up");
        auto p = t.bind();
        uint number = 2;
        for (const Case &c : cases) {
            const QString name = QString::fromUtf8(c.name) + ": ";
            QVERIFY(t.refuseWriteOffs(c.insertConflicts, 1213));
            const int cutsBefore = cutter.cuts();
            zuvsync::SyncTrace trace;
            zuvsync::setTrace(&trace);
            bool armed = false;
            trace.beforeStep = [&](const QString &step) {
                if (step == "commit:global" && !armed) {
                    armed = true;
                    cutter.arm(zuvtest::CommitCutter::AnswerConflict);
                }
            };
            const uint got = t.write(*p, bonusSale());
            zuvsync::setTrace(nullptr);
            QCOMPARE(name + QString::number(got), name + QString::number(number));
            // The fault landed: one COMMIT answered with a conflict, after
            // the refusals planted at the INSERT.
            QCOMPARE(name + QString::number(cutter.cuts() - cutsBefore), name + "1");
            QCOMPARE(name + t.grows("SELECT COUNT(*) FROM tries").join(""),
                     name + QString::number(c.insertConflicts));
            QCOMPARE(name + t.bonus(), name + "700|700");
            const QStringList told = t.messages();
            if (c.done)
                QVERIFY2(told.isEmpty(), qPrintable(name + told.join('\n')));
            else
                QVERIFY2(told.size() == 1 && bonusLeftToUpload(told[0], "сервер її скасував. Зміни не записано."),
                         qPrintable(name + told.join('\n')));
            // the refused COMMIT and the server's own words, in the log
            if (!c.done)
                QVERIFY2(!t.log->lines().filter("COMMIT").filter("Deadlock").isEmpty(),
                         qPrintable(t.log->lines().join('\n')));
            QCOMPARE(name + t.lrows(QString("SELECT count FROM fcheks WHERE id_type=2 AND id_chek=%1").arg(number)).join(""),
                     name + (c.done ? "0" : "300"));
            // The upload finds the row and takes nothing off again.
            QVERIFY(t.global.exec("DROP TRIGGER conflict"));
            QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
            QCOMPARE(name + t.grows("SELECT bonus_summ FROM clients").join(""), name + "750");
            QCOMPARE(name + t.grows(QString("SELECT by_upload FROM bonus_writeoff WHERE id_chek=%1").arg(number))
                                .join(","),
                     name + "0");
            ++number;
        }
    }

    // A write-off that meets a lock or another node's write is tried again
    // quietly; a failure of another kind, or conflicts without end, give one
    // message and leave the bonus to the upload. One till, a receipt a case.
    void cardSaleWriteOffConflicts()
    {
        struct Case {
            int code;
            int failures;
            bool online; // written off at the sale
        };
        QVector<Case> cases;
        for (int code : {1020, 1180, 1205, 1213, 1317, 1614, 1689})
            cases.push_back({code, 2, true});
        cases.push_back({1213, 1000, false}); // without end: five tries
        cases.push_back({1264, 1, false});    // no conflict: one try
        Till t;
        QVERIFY(t.init(true));
        QVERIFY(t.global.exec("CREATE TABLE tries(n INT) ENGINE=Aria"));
        QSqlDatabase up = t.global.openExtra(t.global.name() + "_up");
        auto p = t.bind();
        uint number = 2;
        for (const Case &c : cases) {
            const QString name = QString("%1 %2 times: ").arg(c.code).arg(c.failures);
            QVERIFY(t.refuseWriteOffs(c.failures, c.code));
            QCOMPARE(name + QString::number(t.write(*p, bonusSale())), name + QString::number(number));
            // Refused as often as planted, at most five times.
            QCOMPARE(name + t.grows("SELECT COUNT(*) FROM tries").join(""),
                     name + QString::number(qMin(c.failures, 5)));
            QCOMPARE(name + t.bonus(), name + (c.online ? "700|700" : "700|1000"));
            const QStringList told = t.messages();
            if (c.online)
                QVERIFY2(told.isEmpty(), qPrintable(name + told.join('\n')));
            else
                QVERIFY2(told.size() == 1
                             && bonusLeftToUpload(told[0], (c.code == 1213 ? QString("сервер її скасував.")
                                                                           : QString("Сервер не прийняв одне зі значень"))),
                         qPrintable(name + told.join('\n')));
            QCOMPARE(name + t.lrows(QString("SELECT count FROM fcheks WHERE id_type=2 AND id_chek=%1").arg(number)).join(""),
                     name + (c.online ? "0" : "300"));
            QVERIFY(t.global.exec("DROP TRIGGER conflict"));
            QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
            QCOMPARE(name + t.grows("SELECT bonus_summ FROM clients").join(""), name + "750");
            ++number;
        }
    }

    // A chain's database of the schema before the write-off's table: the
    // till makes it where it first needs it, at the sale's write-off or, for
    // bonus spent off-line, at the upload; plain receipts and the Z report
    // go up with the bonus sale in the same upload. Everything is on the
    // server once, with the card's balance right, and no box opens. Where
    // the upload's account may not make it, only the bonus sale waits, named
    // and kept on the till, until the table is there.
    void previousSchema_data()
    {
        QTest::addColumn<bool>("online");    // the server answers at the sale
        QTest::addColumn<bool>("creatable"); // the upload's account may make tables
        QTest::newRow("made by the sale's write-off") << true << true;
        QTest::newRow("made by the upload") << false << true;
        QTest::newRow("not to be made by the upload") << false << false;
    }
    void previousSchema()
    {
        QFETCH(bool, online);
        QFETCH(bool, creatable);
        Till t;
        QVERIFY(t.init(true));
        QVERIFY(t.global.exec("DROP TABLE bonus_writeoff"));
        const int port = t.settings->mysqlGlobal.priorytyPort;
        if (!online)
            t.settings->mysqlGlobal.priorytyPort = till::closedPort();
        auto p = t.bind();
        QCOMPARE(t.write(*p, cashSale()), 2u);
        QCOMPARE(t.write(*p, bonusSale()), 3u);
        QCOMPARE(t.write(*p, cashSale()), 4u);
        QCOMPARE(QSyncBase::closZZvit(nullptr, t.db, &t.user, *p, &t.owner), 1u);
        QCOMPARE(t.messages(), online ? QStringList{}
                                      : QStringList{serverRefused(t.settings->mysqlGlobal.priorytyPort)});
        QCOMPARE(t.bonus(), online ? QString("700|700") : QString("700|1000"));
        const QString tableThere = "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND "
                                   "TABLE_NAME='bonus_writeoff'";
        QCOMPARE(t.grows(tableThere).join(""), online ? QString("1") : QString("0"));
        t.settings->mysqlGlobal.priorytyPort = port;

        // The upload's account: the test's own, or one that may only read and write rows.
        zuvtest::ServerInfo account = t.global.serverInfo();
        if (!creatable) {
            account.user = "zw_" + t.global.name().right(20);
            account.password = "pw";
            QVERIFY(t.global.exec(QString("CREATE USER '%1'@'%2' IDENTIFIED BY 'pw';\n"
                                          "GRANT SELECT,INSERT,UPDATE,DELETE ON `%3`.* TO '%1'@'%2'")
                                      .arg(account.user, account.host, t.global.name())));
        }
        const QString server = "SELECT CONCAT(COUNT(*),'|',COUNT(DISTINCT id_chek)) FROM cheks;\n"
                               "SELECT CONCAT(summ,'|',bonus_summ) FROM clients;\n"
                               "SELECT CONCAT(id_shop,'|',id_kass,'|',id_chek,'|',bonus,'|',by_upload) FROM bonus_writeoff;\n"
                               "SELECT COUNT(*) FROM z_zvit";
        auto state = [&]() {
            QStringList out;
            for (const QString &q : server.split('\n'))
                out << t.grows(q).join(",");
            return out;
        };
        {
            QSqlDatabase up = zuvtest::openConnection(account, t.global.name(), "previous_up");
            QVERIFY(up.isOpen());
            QVERIFY(QSyncBase::SendFcheks(t.log->get(), up, t.db, 1, &t.owner));
            if (!creatable) {
                // Receipts 2, 4 and the Z report are up; 3 is kept back, named once.
                const QStringList told = t.messages();
                QVERIFY2(told.size() == 2
                             && told[0] == "Сервер не прийняв чеки 2–5: Сервер не дозволяє цю дію вашому користувачу бази "
                                           "даних: зверніться до адміністратора. Чеки збережено на касі, вона "
                                           "надсилатиме їх знову."
                             && told[1].startsWith("Чек №3 не може бути переданий на сервер: ")
                             && told[1].endsWith("Чек залишено на касі. Зверніться в службу підтримки.")
                             && !zuvtest::hasLatin(told.join('\n')),
                         qPrintable(told.join('\n')));
                // the statement refused: the table the upload's account may not make
                QVERIFY(t.log->contains("CRITICAL", "CREATE TABLE IF NOT EXISTS bonus_writeoff"));
                const QStringList now = state();
                QCOMPARE(QStringList({now[0], now[1], now[3]}), QStringList({"5|3", "0|1000", "1"}));
                QCOMPARE(t.grows(tableThere).join(""), QString("0"));
                QCOMPARE(t.lrows("SELECT DISTINCT id_chek FROM fcheks WHERE isSend<>1"), QStringList{"3"});
                // The office makes the table; the next upload that goes through takes receipt 3 along.
                QVERIFY(t.global.exec(WriteMarks::createStatement(WriteMarks::BonusWriteOff)));
                QVERIFY(t.openShift());
                QCOMPARE(t.write(*p, cashSale()), 6u);
                QVERIFY(QSyncBase::SendFcheks(t.log->get(), up, t.db, 1, &t.owner));
                QCOMPARE(t.messages(), QStringList{"Чек №3, залишений раніше на касі, передано на сервер."});
            }
            QCOMPARE(t.messages(), QStringList{});
            const QStringList expected{creatable ? "8|4" : "10|5", "7350|750",
                                       QString("1|1|3|300|%1").arg(online ? 0 : 1), "1"};
            QCOMPARE(state(), expected);
            QCOMPARE(t.lrows("SELECT COUNT(*) FROM fcheks WHERE isSend<>1").join(""), QString("0"));
            // Once: the journal sent again changes nothing there.
            QVERIFY(t.local.exec("UPDATE fcheks SET isSend=0;\nUPDATE fz_zvit SET isSend=0"));
            QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
            QCOMPARE(state(), expected);
            up.close();
        }
        QSqlDatabase::removeDatabase("previous_up");
        if (!creatable)
            QVERIFY(t.global.exec(QString("DROP USER '%1'@'%2'").arg(account.user, account.host)));
    }

    // The till is moved to shop 2 between a bonus sale in shop 1 (the
    // server away, the bonus owed) and its next start: stopped with the
    // receipt printed and its local COMMIT lost, or with its upload
    // committed on the server and the local marks lost. After the start
    // and the uploads the receipt is once on the register, once in the
    // journal and once on the server, all under shop 1: shop 1's stock
    // lowered once, the bonus written off once there, shop 2 untouched.
    void movedBeforeRestart_data()
    {
        QTest::addColumn<bool>("printedOnly"); // stopped before the local COMMIT, else after the upload
        QTest::newRow("printed, the journal lost before its COMMIT") << true;
        QTest::newRow("uploaded, the marks lost") << false;
    }
    void movedBeforeRestart()
    {
        QFETCH(bool, printedOnly);
        Till t;
        QVERIFY(t.init(true));
        QVERIFY(t.global.exec("SET FOREIGN_KEY_CHECKS=0;\n"
                              "INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable) VALUES "
                              "(1,101,10000,0),(2,101,7000,0)"));
        const int port = t.settings->mysqlGlobal.priorytyPort;
        t.settings->mysqlGlobal.priorytyPort = till::closedPort();
        auto p = t.bind();
        const QString path = t.app.filePath("chek.unfinished");
        FileAtCommit atCommit(path);
        QCOMPARE(t.write(*p, bonusSale()), 2u);
        atCommit.stop();
        const int refusedPort = t.settings->mysqlGlobal.priorytyPort;
        t.settings->mysqlGlobal.priorytyPort = port;
        QCOMPARE(t.messages(), QStringList{serverRefused(refusedPort)});
        QSqlDatabase up = t.global.openExtra(t.global.name() + "_up");
        if (printedOnly) {
            QVERIFY(t.journalLost(path, atCommit.printed));
            QVERIFY(t.local.exec("UPDATE fclients SET bonus_summ=1000"));
        } else {
            QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
            QVERIFY(t.local.exec("UPDATE fcheks SET isSend=0"));
        }
        QVERIFY(t.local.exec("UPDATE fkassa SET id_shop=2 WHERE id=1"));
        QVERIFY(t.global.exec("UPDATE kassa SET id_shop=2 WHERE id=1"));

        // The start: the receipt file, then the uploads.
        QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        QCOMPARE(t.messages(), printedOnly ? QStringList{"Чек №2 записано в журнал каси."} : QStringList{});
        QVERIFY(!QFile::exists(path));
        QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
        QVERIFY(t.local.exec("UPDATE fcheks SET isSend=0"));
        QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
        QCOMPARE(t.messages(), QStringList{});
        QVERIFY(t.log->lines().filter("не належить").isEmpty());

        QCOMPARE(registered(t.rec), QStringList{"2"});
        QCOMPARE(t.lrows("SELECT id_chek,id_shop,COUNT(*),SUM(isSend) FROM fcheks GROUP BY 1,2"),
                 QStringList{"2|1|3|3"});
        // The shop is in its own column; the client record names no promotion kind.
        QCOMPARE(t.grows("SELECT id_type_action FROM cheks WHERE id_type=2"), QStringList{"0"});
        QCOMPARE(t.grows("SELECT id_shop,id_chek,COUNT(*) FROM cheks GROUP BY 1,2"), QStringList{"1|2|3"});
        QCOMPARE(t.grows("SELECT id_shop,count_showroom FROM goods_shop ORDER BY 1"),
                 QStringList({"1|9000", "2|7000"}));
        QCOMPARE(t.grows("SELECT CONCAT(id_shop,'|',id_chek,'|',bonus,'|',by_upload) FROM bonus_writeoff"),
                 QStringList{"1|2|300|1"});
        QCOMPARE(t.bonus(), QString("700|750"));
        QCOMPARE(t.grows("SELECT summ FROM clients").join(""), QString("7350"));
    }

    // The office moves the till to shop 2 while its shift is open: the Z
    // report goes up as a row for each shop, each with what was sold and
    // taken in there, adding up to the shift's totals; found on the server
    // again after lost marks, nothing is written twice.
    void zReportPerShop()
    {
        Till t;
        QVERIFY(t.init(true));
        QVERIFY(t.global.exec("SET FOREIGN_KEY_CHECKS=0;\n"
                              "INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable) VALUES "
                              "(1,101,10000,0),(2,101,7000,0)"));
        auto p = t.bind();
        Sale three = cashSale();
        three.lines = {Line{101, "", "73.50", "3.000", "220.50"}};
        three.paysum = three.paycash = 22050;
        Sale card = cashSale();
        card.paycash = 0;
        card.paycard = 7350;
        QCOMPARE(t.write(*p, cashSale()), 2u);
        QCOMPARE(t.write(*p, three), 3u);
        QCOMPARE(QSyncBase::cashio(t.log->get(), true, "x", 3, 100, 0, 1, t.settings.get(), t.db, *p, &t.owner), 4u);
        QVERIFY(t.local.exec("UPDATE fkassa SET id_shop=2 WHERE id=1"));
        QVERIFY(t.global.exec("UPDATE kassa SET id_shop=2 WHERE id=1"));
        QCOMPARE(t.write(*p, cashSale()), 5u);
        QCOMPARE(t.write(*p, card), 6u);
        QCOMPARE(QSyncBase::closZZvit(t.log->get(), t.db, &t.user, *p, &t.owner), 1u);
        QSqlDatabase up = t.global.openExtra(t.global.name() + "_up");
        QVERIFY(QSyncBase::SendFcheks(t.log->get(), up, t.db, 1, &t.owner));
        // The parts add up: nothing to warn of.
        QVERIFY(!t.log->contains("WARNING", "інших магазинів"));
        const QString figures = "SELECT id_shop,id_kass,id_zzvit,id_user,day,cash,beznal_1,"
                                "Oborot_A+Oborot_B+Oborot_V+Oborot_G+Oborot_D,count_cheks,vnesenia,PDV_A,"
                                "data_time IS NOT NULL FROM z_zvit ORDER BY id_shop";
        const QStringList perShop{"1|1|1|1|1|29400|0|29400|2|100|2000|1", "2|1|1|1|1|7350|7350|14700|2|0|2000|1"};
        QCOMPARE(t.grows(figures), perShop);
        QCOMPARE(t.lrows("SELECT cash,beznal_1,count_cheks,vnesenia FROM fz_zvit"), QStringList{"36750|7350|4|100"});
        QCOMPARE(t.grows("SELECT id_shop,SUM(summa) FROM cheks WHERE id_type=3 GROUP BY 1"),
                 QStringList({"1|29400", "2|14700"}));
        QVERIFY(t.messages().isEmpty());
        QVERIFY(t.local.exec("UPDATE fcheks SET isSend=0;\nUPDATE fz_zvit SET isSend=0"));
        QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
        QCOMPARE(t.grows(figures), perShop);
        QCOMPARE(t.lrows("SELECT isSend FROM fz_zvit"), QStringList{"1"});
    }

    // Every figure of a split report, sold in every tax group in each shop
    // and paid in every form, with cancelled lines, a receipt with nothing
    // to pay, a discount, a bonus, a period write-off, cash in, cash out and
    // a hand-over: each shop's row holds what the till added while it stood
    // there, to the kopiyka, and the rows add up to its own report. The
    // shop the till left is the one the upload sums from its records.
    // With period closings there first (markers, then a write-off: one
    // with a line in each tax group and one of no quantity, one of nothing
    // at all), its row adds their turnovers, the third cashless form and a
    // receipt each, and no cancelled line or receipt.
    void zReportSplitEveryFigure_data()
    {
        QTest::addColumn<bool>("closings");
        QTest::addColumn<QString>("shop1"); // its row from cash to Oborot_D
        QTest::newRow("sales") << false << "7551|7950|400|250|14800|200|300|650|501|";
        QTest::newRow("period closings, then sales") << true << "7551|7950|400|1750|14900|400|600|1050|1001|";
    }
    void zReportSplitEveryFigure()
    {
        QFETCH(bool, closings);
        QFETCH(QString, shop1);
        Till t;
        QVERIFY(t.init(true));
        QVERIFY(t.global.exec("SET FOREIGN_KEY_CHECKS=0;\n"
                              "INSERT INTO goods_shop(id_shop,id_goods,count_showroom,count_syllable) VALUES "
                              "(1,101,100000,0),(2,101,100000,0)"));
        auto p = t.bind();
        auto done = [&](uint number) { return number != 0 && number != UINT_MAX; };
        // A period closing: a marker, then the write-off of lines of a
        // unit at g.00 in tax group g (none of no quantity) and the total.
        auto closing = [&](const QList<int> &groups) {
            TillPeriod::Record marker;
            marker.kind = zuvjournal::TC_MOVING;
            marker.ref = TillPeriod::ById;
            marker.goods = 101;
            marker.tax = 3;
            marker.type = 1;
            TillPeriod::WriteOff off;
            for (int g : groups) {
                TillPeriod::Record line;
                line.position = off.records.size();
                line.kind = zuvjournal::TC_SALE;
                line.ref = TillPeriod::ById;
                line.goods = 101;
                line.nullBarcode = true;
                line.count = g ? 1000 : 0;
                line.price = g ? 100 * g : 100;
                line.summa = 100 * g;
                line.tax = g ? g : 2;
                off.total += line.summa;
                off.records << line;
            }
            TillPeriod::Record pay;
            pay.position = off.records.size();
            pay.kind = zuvjournal::TC_PAYMENT;
            pay.count = pay.summa = off.total;
            off.records << pay;
            return TillPeriod::write(t.log->get(), t.db, &t.owner, 1, 1, {marker}, off);
        };
        if (closings) {
            QVERIFY(closing({1, 2, 0, 3, 4, 5}));
            QVERIFY(closing({0}));
        }
        // A line in each tax group g of g.00 x units, and one cancelled.
        auto everyGroup = [](int units) {
            Sale s;
            for (int g = 1; g <= 5; ++g)
                s.lines << Line{101, "", QString("%1.00").arg(g), QString("%1.000").arg(units),
                                QString("%1.00").arg(g * units), "0.00", uint(g)};
            s.lines << Line{101, "", "9.00", "0.000", "0.00", "0.00", 2};
            s.paysum = 1500 * units;
            return s;
        };
        // And a thousandth of a unit weighed: a line of one.
        Sale a = everyGroup(1);
        a.lines << Line{101, "", "10.00", "0.001", "0.01", "0.00", 5};
        a.paysum = 1501;
        a.paycash = 501;
        a.paycard = 600;
        a.paycert = 400;
        Sale card = cashSale();
        card.paycash = 0;
        card.paycard = 7350;
        card.sumdisc = 100;
        Sale nothing;
        nothing.lines = {Line{101, "", "9.00", "0.000", "0.00"}};
        QVERIFY(done(t.write(*p, a)));
        QVERIFY(done(t.write(*p, card)));
        QVERIFY(done(t.write(*p, bonusSale())));
        QVERIFY(done(t.write(*p, nothing)));
        QVERIFY(done(QSyncBase::cashio(t.log->get(), true, "x", 3, 100, 0, 1, t.settings.get(), t.db, *p, &t.owner)));
        QVERIFY(done(QSyncBase::cashio(t.log->get(), false, "x", 1, 200, 0, 1, t.settings.get(), t.db, *p, &t.owner)));
        QVERIFY(done(QSyncBase::cashio(t.log->get(), false, "x", 0, 300, 0, 1, t.settings.get(), t.db, *p, &t.owner)));
        // A write-off of the period: one line of tax group 4, paid in the third cashless form.
        TillPeriod::WriteOff off;
        TillPeriod::Record line;
        line.kind = zuvjournal::TC_SALE;
        line.ref = TillPeriod::ById;
        line.goods = 101;
        line.count = 1000;
        line.price = line.summa = 250;
        line.tax = 4;
        TillPeriod::Record pay;
        pay.position = 1;
        pay.kind = zuvjournal::TC_PAYMENT;
        pay.count = pay.summa = off.total = 250;
        off.records << line << pay;
        QVERIFY(TillPeriod::write(t.log->get(), t.db, &t.owner, 1, 1, {}, off));
        const QStringList figureNames = [] {
            QStringList out;
            for (int c = 0; c < zuvjournal::ZV_END; ++c)
                if (zuvjournal::shiftFigure(c))
                    out << zuvjournal::kZvitColumns[c].name;
            return out;
        }();
        const QString figures = figureNames.join(',');
        const QStringList inShop1 = t.lrows("SELECT " + figures + " FROM fz_zvit");
        QVERIFY(t.local.exec("UPDATE fkassa SET id_shop=2 WHERE id=1"));
        QVERIFY(t.global.exec("UPDATE kassa SET id_shop=2 WHERE id=1"));
        Sale c = everyGroup(2);
        c.paycash = 1000;
        c.paycard = 1500;
        c.paycert = 500;
        QVERIFY(done(t.write(*p, c)));
        QVERIFY(done(QSyncBase::cashio(t.log->get(), false, "x", 1, 50, 0, 1, t.settings.get(), t.db, *p, &t.owner)));
        const QStringList whole = t.lrows("SELECT " + figures + " FROM fz_zvit");
        QVERIFY(done(QSyncBase::closZZvit(t.log->get(), t.db, &t.user, *p, &t.owner)));
        QVERIFY(t.messages().isEmpty());
        QSqlDatabase up = t.global.openExtra(t.global.name() + "_up");
        QVERIFY(QSyncBase::SendFcheks(t.log->get(), up, t.db, 1, &t.owner));
        // The upload names no operation for period markers: one word for each closing's marker.
        const QStringList told = t.messages();
        const QString unnamed = "Не описана операція.\nЗверніться в службу підтримки";
        QCOMPARE(told, closings ? QStringList({unnamed, unnamed}) : QStringList());
        QVERIFY(!t.log->contains("WARNING", "інших магазинів"));

        // cash, beznal_1..3, Oborot_A..D, the returns, count_cheks,
        // count_cheks_ret, count_chek_diskount, count_position_canc,
        // count_chek_canc, summ_diskount, summ_diskount_ret, vnesenia, viluchenia.
        const QString returns = "0|0|0|0|0|0|0|0|0";
        const QStringList perShop{
            shop1 + returns + (closings ? "|7" : "|5") + "|0|2|2|1|400|0|100|500",
            "1000|1500|500|0|200|400|600|800|1000|" + returns + "|1|0|0|1|0|0|0|0|50"};
        QCOMPARE(inShop1, QStringList{perShop[0]});
        const QStringList split = t.grows("SELECT " + figures + " FROM z_zvit ORDER BY id_shop");
        QCOMPARE(split, perShop);
        // The rows add up to the till's own report.
        QStringList sums;
        for (const QString &f : figureNames)
            sums << "SUM(" + f + ")";
        QCOMPARE(t.grows("SELECT " + sums.join(',') + " FROM z_zvit"), whole);
        QCOMPARE(t.lrows("SELECT " + figures + " FROM fz_zvit"), whole);
    }

    void noShift()
    {
        Till t;
        QVERIFY(t.init());
        auto p = t.bind();
        Sale s;
        s.lines = {Line{101, "", "1.00", "1.000", "1.00"}};
        s.paysum = s.paycash = 100;
        QCOMPARE(t.write(*p, s), UINT_MAX);
        QVERIFY(t.messages().isEmpty());
        QVERIFY(t.lrows("SELECT * FROM fcheks").isEmpty());
    }

    // Printing fails: nothing kept on either side. Refused before the
    // receipt's closing, the retry takes the number again; a closing whose
    // reply is lost may have been registered: the next sale, even one with
    // the same goods and payment, takes the next number.
    void printerFailure_data()
    {
        QTest::addColumn<QString>("fail");
        QTest::addColumn<uint>("next");
        QTest::newRow("reply to the closing lost: the same sale again") << "EndChek@1" << 3u;
        QTest::newRow("a line refused: the retry") << "LineChek@1" << 2u;
    }
    void printerFailure()
    {
        QFETCH(QString, fail);
        QFETCH(uint, next);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        Sale s = bonusSale();
        t.rec.failOn(fail);
        QCOMPARE(t.write(*p, s), UINT_MAX);
        // The register may have taken it with only its answer lost: named.
        QCOMPARE(t.log->contains("CRITICAL", "Чек №2 (сума 7350) не підтверджено РРО"), next == 3u);
        QVERIFY(t.lrows("SELECT * FROM fcheks").isEmpty());
        QCOMPARE(t.lrows("SELECT CONCAT(count_cheks,'|',cash) FROM fz_zvit").join(""), QString("0|0"));
        QCOMPARE(t.bonus(),
                 QString("1000|1000"));
        QCOMPARE(QFile::exists(t.app.filePath("chek.unfinished")), next == 3u);
        QCOMPARE(t.write(*p, s), next);
        QCOMPARE(t.lrows("SELECT id_chek,COUNT(*) FROM fcheks GROUP BY id_chek"),
                 QStringList{QString::number(next) + "|3"});
        QCOMPARE(t.bonus(),
                 QString("700|700"));
        QVERIFY(!QFile::exists(t.app.filePath("chek.unfinished")));
        // Every closing the register saw carries a number of its own.
        const QStringList closings = t.rec.calls({"EndChek"});
        QCOMPARE(closings.size(), next == 3u ? 2 : 1);
        if (closings.size() == 2)
            QVERIFY(closings[0].startsWith("EndChek(2,") && closings[1].startsWith("EndChek(3,"));
    }

    // A till stopped during a receipt's print leaves its write-ahead file:
    // the next start names it unless it was journalled, and its number is
    // never taken again (the register may hold it). A mark of the older
    // form ("number sum time") counts the same.
    void stoppedWhilePrinting_data()
    {
        QTest::addColumn<bool>("journalled");
        QTest::addColumn<bool>("oldMark");
        QTest::newRow("stopped before the journal write") << false << false;
        QTest::newRow("stopped after the journal write") << true << false;
        QTest::newRow("older mark, not journalled") << false << true;
    }
    void stoppedWhilePrinting()
    {
        QFETCH(bool, journalled);
        QFETCH(bool, oldMark);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        Sale s = bonusSale();
        s.idcln = 0;
        s.isBonus = false;
        s.paycash = s.paysum;
        s.paybonus = 0;
        const QString path = t.app.filePath("chek.unfinished");
        QByteArray cutOff;
        if (!oldMark) {
            // The file as the print of receipt 2 found it.
            zuvsync::SyncTrace trace;
            zuvsync::setTrace(&trace);
            trace.beforeStep = [&](const QString &step) {
                QFile f(path);
                if (step == "print" && f.open(QIODevice::ReadOnly))
                    cutOff = f.readAll();
            };
            QCOMPARE(t.write(*p, s), 2u);
            zuvsync::setTrace(nullptr);
            // Values only: no statement text in the file.
            QVERIFY(cutOff.contains("\"state\":\"printing\"") && cutOff.contains("\"records\"")
                    && !cutOff.contains("INSERT") && !cutOff.contains("UPDATE"));
            if (!journalled)
                QVERIFY(t.local.exec("DELETE FROM fcheks"));
        } else {
            cutOff = "2 7350 20261212101500\n";
        }
        QFile mark(path);
        QVERIFY(mark.open(QIODevice::WriteOnly));
        mark.write(cutOff);
        mark.close();
        QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        QCOMPARE(mark.exists(), !journalled);
        QCOMPARE(t.log->contains("CRITICAL", "Чек №2 (сума 7350, "), !journalled);
        QCOMPARE(t.messages().filter("Чек №2 друкувався").size(), journalled ? 0 : 1);
        // Named once; the next start says nothing more.
        QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        QVERIFY(t.messages().isEmpty());
        // The next receipt takes the number after it; the file goes with it.
        QCOMPARE(t.write(*p, s), 3u);
        QVERIFY(!mark.exists());
        QCOMPARE(t.lrows("SELECT DISTINCT id_chek FROM fcheks ORDER BY 1"),
                 journalled ? QStringList({"2", "3"}) : QStringList{"3"});
    }

    // Printed, then the local COMMIT fails: written again without printing;
    // when that fails too the receipt is in the log and a message names it.
    void printedNotCommitted_data()
    {
        QTest::addColumn<QString>("document");
        QTest::addColumn<bool>("againFails");
        QTest::addColumn<uint>("result");
        QTest::addColumn<QString>("printed"); // the driver call of the paper
        QTest::newRow("receipt written again") << "sale" << false << 2u << "EndChek";
        QTest::newRow("receipt lost again: in the log") << "sale" << true << 0u << "EndChek";
        QTest::newRow("acceptance written again") << "cash" << false << 2u << "CashIn";
        QTest::newRow("Z report written again") << "z" << false << 1u << "Report";
    }
    void printedNotCommitted()
    {
        zuvjournal::pending::setSaveWindowMs(600);
        QFETCH(QString, document);
        QFETCH(bool, againFails);
        QFETCH(uint, result);
        QFETCH(QString, printed);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        QSqlQuery c(t.db);
        QVERIFY(c.exec("SELECT CONNECTION_ID()") && c.next());
        const QString session = c.value(0).toString();
        zuvsync::SyncTrace trace;
        zuvsync::setTrace(&trace);
        trace.beforeStep = [&](const QString &step) {
            if (step == "commit:local")
                QSqlQuery(t.local.db()).exec("KILL " + session);
            if (step == "journal again" && againFails)
                t.local.exec("CREATE TRIGGER refuse BEFORE INSERT ON fcheks FOR EACH ROW SIGNAL SQLSTATE '45000' "
                             "SET MESSAGE_TEXT='refused'");
        };
        uint got = 0;
        if (document == "sale") {
            Sale s;
            s.lines = {Line{101, "0048200000017", "73.50", "1.000", "73.50"}};
            s.paysum = 7350;
            s.paycash = 350;
            s.paycard = 7000;
            s.card = "9876";
            s.rrn = "958371";
            got = t.write(*p, s);
        } else if (document == "cash") {
            got = QSyncBase::cashio(t.log->get(), true, "розмінна", 0, 20000, 5, 1, t.settings.get(), t.db, *p, &t.owner);
        } else {
            got = QSyncBase::closZZvit(t.log->get(), t.db, &t.user, *p, &t.owner);
        }
        zuvsync::setTrace(nullptr);
        QCOMPARE(got, result);
        QCOMPARE(t.rec.calls({printed}).size(), 1);
        const QStringList messages = t.messages();
        if (againFails) {
            QCOMPARE(t.lrows("SELECT COUNT(*) FROM fcheks").join(""), QString("0"));
            QVERIFY2(messages.last().startsWith("Чек №2 надруковано, але ще не записано в журнал каси"),
                     qPrintable(messages.join('\n')));
            QVERIFY(t.log->contains("CRITICAL", "Чек №2 не записано: INSERT INTO fcheks"));
            // Every value, the card's digits and authorisation code masked.
            QVERIFY2(t.log->contains("CRITICAL", "'0048200000017'") && t.log->contains("CRITICAL", "'****','****'"),
                     qPrintable(t.log->lines().filter("CRITICAL").join('\n').right(900)));
            QVERIFY(!kCardInClear.match(t.log->lines().join('\n') + messages.join('\n')).hasMatch());
            QVERIFY(QFile::exists(t.app.filePath("chek.unfinished")));
        } else {
            QCOMPARE(t.lrows("SELECT COUNT(DISTINCT id_chek) FROM fcheks").join(""), QString("1"));
            QVERIFY(t.log->contains("WARNING", "друк виконано, запис у журнал повторюється."));
        }
        if (document == "cash")
            QCOMPARE(t.lrows("SELECT vnesenia FROM fz_zvit").join("") + "|"
                         + t.grows("SELECT COUNT(*) FROM invoice WHERE data_time_close<>0 AND id=5").join(""),
                     QString("20000|1"));
        if (document == "z")
            QCOMPARE(t.lrows("SELECT COUNT(*) FROM fz_zvit WHERE data_time=0").join(""), QString("0"));
    }

    // A plain day with a card payment, every log at DEBUG: the sale on the
    // register and its upload show the card's digits and the authorisation
    // code only masked; the register and the server's journal get them.
    void cardDigitsNeverLogged()
    {
        zuvtest::RegisterEmulator reg;
        QVERIFY2(reg.isRunning(), qPrintable(reg.error()));
        Till t;
        QVERIFY(t.init(true));
        t.onRegister(reg);
        auto p = t.bind();
        // The driver's log is the program folder's, shared: this test's part of it.
        const QString driverLog = QCoreApplication::applicationDirPath() + "/lanfiscal.log";
        const qint64 driverLogFrom = QFileInfo(driverLog).size();
        Sale s = cashSale();
        s.paycash = 350;
        s.paycard = 7000;
        s.card = "9876";
        s.rrn = "958371";
        QCOMPARE(t.write(*p, s), 2u);
        QSqlDatabase up = t.global.openExtra(t.global.name() + "_up");
        QVERIFY(QSyncBase::SendFcheks(t.log->get(), up, t.db, 1, &t.owner));
        QCOMPARE(t.grows("SELECT CONCAT(name,'|',strihcode) FROM cheks WHERE id_type=3"), QStringList{"9876|958371"});
        QCOMPARE(reg.journal().size(), 1);
        QVERIFY(kCardInClear.match(reg.journal()[0].value("body").toString()).hasMatch());
        // The upload's step log lists the payment record's values, masked.
        QVERIFY(t.log->contains(" DEBUG  ", ";****;****;"));
        QString all = t.messages().join('\n') + t.log->lines().join('\n');
        QFile f(driverLog);
        QVERIFY(f.open(QIODevice::ReadOnly) && f.seek(driverLogFrom));
        all += QString::fromLocal8Bit(f.readAll());
        QVERIFY2(all.contains("\"card\":\"****\",\"rrn\":\"****\""), "the driver's log masks them too");
        const QRegularExpressionMatch m = kCardInClear.match(all);
        QVERIFY2(!m.hasMatch(), qPrintable(all.mid(qMax(0, m.capturedStart() - 200), 300)));
    }

    // The local database fails the COMMIT of a printed receipt. Its answer
    // lost though the server committed: the re-write finds it journalled.
    // Back within the save window: written again, the window told meanwhile.
    // Away longer: the receipt stays in its file, no new number is taken, and
    // once the database answers it is journalled exactly once.
    void localAwayAfterPrint_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<uint>("result");
        QTest::newRow("COMMIT reports an error, the server committed") << "answer lost" << 2u;
        QTest::newRow("back within the save window") << "back soon" << 2u;
        QTest::newRow("away past the save window") << "away" << 0u;
    }
    void localAwayAfterPrint()
    {
        QFETCH(QString, fault);
        QFETCH(uint, result);
        zuvjournal::pending::setSaveWindowMs(3000);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        // A session that does not send the COMMIT again on a new one: it
        // reports the lost answer.
        if (fault == "answer lost")
            t.db = t.local.openExtra(t.local.name() + "_plain");
        const QString session = zuvtest::rowsOf(t.db, "SELECT CONNECTION_ID()").join("");
        const QString refuse = "CREATE TRIGGER refuse BEFORE INSERT ON fcheks FOR EACH ROW SIGNAL SQLSTATE '45000' "
                               "SET MESSAGE_TEXT='disk full'";
        QStringList notices;
        zuvjournal::pending::setNotice([&](const QString &text) { notices << text; });
        zuvsync::SyncTrace trace;
        zuvsync::setTrace(&trace);
        bool refused = false;
        trace.beforeStep = [&](const QString &step) {
            if (step == "commit:local") {
                if (fault == "answer lost")
                    QVERIFY(QSqlQuery(t.db).exec("COMMIT"));
                QSqlQuery(t.local.db()).exec("KILL " + session);
            }
            // Refused from the first re-write on (the killed session's locks are gone).
            if (step == "journal again" && fault != "answer lost" && !refused) {
                refused = true;
                QVERIFY(t.local.exec(refuse));
                if (fault == "back soon")
                    QTimer::singleShot(700, [&] { t.local.exec("DROP TRIGGER refuse"); });
            }
        };
        Sale s = bonusSale();
        s.lines[0].code = "0048200000017";
        const uint got = t.write(*p, s);
        zuvsync::setTrace(nullptr);
        zuvjournal::pending::setNotice(nullptr);
        QCOMPARE(got, result);
        QCOMPARE(t.rec.calls({"EndChek"}).size(), 1);
        const QString path = t.app.filePath("chek.unfinished");
        const QString once = "2|3";
        const QString totals = "SELECT CONCAT(count_cheks,'|',cash) FROM fz_zvit";
        if (result != 0) {
            QCOMPARE(t.lrows("SELECT id_chek,COUNT(*) FROM fcheks GROUP BY id_chek"), QStringList{once});
            QCOMPARE(t.lrows(totals).join(""), QString("1|7050"));
            QVERIFY(!QFile::exists(path));
            // The failed COMMIT is reported; the re-write then finds or writes it once.
            QVERIFY(t.log->contains("WARNING", "Чек №2: друк виконано, запис у журнал повторюється."));
            const QStringList messages = t.messages();
            QVERIFY2(messages.size() == 1
                         && messages[0].startsWith("Помилка запиту:\nЗ'єднання з сервером обірвалося. Зміни могли "
                                                   "записатися")
                         && !zuvtest::hasLatin(messages[0]),
                     qPrintable(messages.join("\n")));
            QVERIFY(t.log->contains("CRITICAL", "Помилка запиту; COMMIT"));
            if (fault == "back soon")
                QVERIFY(!notices.filter("збереження чека №2").isEmpty());
            return;
        }
        QVERIFY(notices.filter("збереження чека №2 (спроба 2)").size() == 1);
        QVERIFY(t.messages().last().startsWith("Чек №2 надруковано, але ще не записано в журнал каси"));
        QVERIFY(t.log->contains("CRITICAL", "Чек №2 (сума 7350) надруковано, але не записано в журнал каси"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray kept = file.readAll();
        file.close();
        QVERIFY(kept.contains("\"state\":\"printed\"") && kept.contains("0048200000017"));
        // The next sale while the database still refuses: no number, no paper.
        QCOMPARE(t.write(*p, s), UINT_MAX);
        const QStringList refusedSale = t.messages();
        QVERIFY2(refusedSale.filter("Чек №2 надруковано, але ще не записано в журнал каси").size() == 1,
                 qPrintable(refusedSale.join("\n")));
        QCOMPARE(t.rec.calls({"EndChek"}).size(), 1);
        // The database answers again: the worker's cycle journals it, once.
        QVERIFY(t.local.exec("DROP TRIGGER refuse"));
        QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        QCOMPARE(t.messages(), QStringList{"Чек №2 записано в журнал каси."});
        QVERIFY(!QFile::exists(path));
        QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        QCOMPARE(t.lrows("SELECT id_chek,COUNT(*) FROM fcheks GROUP BY id_chek"), QStringList{once});
        QCOMPARE(t.lrows(totals).join(""), QString("1|7050"));
        QCOMPARE(t.write(*p, s), 3u);
    }

    // The record of issued numbers or the write-ahead file cannot be
    // written: the receipt is refused before its paper, nothing is kept, the
    // number is not used up, and the cashier reads the system's own reason
    // (free disk space advised only when that is it) naming the file.
    void writeAheadRefused_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("limit"); // the file size limit in bytes
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("space");
        QTest::newRow("the disk full (file size limit)") << "full" << 16 << "chek.issued" << qt_error_string(EFBIG)
                                                         << true;
        QTest::newRow("the disk full for the receipt's file only")
            << "full" << 200 << "chek.unfinished" << qt_error_string(EFBIG) << true;
        QTest::newRow("the settings folder is no folder") << "no folder" << 0 << "chek.issued"
                                                          << qt_error_string(ENOTDIR) << false;
    }
    void writeAheadRefused()
    {
        QFETCH(QString, fault);
        QFETCH(int, limit);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        QFETCH(bool, space);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        Sale s = bonusSale();
        uint got = 0;
        const QString settingsPath = t.settings->settingsPath;
        if (fault == "full") {
            DiskFull full{rlim_t(limit)};
            QVERIFY(full.held);
            got = t.write(*p, s);
        } else {
            QFile plain(t.app.filePath("plain"));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            plain.close();
            t.settings->settingsPath = t.app.filePath("plain/zuvf.ini");
            got = t.write(*p, s);
            t.settings->settingsPath = settingsPath;
        }
        QCOMPARE(got, UINT_MAX);
        QVERIFY(t.rec.calls({"EndChek"}).isEmpty());
        const QString told = t.messages().last();
        QVERIFY2(told.startsWith("Чек не проведено: не вдалося зберегти його перед друком.") && told.contains(reason)
                     && told.contains("/" + file + ": ") && told.contains("вільне місце") == space,
                 qPrintable(told));
        // (Under the size limit the log cannot be written either.)
        QVERIFY(fault == "full" || t.log->contains("CRITICAL", reason));
        QVERIFY(t.lrows("SELECT * FROM fcheks").isEmpty());
        QCOMPARE(t.bonus(), QString("1000|1000"));
        QCOMPARE(t.write(*p, s), 2u);
    }

    // The write-ahead file read back: only the receipt's values are taken,
    // checked against what the journal means and bound into the journal's
    // own statements. A file failing its checksum, shape or a check, not a
    // regular file, or a receipt the local database refuses is set aside
    // under a name of its own (a link removed, what it names untouched),
    // named once (log and cashier); nothing of it runs, the till sells on,
    // and no number it may have held is given again: its own where it can
    // be read, and the one after the journal's highest.
    void pendingFile_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("card");    // the file of a bonus-card sale, else of a cash sale
        QTest::addColumn<uint>("next");    // the number of the next sale
        QTest::addColumn<QString>("told"); // how the cashier's message starts; empty: journalled
        QTest::addColumn<QString>("why");  // in the critical log line

        const QString bad = "Файл незавершеного чека пошкоджено";
        const QString refused = "Чек №2 надруковано, але журнал каси його не приймає";
        QTest::newRow("intact: journalled from it") << "intact" << false << 3u << "" << "";
        QTest::newRow("intact, a third non-cash form: not counted as cash")
            << "set:1:count=2050,1:price=20000" << false << 3u << "" << "";
        QTest::newRow("a digit changed (3000 to 9000)") << "digit" << false << 3u << bad << "контрольна сума";
        QTest::newRow("empty") << "empty" << false << 3u << bad << "";
        QTest::newRow("cut in half") << "cut" << false << 3u << bad << "";
        QTest::newRow("first byte changed") << "first byte" << false << 3u << bad << "";
        QTest::newRow("statements of an older form") << "statements" << false << 3u << bad << "";
        QTest::newRow("number 1e20") << "number=1e20" << false << 3u << bad << "";
        QTest::newRow("number 4294967295 (the failure value)") << "number=4294967295" << false << 3u << bad << "";
        QTest::newRow("shift -5") << "shift=-5" << false << 3u << bad << "";
        QTest::newRow("quantity 1e20") << "count=1e20" << false << 3u << bad << "";
        QTest::newRow("quantity 2.5") << "count=2.5" << false << 3u << bad << "";
        QTest::newRow("a record of another kind") << "id_type=9" << false << 3u << bad << "";
        QTest::newRow("a barcode over its column") << "strihcode=00482000000170" << false << 3u << bad << "";
        // A number a damaged file still shows may have reached the register,
        // up to one above the record's (2): the number the file was written for.
        QTest::newRow("damaged, a number 3 readable: one above the record") << "own number 3" << false << 4u << bad
                                                                            << "контрольна сума";
        QTest::newRow("damaged, a number 7 readable: set aside, both numbers named")
            << "own number 7" << false << 3u << bad
            << "Номер №7, який видно у файлі, не враховано: він більш ніж на одиницю вищий за найбільший виданий №2";
        QTest::newRow("cut before its number: the one after the journal's used up")
            << "cut before number" << false << 3u << bad << "";
        // The journal's meaning, the file well signed.
        QTest::newRow("number 4294967294 (the ceiling)") << "set:number=4294967294" << false << 3u << bad
                                                         << "номер чека поза межами";
        QTest::newRow("negative quantity") << "set:0:count=-1000" << false << 3u << bad << "count поза межами";
        QTest::newRow("negative line sum") << "set:0:summa=-22050" << false << 3u << bad << "summa поза межами";
        QTest::newRow("negative cash payment") << "set:1:price=-100" << false << 3u << bad << "price поза межами";
        QTest::newRow("negative bonus spend") << "set:1:bonus_plus=-300" << false << 3u << bad
                                              << "bonus_plus поза межами";
        QTest::newRow("a line sum over its column") << "set:0:summa=2147483648" << false << 3u << bad
                                                    << "summa поза межами";
        QTest::newRow("a record's position changed") << "set:0:id_position=5" << false << 3u << bad
                                                     << "вид або позиція";
        QTest::newRow("a cashier the till does not know") << "set:user=99" << false << 3u << refused
                                                          << "касир 99 невідомий касі";
        QTest::newRow("a card the till does not know") << "set:1:id_good_cln_slujb=4000000001" << true << 3u
                                                       << refused << "картка 4000000001 невідома касі";
        QTest::newRow("refused by the local database") << "refused" << false << 3u << refused << "Out of range";
        // What stands at the file's place.
        QTest::newRow("a link to a file elsewhere") << "link" << false << 3u << bad << "посилання на";
        QTest::newRow("a link to nothing elsewhere") << "dangling link" << false << 3u << bad << "посилання на";
        QTest::newRow("a pipe") << "fifo" << false << 3u << bad << "не звичайний файл";
        QTest::newRow("a folder") << "folder" << false << 3u << bad << "не звичайний файл";
    }
    void pendingFile()
    {
        QFETCH(QString, damage);
        QFETCH(bool, card);
        QFETCH(uint, next);
        QFETCH(QString, told);
        QFETCH(QString, why);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        Sale s;
        s.lines = {Line{101, "0048200000017", "73.50", "3.000", "220.50"}};
        s.paysum = 22050;
        s.paycash = 22050;
        if (card)
            s = bonusSale();
        const QString path = t.app.filePath("chek.unfinished");
        // The file of a printed receipt 2 as its COMMIT found it.
        FileAtCommit atCommit(path);
        const auto syncsBefore = zuvjournal::pending::syncCalls();
        QCOMPARE(t.write(*p, s), 2u);
        atCommit.stop();
        const QByteArray printed = atCommit.printed;
        // The record of issued numbers, then the file before the print and
        // once printed, each time with the file and its folder on the disk.
        const auto syncsAfter = zuvjournal::pending::syncCalls();
        QCOMPARE(syncsAfter.files - syncsBefore.files, 3);
        QCOMPARE(syncsAfter.folders - syncsBefore.folders, 3);
        const QByteArray count = card ? "\"count\":1000" : "\"count\":3000";
        QVERIFY(printed.contains("\"state\":\"printed\"") && printed.contains(count));
        QVERIFY(t.local.exec("DELETE FROM fcheks"));
        QVERIFY(t.local.exec("UPDATE fz_zvit SET count_cheks=0,cash=0,beznal_3=0,Oborot_A=0"));
        const QString bonusBefore = t.lrows("SELECT bonus_summ FROM fclients").join("");
        t.messages();

        const QByteArray content = printed.left(printed.indexOf('\n'));
        auto sign = [](const QByteArray &c) {
            return c + "\nsha256 " + QCryptographicHash::hash(c, QCryptographicHash::Sha256).toHex() + "\n";
        };
        auto put = [&](const QByteArray &b) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
        };
        const QString elsewhere = t.app.filePath("elsewhere/receipt");
        QVERIFY(QDir(t.app.path()).mkpath("elsewhere"));
        QByteArray bytes = printed;
        if (damage == "digit") {
            bytes.replace(count, "\"count\":9000");
        } else if (damage == "empty") {
            bytes.clear();
        } else if (damage == "cut") {
            bytes = printed.left(printed.size() / 2);
        } else if (damage == "cut before number") {
            bytes = printed.left(printed.indexOf("\"number\""));
        } else if (damage.startsWith("own number ")) {
            QVERIFY(bytes.contains("\"number\":2,"));
            bytes.replace("\"number\":2,", "\"number\":" + damage.mid(11).toLatin1() + ",");
        } else if (damage == "first byte") {
            bytes[0] = '[';
        } else if (damage == "statements") {
            // What an older version kept, and what a stranger could put there.
            bytes = R"J({"state":"printed","number":2,"sum":1,"paid":1,"time":"20261212101500","statements":[)J"
                    R"J({"sql":"DROP TABLE fclients","binds":[]},{"sql":"UPDATE fclients SET bonus_summ=99999999",)J"
                    R"J("binds":[]},{"sql":"CREATE TABLE intruder(a INT)","binds":[]}]})J";
        } else if (damage.startsWith("set:")) {
            // Well signed by the writer itself, values changed.
            zuvjournal::PendingChek changed;
            QVERIFY(put(printed));
            QCOMPARE(zuvjournal::pending::read(path, changed), zuvjournal::pending::Read::Ok);
            for (const QString &item : damage.mid(4).split(',')) {
                const QString key = item.section('=', 0, 0);
                const qint64 value = item.section('=', 1).toLongLong();
                if (key == "number") {
                    changed.number = uint(value);
                } else if (key == "user") {
                    changed.user = uint(value);
                } else {
                    const uint record = key.section(':', 0, 0).toUInt();
                    const QString column = key.section(':', 1);
                    int c = 0;
                    while (c < zuvjournal::CH_END && column != zuvjournal::kChekNames[c])
                        ++c;
                    QVERIFY2(c < zuvjournal::CH_END && record < changed.records.size(), qPrintable(item));
                    changed.records[record].value[c] = value;
                }
            }
            QVERIFY(zuvjournal::pending::write(path, changed, nullptr));
            QVERIFY(zuvjournal::pending::bytes(path, &bytes));
            QVERIFY(!bytes.isEmpty() && bytes != printed);
        } else if (damage.contains('=')) {
            // Well signed, a value out of its range.
            const QString key = damage.section('=', 0, 0), value = damage.section('=', 1);
            QByteArray changed = content;
            const QRegularExpression field("\"" + key + "\":(\"[^\"]*\"|[-0-9.e+]+)");
            const QString replacement = "\"" + key + "\":" + (key == "strihcode" ? "\"" + value + "\"" : value);
            changed = QString::fromUtf8(content).replace(field, replacement).toUtf8();
            QVERIFY2(changed != content, qPrintable(damage));
            bytes = sign(changed);
        } else if (damage == "refused") {
            // The server refuses this receipt's values, every time, and takes the next.
            QVERIFY(t.local.exec("CREATE TRIGGER refuse BEFORE INSERT ON fcheks FOR EACH ROW IF NEW.id_chek=2 THEN "
                                 "SIGNAL SQLSTATE '22003' SET MYSQL_ERRNO=1264, "
                                 "MESSAGE_TEXT='Out of range value for column count'; END IF"));
        }
        QFile::remove(path);
        const QByteArray notReceipt = "not a receipt\n";
        if (damage == "link") {
            QFile target(elsewhere);
            QVERIFY(target.open(QIODevice::WriteOnly) && target.write(notReceipt) == notReceipt.size());
            target.close();
            QVERIFY(QFile::link(elsewhere, path));
        } else if (damage == "dangling link") {
            QVERIFY(QFile::link(elsewhere, path));
        } else if (damage == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (damage == "folder") {
            QVERIFY(QDir(t.app.path()).mkdir("chek.unfinished"));
        } else {
            QVERIFY(put(bytes));
        }
        const bool link = damage.endsWith("link");
        auto linkGone = [&]() {
            struct stat st;
            return ::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISLNK(st.st_mode);
        };
        // What a link names is never touched.
        auto elsewhereUntouched = [&]() {
            QFile target(elsewhere);
            if (damage == "link")
                return target.open(QIODevice::ReadOnly) && target.readAll() == notReceipt;
            return !target.exists();
        };

        // As the till does: the server's own text goes to its log.
        SqlRun::setLog(t.log->get());
        const bool checked = QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner);
        SqlRun::setLog(nullptr);
        QVERIFY(checked);
        auto named = [&]() {
            return t.log->lines().filter("пошкоджено").size() + t.log->lines().filter("не приймає").size();
        };
        if (told.isEmpty()) {
            QVERIFY(!QFile::exists(path));
            QVERIFY(QDir(t.app.path()).entryList({"chek.unfinished.*"}, QDir::AllEntries | QDir::System).isEmpty());
            const QString third = damage.contains("count=2050") ? "2050" : "0";
            QCOMPARE(t.lrows("SELECT id_chek,id_position,name,strihcode,count FROM fcheks ORDER BY 2"),
                     QStringList({"2|0|Хліб 'Київ'|0048200000017|3000", "2|1|||" + third}));
            // Cash kept is the sum less its non-cash forms.
            QCOMPARE(t.lrows("SELECT CONCAT(count_cheks,'|',cash,'|',beznal_3) FROM fz_zvit").join(""),
                     third == "0" ? QString("1|22050|0") : QString("1|20000|2050"));
            QCOMPARE(t.messages(), QStringList{"Чек №2 записано в журнал каси."});
            QCOMPARE(t.write(*p, s), next);
            return;
        }
        const QStringList aside = QDir(t.app.path()).entryList({"chek.unfinished.bad-*"}, QDir::AllEntries | QDir::System);
        if (link) {
            QVERIFY(aside.isEmpty());
            QVERIFY(linkGone());
            QVERIFY(elsewhereUntouched());
        } else {
            QCOMPARE(aside.size(), 1);
            const QFileInfo kept(t.app.filePath(aside[0]));
            QCOMPARE(kept.isDir(), damage == "folder");
            if (kept.isFile() && damage != "fifo") {
                QFile f(kept.filePath());
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(f.readAll(), bytes);
            }
            QVERIFY(t.log->contains("CRITICAL", t.app.filePath(aside[0])));
        }
        QCOMPARE(named(), 1);
        QVERIFY2(t.log->contains("CRITICAL", why), qPrintable(t.log->lines().join('\n')));
        const QStringList toldNow = t.messages();
        // The server's own text stays in the log: the cashier reads words.
        QVERIFY2(toldNow.size() == 1 && toldNow[0].startsWith(told)
                     && (!why.startsWith("Номер №") || toldNow[0].contains(why))
                     && (damage != "refused" || !toldNow[0].contains(why)),
                 qPrintable(toldNow.join('\n')));
        // The cashier is told where the damaged file went (a link: where it stood).
        if (told.startsWith("Файл незавершеного чека пошкоджено"))
            QVERIFY2(toldNow[0].contains(":\n" + (link ? path : t.app.filePath(aside[0])) + "\n"),
                     qPrintable(toldNow[0]));
        // Nothing of it ran.
        QVERIFY(t.lrows("SELECT * FROM fcheks").isEmpty());
        QCOMPARE(t.lrows("SELECT bonus_summ FROM fclients").join(""), bonusBefore);
        QVERIFY(t.lrows("SHOW TABLES LIKE 'intruder'").isEmpty());
        // The record of issued numbers keeps them used up; nothing stands in the file's place.
        QVERIFY(!QFileInfo::exists(path));
        uint issued = 0;
        QCOMPARE(zuvjournal::pending::readIssued(zuvjournal::pending::issuedPath(path), &issued),
                 zuvjournal::pending::Issued::Ok);
        QCOMPARE(issued, next - 1);
        // Named once; the till sells on, under neither number.
        QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        QCOMPARE(t.write(*p, s), next);
        QVERIFY(t.messages().isEmpty());
        QCOMPARE(named(), 1);
        QCOMPARE(t.lrows("SELECT id_chek,count FROM fcheks WHERE id_position=0"),
                 QStringList{QString::number(next) + "|" + QString::fromLatin1(count.mid(8))});
        QVERIFY(!QFile::exists(path));
        if (link)
            QVERIFY(elsewhereUntouched());
    }

    // The till keeps the highest number it handed to the register in a
    // record of its own, apart from the receipt file. A reply lost uses up
    // 2; 3 is printed and the till stops before the local COMMIT; whatever
    // then becomes of 3's file (damaged, another till's or shop's) the next
    // sale takes 4 and the till sells on; a file that is not the till's own
    // is set aside, named once and never journalled. A file sealed by this
    // till proves its number was issued here, above the record too. A
    // record whose content is damaged is set aside and named, and moves
    // nothing. With the disk full at the next start the sale is refused
    // before its paper, and once there is room it still takes 4.
    void numberNeverGivenTwice_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("told"); // how the cashier's message starts
        QTest::addColumn<QString>("why");  // in the critical log line
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<uint>("next"); // the number of the next sale
        const QString bad = "Файл незавершеного чека пошкоджено", foreign = "Файл незавершеного чека не належить цій касі";
        QTest::newRow("intact: journalled") << "intact" << "Чек №3 записано в журнал каси." << "" << false << 4u;
        QTest::newRow("its number reads 2") << "number:2" << bad << "контрольна сума" << false << 4u;
        QTest::newRow("a letter in place of a digit") << "number:x" << bad << "контрольна сума" << false << 4u;
        QTest::newRow("cut to 12 bytes") << "cut" << bad << "контрольна сума" << false << 4u;
        QTest::newRow("cut, the disk full at the next start") << "cut" << bad << "контрольна сума" << true << 4u;
        // A number a damaged file still shows counts only up to one above
        // what an intact store shows (the record 3, or the journal); with
        // neither, whatever it is. Both numbers are named either way.
        const QString notCounted = "Номер №%1, який видно у файлі, не враховано: він більш ніж на одиницю вищий за "
                                   "найбільший виданий №%2. Наступний документ отримає №4.";
        const QString counted = "Номер №%1, який видно у файлі, враховано як можливо виданий (ні запис виданих "
                                "номерів, ні журнал каси номерів не мають). Наступний документ отримає №%2.";
        for (const qint64 n : {qint64(4294967200), qint64(3000000000), qint64(4000000000)}) {
            const QByteArray number = QByteArray::number(n);
            QTest::newRow("the record intact, its number reads " + number)
                << "number:" + QString(number) << bad << notCounted.arg(n).arg(3) << false << 4u;
            QTest::newRow("no record, the journal holds 2, its number reads " + number)
                << "record gone + journal 2 + number:" + QString(number) << bad << notCounted.arg(n).arg(2) << false
                << 4u;
            QTest::newRow("no record, the journal empty, its number reads " + number)
                << "record gone + number:" + QString(number) << bad << counted.arg(n).arg(n + 1) << false
                << uint(n + 1);
        }
        const QString countedAbove = "Номер №%1, який видно у файлі, враховано як можливо виданий (найбільший "
                                     "виданий №%2). Наступний документ отримає №%3.";
        QTest::newRow("the record intact, its number reads 4, one above it: counted")
            << "number:4" << bad << countedAbove.arg(4).arg(3).arg(5) << false << 5u;
        QTest::newRow("its number reads 4294967294, one no document can have")
            << "number:4294967294" << bad << "контрольна сума" << false << 4u;
        QTest::newRow("no record, its number reads 1003")
            << "record gone + number:1003" << bad << counted.arg(1003).arg(1004) << false << 1004u;
        // The number it was written for, the record's: an ordinary crash, no jump to tell.
        QTest::newRow("its checksum line broken, the record's number") << "checksum line" << bad << "контрольна сума"
                                                                         << false << 4u;
        QTest::newRow("no record, its checksum line broken") << "record gone + checksum line" << bad
                                                             << counted.arg(3).arg(4) << false << 4u;
        QTest::newRow("a lower copy of the record (2), its checksum line broken")
            << "record copy + checksum line" << bad << countedAbove.arg(3).arg(2).arg(4) << false << 4u;
        QTest::newRow("the record a folder, its checksum line broken")
            << "record folder + checksum line" << bad << counted.arg(3).arg(4) << false << 4u;
        QTest::newRow("sealed, another till") << "sealed:till:2" << foreign << "каса 2, магазин 1; ця каса 1"
                                              << false << 4u;
        // The till moved since: its receipt, under the shop it was sold in.
        QTest::newRow("sealed by this till in another shop: journalled under it")
            << "sealed:shop:2" << "Чек №3 записано в журнал каси." << "" << false << 4u;
        QTest::newRow("sealed by this till, a number above its record: issued here")
            << "sealed:number:1003" << "Чек №1003 записано в журнал каси." << "" << false << 1004u;
        QTest::newRow("sealed, an older form naming no till") << "older" << foreign << "файл старої форми" << false
                                                              << 4u;
        QTest::newRow("the record damaged, the file intact")
            << "record:issued 1\nsha256 0\n" << "Чек №3 записано в журнал каси." << "Запис виданих номерів" << false
            << 4u;
        // Well formed, its digest another text's: read as it stands it
        // would move numbering beyond anything the till issued.
        QTest::newRow("the record's digest another text's, the file intact")
            << "record:issued 4000000000\nsha256 "
                   + QString::fromLatin1(QCryptographicHash::hash("issued 5", QCryptographicHash::Sha256).toHex())
                   + "\n"
            << "Чек №3 записано в журнал каси." << "контрольна сума" << false << 4u;
        QTest::newRow("the record a folder, the file intact")
            << "record folder" << "Чек №3 записано в журнал каси." << "не звичайний файл" << false << 4u;
        // Well signed, a number no document can have: it would end the numbers.
        for (const QByteArray &n : {QByteArray("4294967294"), QByteArray("4294967295"), QByteArray("0")})
            QTest::newRow("the record well signed at " + n + ", the file intact")
                << "record:issued " + QString(n) + "\nsha256 "
                       + QString::fromLatin1(QCryptographicHash::hash("issued " + n, QCryptographicHash::Sha256).toHex())
                       + "\n"
                << "Чек №3 записано в журнал каси." << "номер поза межами" << false << 4u;
    }
    void numberNeverGivenTwice()
    {
        QFETCH(QString, fault);
        // A fault of the record, of the receipt file, or of both ("record ... + file fault"),
        // with the journal holding a document 2 ("... + journal 2 + ...").
        const QString recordFault = fault.startsWith("record") ? fault.section(" + ", 0, 0) : QString();
        const QString fileFault = fault.startsWith("record") ? fault.section(" + ", -1) : fault;
        const bool journal2 = fault.contains(" + journal 2 + ");
        QFETCH(QString, told);
        QFETCH(QString, why);
        QFETCH(bool, fullDisk);
        QFETCH(uint, next);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        const Sale s = cashSale();
        const QString path = t.app.filePath("chek.unfinished");
        const QString record = zuvjournal::pending::issuedPath(path);
        t.rec.failOn("EndChek@1");
        QCOMPARE(t.write(*p, s), UINT_MAX);
        QVERIFY(t.log->contains("CRITICAL", "Чек №2 (сума 7350) не підтверджено РРО"));
        FileAtCommit atCommit(path);
        QCOMPARE(t.write(*p, s), 3u);
        atCommit.stop();
        const QByteArray printed = atCommit.printed;
        QVERIFY(printed.contains("\"number\":3,") && printed.contains("\"till\":1,")
                && printed.contains("\"shop\":1,"));
        // The record: the cashier's alone, holding 3, as the print found it.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(record).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        uint issued = 0;
        QCOMPARE(zuvjournal::pending::readIssued(record, &issued), zuvjournal::pending::Issued::Ok);
        QCOMPARE(issued, 3u);

        const QByteArray content = printed.left(printed.indexOf('\n'));
        auto sign = [](const QByteArray &c) {
            return c + "\nsha256 " + QCryptographicHash::hash(c, QCryptographicHash::Sha256).toHex() + "\n";
        };
        QByteArray bytes = printed;
        if (fileFault.startsWith("number:")) {
            bytes.replace("\"number\":3,", "\"number\":" + fileFault.mid(7).toLatin1() + ",");
        } else if (fileFault == "cut") {
            bytes = printed.left(12);
        } else if (fileFault == "checksum line") {
            bytes = content + "\nsha256 0\n";
        } else if (fileFault.startsWith("sealed:")) {
            const QByteArray key = fileFault.section(':', 1, 1).toLatin1(), value = fileFault.section(':', 2).toLatin1();
            QByteArray changed = content;
            changed.replace("\"" + key + "\":" + (key == "number" ? "3" : "1") + ",", "\"" + key + "\":" + value + ",");
            QVERIFY(changed != content);
            bytes = sign(changed);
        } else if (fileFault == "older") {
            QByteArray changed = content;
            changed.replace("\"format\":3,", "\"format\":2,").replace("\"shop\":1,", "").replace("\"till\":1,", "");
            QVERIFY(!changed.contains("till") && !changed.contains("shop"));
            bytes = sign(changed);
        }
        QByteArray damagedRecord;
        if (recordFault.startsWith("record:")) {
            damagedRecord = recordFault.mid(7).toLatin1();
            QFile r(record);
            QVERIFY(r.open(QIODevice::WriteOnly) && r.write(damagedRecord) == damagedRecord.size());
        } else if (recordFault == "record folder") {
            QVERIFY(QFile::remove(record) && QDir(t.app.path()).mkdir("chek.issued"));
        } else if (recordFault == "record gone") {
            QVERIFY(QFile::remove(record));
        } else if (recordFault == "record copy") {
            // Restored from a copy taken after the first receipt: lower, well signed.
            const QByteArray copy = "issued 2\nsha256 "
                                    + QCryptographicHash::hash("issued 2", QCryptographicHash::Sha256).toHex() + "\n";
            QFile r(record);
            QVERIFY(r.open(QIODevice::WriteOnly) && r.write(copy) == copy.size());
            r.close();
            QCOMPARE(zuvjournal::pending::readIssued(record, &issued), zuvjournal::pending::Issued::Ok);
            QCOMPARE(issued, 2u);
        }
        // The till stopped before the local COMMIT: the journal lacks 3, its file stays.
        QVERIFY(t.journalLost(path, bytes));
        if (journal2)
            QVERIFY(t.local.exec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,data_time,isSend) "
                                 "VALUES (1,2,0,1,10,20261212101500,1)"));
        t.messages();

        uint got = 0;
        if (fullDisk) {
            DiskFull full(16);
            QVERIFY(full.held);
            QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
            got = t.write(*p, s);
            full.end();
            QCOMPARE(got, UINT_MAX);
            const QStringList refused = t.messages();
            QVERIFY2(refused.size() == 2 && refused[0].startsWith(told)
                         && refused[1].startsWith("Чек не проведено: не вдалося зберегти його перед друком.\n"
                                                  + record + ": ")
                         && refused[1].contains("вільне місце"),
                     qPrintable(refused.join('\n')));
            QCOMPARE(t.rec.calls({"EndChek"}).size(), 2);
        } else {
            QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
            const QStringList toldNow = t.messages();
            QVERIFY2(toldNow.size() == 1 && toldNow[0].startsWith(told)
                         && (!why.startsWith("Номер №") || toldNow[0].contains(why)),
                     qPrintable(toldNow.join('\n')));
            // A number is told only when it moved the numbering or was left aside.
            QVERIFY2(toldNow[0].contains("який видно у файлі") == why.startsWith("Номер №"),
                     qPrintable(toldNow.join('\n')));
        }
        // (Under the size limit the log cannot be written either.)
        if (!why.isEmpty() && !fullDisk)
            QVERIFY2(t.log->contains("CRITICAL", why), qPrintable(t.log->lines().join('\n')));
        const bool journalled = told.startsWith("Чек №");
        const QStringList aside = QDir(t.app.path()).entryList({"chek.unfinished.bad-*"}, QDir::Files);
        QCOMPARE(aside.size(), journalled ? 0 : 1);
        if (!journalled) {
            QFile kept(t.app.filePath(aside[0]));
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), bytes);
        }
        // A damaged record is kept aside as it was, and named.
        const QStringList recordAside =
            QDir(t.app.path()).entryList({"chek.issued.bad-*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
        QCOMPARE(recordAside.size(), recordFault.startsWith("record:") || recordFault == "record folder" ? 1 : 0);
        if (!recordAside.isEmpty()) {
            QFile kept(t.app.filePath(recordAside[0]));
            QVERIFY(recordFault == "record folder"
                    || (kept.open(QIODevice::ReadOnly) && kept.readAll() == damagedRecord));
            QVERIFY(t.log->contains("CRITICAL", "Запис виданих номерів " + record + " пошкоджено"));
            QVERIFY(t.log->contains("CRITICAL", t.app.filePath(recordAside[0])));
        }
        QVERIFY(!QFile::exists(path));
        QCOMPARE(t.lrows("SELECT DISTINCT id_chek FROM fcheks WHERE id_type<>10"),
                 journalled ? QStringList{QString::number(next - 1)} : QStringList{});
        if (journalled)
            QCOMPARE(t.lrows("SELECT DISTINCT id_shop FROM fcheks"),
                     QStringList{fault == "sealed:shop:2" ? "2" : "1"});

        // The till sells on under a number never given before, and names
        // nothing again (but the few numbers left, near the ceiling).
        QCOMPARE(t.write(*p, s), next);
        QCOMPARE(t.write(*p, s), next + 1);
        const QStringList later = t.messages();
        QCOMPARE(later.size(), later.filter("Номери чеків каси закінчуються").size());
        QCOMPARE(later.isEmpty(), next < 4294966000u);
        QCOMPARE(t.lrows("SELECT id_chek FROM fcheks WHERE id_chek>=" + QString::number(next) + " GROUP BY id_chek"),
                 QStringList({QString::number(next), QString::number(next + 1)}));
        QCOMPARE(registered(t.rec), QStringList({"2", "3", QString::number(next), QString::number(next + 1)}));
    }

    // A file of the till that cannot be read now (no descriptor left, or
    // not the cashier's to read: left root's by one start as root) says
    // nothing of what it holds: the document is refused before its paper,
    // the message names the file and the reason, the file stays as it is,
    // and the worker's check leaves it too, as does the number asked for
    // the service window's documents; so too when the fault lands only
    // after the sale has read the files once. The record and the receipt
    // file's mark hold 2 (a cash document whose print failed); with the
    // receipt file hit, a reply lost has also used up 3 there. Readable
    // again, the next document takes the number after them.
    void unreadableFileRefuses_data()
    {
        QTest::addColumn<QString>("fault");    // "descriptors" or "rights"
        QTest::addColumn<QString>("file");     // the file it hits
        // "sale", "cash", "check" (the worker's), "number" (the last one, for a service
        // document) or "late sale" (the fault lands once the sale has read the files)
        QTest::addColumn<QString>("document");
        for (const char *document : {"sale", "cash", "check", "number"}) {
            QTest::addRow("descriptors used up, %s", document) << "descriptors" << "chek.issued" << document;
            QTest::addRow("the record not the cashier's to read, %s", document) << "rights" << "chek.issued"
                                                                               << document;
        }
        QTest::newRow("the receipt file not the cashier's to read, sale") << "rights" << "chek.unfinished" << "sale";
        QTest::newRow("the receipt file not the cashier's to read, check") << "rights" << "chek.unfinished"
                                                                           << "check";
        QTest::newRow("the record not the cashier's to read once read, sale") << "rights" << "chek.issued"
                                                                              << "late sale";
        QTest::newRow("the receipt file not the cashier's to read once read, sale") << "rights" << "chek.unfinished"
                                                                                    << "late sale";
    }
    void unreadableFileRefuses()
    {
        QFETCH(QString, fault);
        QFETCH(QString, file);
        QFETCH(QString, document);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        const QString path = t.app.filePath("chek.unfinished"), target = t.app.filePath(file);
        const bool receiptFile = target == path;
        // The till's own files for the writers that know no settings, as the program sets them.
        if (document == "number")
            zuvjournal::pending::setTillPath(path, t.settings->idkass());
        struct Reset {
            ~Reset() { zuvjournal::pending::setTillPath(QString(), 0); }
        } reset;
        auto cash = [&]() {
            return QSyncBase::cashio(t.log->get(), true, "x", 3, 100, 0, 1, t.settings.get(), t.db, *p, &t.owner);
        };
        t.rec.failOn("CashIn@1,EndChek@1");
        QCOMPARE(cash(), 0u);
        if (receiptFile)
            QCOMPARE(t.write(*p, cashSale()), UINT_MAX);
        t.rec.failOn(QString());
        const uint used = receiptFile ? 3 : 2;
        uint issued = 0;
        QCOMPARE(zuvjournal::pending::readIssued(zuvjournal::pending::issuedPath(path), &issued),
                 zuvjournal::pending::Issued::Ok);
        QCOMPARE(issued, used);
        zuvjournal::PendingChek mark;
        QCOMPARE(zuvjournal::pending::read(path, mark), zuvjournal::pending::Read::Ok);
        QCOMPARE(mark.number, used);
        QVERIFY(t.lrows("SELECT * FROM fcheks").isEmpty());
        const QMap<QString, QByteArray> before = tillFiles(t.app.path());
        const QStringList handed = registered(t.rec);
        t.messages();

        auto run = [&]() -> uint {
            if (document.endsWith("sale"))
                return t.write(*p, cashSale());
            if (document == "cash")
                return cash();
            if (document == "number")
                return QSyncBase::getLastChek(t.log->get(), t.db, &t.owner);
            return QSyncBase::checkUnfinishedChek(t.log->get(), t.db, t.settings.get(), &t.owner) ? 1u : 0u;
        };
        std::optional<NoDescriptors> none;
        std::optional<NotCashiers> rights;
        auto land = [&]() {
            if (fault == "descriptors")
                none.emplace();
            else
                rights.emplace(t.app.path(), target);
        };
        zuvsync::SyncTrace trace;
        trace.beforeStep = [&](const QString &step) {
            if (step == "journal:last" && !none && !rights)
                land();
        };
        if (document == "late sale")
            zuvsync::setTrace(&trace);
        else
            land();
        const uint got = run();
        zuvsync::setTrace(nullptr);
        // A record that cannot be read is never written over, not even lower.
        QString raiseError;
        const bool lowered = !receiptFile && zuvjournal::pending::raiseIssued(target, 1, &raiseError);
        const bool held = none ? none->held : rights && rights->held;
        none.reset();
        rights.reset();
        QVERIFY(held);
        const int reason = fault == "descriptors" ? EMFILE : EACCES;
        QCOMPARE(got, document.endsWith("sale") ? UINT_MAX : 0u);
        // The fault landed where it claims: the file named with the system's reason.
        const QString named = target + ": " + qt_error_string(reason);
        QVERIFY(!lowered);
        QCOMPARE(raiseError, receiptFile ? QString() : named);
        const QStringList told = t.messages();
        if (document == "check") {
            QVERIFY(told.isEmpty());
        } else {
            QVERIFY2(told.size() == 1
                         && told[0].startsWith("Документ не проведено: не вдалося прочитати файл каси.\n" + named)
                         && told[0].contains("права доступу") == (reason == EACCES),
                     qPrintable(told.join('\n')));
        }
        QVERIFY2(t.log->contains("CRITICAL", "Файл каси " + target + " не прочитано (" + qt_error_string(reason) + ")"),
                 qPrintable(t.log->lines().join('\n')));
        // Nothing handed to the register, nothing journalled, nothing set aside or changed.
        QCOMPARE(registered(t.rec), handed);
        QVERIFY(t.lrows("SELECT * FROM fcheks").isEmpty());
        QCOMPARE(tillFiles(t.app.path()), before);

        // Readable again: the number after every one used up, the register's numbers all different.
        if (document == "number")
            QCOMPARE(QSyncBase::getLastChek(t.log->get(), t.db, &t.owner), used);
        QCOMPARE(document == "cash" ? cash() : t.write(*p, cashSale()), used + 1);
        QStringList expected{"2"};
        if (receiptFile)
            expected << "3";
        QCOMPARE(registered(t.rec), expected << QString::number(used + 1));
    }

    // A record of issued numbers lower than the truth with a valid digest
    // (the settings folder restored from a copy), and the till's own sealed
    // receipt file above it: the file proves its number was issued here and
    // raises the record; nothing is set aside, a printed receipt is
    // journalled, and the register never gets a number twice.
    void lowerRecordRestored_data()
    {
        QTest::addColumn<int>("lost");     // replies lost after the copy
        QTest::addColumn<bool>("stopped"); // a printed sale stopped before its journal write
        QTest::newRow("one reply lost") << 1 << false;
        QTest::newRow("two replies lost") << 2 << false;
        QTest::newRow("a printed sale stopped") << 0 << true;
    }
    void lowerRecordRestored()
    {
        QFETCH(int, lost);
        QFETCH(bool, stopped);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        const Sale s = cashSale();
        const QString path = t.app.filePath("chek.unfinished");
        const QString record = zuvjournal::pending::issuedPath(path);
        QCOMPARE(t.write(*p, s), 2u);
        QFile r(record);
        QVERIFY(r.open(QIODevice::ReadOnly));
        const QByteArray copy = r.readAll();
        r.close();
        QStringList fails;
        for (int i = 0; i < lost; ++i)
            fails << QString("EndChek@%1").arg(i + 2);
        t.rec.failOn(fails.join(','));
        for (int i = 0; i < lost; ++i)
            QCOMPARE(t.write(*p, s), UINT_MAX);
        t.rec.failOn(QString());
        if (stopped) {
            FileAtCommit atCommit(path);
            QCOMPARE(t.write(*p, s), 3u);
            atCommit.stop();
            QFile f(path);
            QVERIFY(t.local.exec("DELETE FROM fcheks WHERE id_chek=3"));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(atCommit.printed) == atCommit.printed.size());
        }
        const uint sealed = stopped ? 3u : 2u + uint(lost);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        f.close();
        QVERIFY(file.contains("\"number\":" + QByteArray::number(sealed) + ",") && file.contains("\"till\":1,")
                && file.contains("\"shop\":1,"));
        // The record as the copy has it: 2, well signed.
        QVERIFY(r.open(QIODevice::WriteOnly) && r.write(copy) == copy.size());
        r.close();
        uint issued = 0;
        QCOMPARE(zuvjournal::pending::readIssued(record, &issued), zuvjournal::pending::Issued::Ok);
        QCOMPARE(issued, 2u);
        t.messages();

        QCOMPARE(t.write(*p, s), sealed + 1);
        QCOMPARE(t.write(*p, s), sealed + 2);
        QStringList numbers;
        for (uint n = 2; n <= sealed + 2; ++n)
            numbers << QString::number(n);
        QCOMPARE(registered(t.rec), numbers);
        QCOMPARE(t.messages(), stopped ? QStringList{"Чек №3 записано в журнал каси."} : QStringList{});
        QCOMPARE(t.lrows("SELECT id_chek FROM fcheks GROUP BY id_chek"),
                 stopped ? numbers : QStringList({"2", numbers[numbers.size() - 2], numbers.last()}));
        QVERIFY(t.log->contains("WARNING", "запис піднято до №" + QString::number(sealed)));
        QVERIFY(QDir(t.app.path()).entryList({"chek.*bad-*"}, QDir::AllEntries | QDir::System).isEmpty());
        QVERIFY(!t.log->contains("CRITICAL", "не належить"));
        QCOMPARE(zuvjournal::pending::readIssued(record, &issued), zuvjournal::pending::Issued::Ok);
        QCOMPARE(issued, sealed + 2);
    }

    // Every number that may have reached the register is kept in two
    // places until the journal holds it, a cash document's as a sale's, and
    // every document and reader takes one answer: the highest of the
    // journal, the record and the number the receipt file shows (a damaged
    // one's only up to one above the intact stores). One place lost (the
    // record deleted, a folder in its place, a lower copy of it restored),
    // no number reaches the register twice; the other damaged too, only
    // what the intact stores make possible counts.
    void highestIssuedForEveryReader_data()
    {
        QTest::addColumn<QString>("lost");   // the documents whose reply was lost after receipt 2
        QTest::addColumn<QString>("record"); // "deleted", "folder", "copy" (lower, of receipt 2's time) or ""
        QTest::addColumn<bool>("broken");    // the receipt file's checksum line broken, its number readable
        // "sale", "cash", "number" (the service window's, then a sale) or "check" (the worker's, then a sale)
        QTest::addColumn<QString>("reader");
        QTest::addColumn<uint>("issued");    // the highest number handed to the register
        // The highest that counts once the files are hit: a damaged file's
        // number two above what the intact stores show (the journal's 2, a
        // lower copy of the record) is set aside, and the number after
        // them is given again: the price of keeping damage from using up
        // the numbers.
        QTest::addColumn<uint>("counted");
        QTest::newRow("a cash document, the record deleted, sale") << "cash" << "deleted" << false << "sale" << 3u
                                                                   << 3u;
        QTest::newRow("a cash document, the record a folder, sale") << "cash" << "folder" << false << "sale" << 3u
                                                                    << 3u;
        QTest::newRow("a cash document, the record deleted, cash") << "cash" << "deleted" << false << "cash" << 3u
                                                                   << 3u;
        QTest::newRow("a cash document, the record deleted, its mark broken, number")
            << "cash" << "deleted" << true << "number" << 3u << 3u;
        QTest::newRow("a sale, the record deleted, sale") << "sale" << "deleted" << false << "sale" << 3u << 3u;
        QTest::newRow("two sales, the record deleted, sale") << "sale,sale" << "deleted" << false << "sale" << 4u
                                                             << 4u;
        QTest::newRow("two sales, the record a folder, the file broken, number")
            << "sale,sale" << "folder" << true << "number" << 4u << 3u;
        QTest::newRow("two sales, the record a folder, the file broken, check")
            << "sale,sale" << "folder" << true << "check" << 4u << 3u;
        QTest::newRow("two sales, a lower copy of the record, the file broken, sale")
            << "sale,sale" << "copy" << true << "sale" << 4u << 3u;
        QTest::newRow("a sale and a cash document, a lower copy of the record, the mark broken, cash")
            << "sale,cash" << "copy" << true << "cash" << 4u << 3u;
    }
    void highestIssuedForEveryReader()
    {
        QFETCH(QString, lost);
        QFETCH(QString, record);
        QFETCH(bool, broken);
        QFETCH(QString, reader);
        QFETCH(uint, issued);
        QFETCH(uint, counted);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        const QString path = t.app.filePath("chek.unfinished");
        const QString recordPath = zuvjournal::pending::issuedPath(path);
        // The till's own files for the writers that know no settings, as the program sets them.
        zuvjournal::pending::setTillPath(path, t.settings->idkass());
        struct Reset {
            ~Reset() { zuvjournal::pending::setTillPath(QString(), 0); }
        } reset;
        auto cash = [&]() {
            return QSyncBase::cashio(t.log->get(), true, "x", 3, 100, 0, 1, t.settings.get(), t.db, *p, &t.owner);
        };
        QCOMPARE(t.write(*p, cashSale()), 2u);
        QFile r(recordPath);
        QVERIFY(r.open(QIODevice::ReadOnly));
        const QByteArray copy = r.readAll();
        r.close();
        // Every reply after it lost: each document may stand on the register.
        const QStringList documents = lost.split(',');
        t.rec.failOn("EndChek@2,EndChek@3,CashIn@1");
        for (const QString &d : documents)
            QCOMPARE(d == "cash" ? cash() : t.write(*p, cashSale()), d == "cash" ? 0u : UINT_MAX);
        t.rec.failOn(QString());
        // Kept in two places: the record and the receipt file.
        uint held = 0;
        QCOMPARE(zuvjournal::pending::readIssued(recordPath, &held), zuvjournal::pending::Issued::Ok);
        QCOMPARE(held, issued);
        zuvjournal::PendingChek mark;
        QCOMPARE(zuvjournal::pending::read(path, mark), zuvjournal::pending::Read::Ok);
        QCOMPARE(mark.number, issued);
        QCOMPARE(t.lrows("SELECT DISTINCT id_chek FROM fcheks"), QStringList{"2"});

        if (record == "deleted") {
            QVERIFY(QFile::remove(recordPath));
        } else if (record == "folder") {
            QVERIFY(QFile::remove(recordPath) && QDir(t.app.path()).mkdir("chek.issued"));
        } else if (record == "copy") {
            QVERIFY(r.open(QIODevice::WriteOnly) && r.write(copy) == copy.size());
            r.close();
        }
        if (broken) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QByteArray bytes = f.readAll();
            bytes.replace(bytes.indexOf("sha256 ") + 7, 64, QByteArray(64, '0'));
            QVERIFY(f.seek(0) && f.write(bytes) == bytes.size());
            f.close();
            QCOMPARE(zuvjournal::pending::read(path, mark), zuvjournal::pending::Read::Bad);
            QCOMPARE(mark.number, issued);
        }
        t.messages();

        uint got = 0;
        if (reader == "number") {
            QCOMPARE(QSyncBase::getLastChek(t.log->get(), t.db, &t.owner), counted);
            got = t.write(*p, cashSale());
        } else if (reader == "check") {
            QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.db, t.settings.get(), &t.owner));
            QCOMPARE(zuvjournal::pending::readIssued(recordPath, &held), zuvjournal::pending::Issued::Ok);
            QCOMPARE(held, counted);
            got = t.write(*p, cashSale());
        } else {
            got = reader == "cash" ? cash() : t.write(*p, cashSale());
        }
        QCOMPARE(got, counted + 1);
        // The register's numbers all different but the one given again, and
        // that said with both numbers; journalled, the document leaves no mark.
        const QStringList numbers = registered(t.rec);
        QCOMPARE(numbers.size(), documents.size() + 2);
        QCOMPARE(QSet<QString>(numbers.begin(), numbers.end()).size(), numbers.size() - int(issued - counted));
        if (counted != issued)
            QVERIFY2(t.log->contains("CRITICAL", QString("Номер №%1, який видно у файлі, не враховано: він більш ніж на "
                                                         "одиницю вищий за найбільший виданий №2")
                                                     .arg(issued)),
                     qPrintable(t.log->lines().join('\n')));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(zuvjournal::pending::readIssued(recordPath, &held), zuvjournal::pending::Issued::Ok);
        QCOMPARE(held, counted + 1);
    }

    // Two bad files in the same second each keep a name of their own.
    void badFilesInOneSecond()
    {
        Till t;
        QVERIFY(t.init(true));
        const QString path = t.app.filePath("chek.unfinished");
        // At the start of a second: both fall in it.
        while (QTime::currentTime().msec() > 200)
            QTest::qSleep(20);
        const QByteArray first = "first bad file\n", second = "second bad file\n";
        for (const QByteArray &b : {first, second}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(b) == b.size());
            f.close();
            QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        }
        const QStringList aside = QDir(t.app.path()).entryList({"chek.unfinished.bad-*"}, QDir::Files, QDir::Name);
        QCOMPARE(aside.size(), 2);
        QVERIFY2(aside[1] == aside[0] + "-2", qPrintable(aside.join(' ')));
        QStringList kept;
        for (const QString &name : aside) {
            QFile f(t.app.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            kept << QString::fromLatin1(f.readAll());
        }
        QCOMPARE(kept, QStringList({first, second}));
        QCOMPARE(t.messages().filter("Файл незавершеного чека пошкоджено").size(), 2);
        // The files set aside, the record and the log: the till's own list names each.
        QCOMPARE(zuvtest::unlistedFiles(t.app.path(), {"libcloak.so", "printer", "weight"}), QStringList());
    }

    // The writer replaces a link standing at the file's place, never writes
    // through it, and reads nothing through one.
    void writeNeverThroughLink()
    {
        zuvtest::TempAppDir app;
        QVERIFY(QDir(app.path()).mkpath("elsewhere"));
        const QString path = app.filePath("chek.unfinished"), target = app.filePath("elsewhere/target");
        QFile t(target);
        QVERIFY(t.open(QIODevice::WriteOnly) && t.write("kept\n") == 5);
        t.close();
        QVERIFY(QFile::link(target, path));
        QByteArray through = "x";
        QVERIFY(zuvjournal::pending::bytes(path, &through) && through.isEmpty());
        zuvjournal::PendingChek p;
        p.state = zuvjournal::PendingChek::Reserved;
        p.number = 5;
        p.when = "20261212101500";
        QVERIFY(zuvjournal::pending::write(path, p, nullptr));
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), QByteArray("kept\n"));
        const QFileInfo written(path);
        QVERIFY(!written.isSymLink() && written.isFile());
        zuvjournal::PendingChek back;
        QCOMPARE(zuvjournal::pending::read(path, back), zuvjournal::pending::Read::Ok);
        QCOMPARE(back.number, 5u);
        QCOMPARE(QDir(app.path()).entryList({"chek.unfinished*"}, QDir::AllEntries | QDir::System).size(), 1);
    }

    // A receipt longer than one statement's placeholders takes: journalled
    // whole, by the sale and from its file; one longer than the file takes
    // is refused before its paper.
    void longReceipt()
    {
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        Sale s;
        for (int i = 0; i < 4000; ++i)
            s.lines << Line{101, "", "1.00", "1.000", "1.00"};
        s.paysum = 400000;
        s.paycash = 400000;
        const QString path = t.app.filePath("chek.unfinished");
        FileAtCommit atCommit(path);
        QCOMPARE(t.write(*p, s), 2u);
        atCommit.stop();
        QCOMPARE(t.lrows("SELECT COUNT(*),SUM(summa),MAX(id_position) FROM fcheks WHERE id_type=1"),
                 QStringList{"4000|400000|3999"});
        QVERIFY(t.local.exec("DELETE FROM fcheks"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(atCommit.printed) == atCommit.printed.size());
        }
        QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(t.lrows("SELECT COUNT(*),MAX(id_position) FROM fcheks"), QStringList{"4001|4000"});

        zuvjournal::PendingChek tooLong;
        QVERIFY(zuvjournal::pending::read(path, tooLong) == zuvjournal::pending::Read::None);
        tooLong.number = 3;
        tooLong.shift = 1;
        tooLong.user = 1;
        tooLong.when = "20261212101500";
        tooLong.records.resize(100001);
        for (size_t i = 0; i < tooLong.records.size(); ++i) {
            tooLong.records[i].value[zuvjournal::CH_POSITION] = qint64(i);
            tooLong.records[i].value[zuvjournal::CH_TYPE] = zuvjournal::TC_SALE;
        }
        tooLong.records.back().value[zuvjournal::CH_TYPE] = zuvjournal::TC_PAYMENT;
        QString why;
        QVERIFY(!zuvjournal::pending::valid(tooLong, &why));
        QCOMPARE(why, QString("записи чека"));
        tooLong.records.resize(100000);
        tooLong.records.back().value[zuvjournal::CH_TYPE] = zuvjournal::TC_PAYMENT;
        QVERIFY2(zuvjournal::pending::valid(tooLong, &why), qPrintable(why));
    }

    // A damaged receipt file waits while the journal does not answer: a
    // journal unread is not an empty one, and the number the file was
    // written for (the one after the journal's) stays used up once it is read.
    void damagedFileWaitsForTheJournal()
    {
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        QCOMPARE(t.write(*p, cashSale()), 2u);
        QFile f(t.app.filePath("chek.unfinished"));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("{\"format\":3,") == 12);
        f.close();
        QVERIFY(t.local.exec("RENAME TABLE fcheks TO fcheks_away"));
        QVERIFY(!QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        QVERIFY(f.exists());
        QVERIFY(t.log->contains("WARNING", "журнал каси не відповідає, його буде перенесено пізніше"));
        QVERIFY(QDir(t.app.path()).entryList({"chek.unfinished.bad-*"}, QDir::Files).isEmpty());
        QVERIFY(t.local.exec("RENAME TABLE fcheks_away TO fcheks"));
        QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        QVERIFY(!f.exists());
        t.messages();
        QCOMPARE(t.write(*p, cashSale()), 4u);
    }

    // The last numbers of the journal: a warning while few are left, and at
    // the ceiling a plain refusal, nothing printed.
    void numberCeiling_data()
    {
        QTest::addColumn<qint64>("highest");
        QTest::addColumn<bool>("damaged"); // a damaged receipt file at the start, its number unreadable
        QTest::addColumn<uint>("result");
        QTest::addColumn<QString>("told");
        QTest::newRow("far from it") << qint64(100) << false << 101u << "";
        QTest::newRow("near it: sold, said") << qint64(4294967000) << false << 4294967001u
                                             << "Номери чеків каси закінчуються: залишилось 292.";
        QTest::newRow("the last number") << qint64(4294967292) << false << 4294967293u
                                         << "Номери чеків каси закінчуються: залишилось 0.";
        QTest::newRow("at it: refused") << qint64(4294967293) << false << uint(UINT_MAX)
                                        << "Номери чеків каси вичерпано (останній №4294967293)";
        // A Z report takes the last number as any document does, said the same.
        QTest::newRow("the last number, a Z report") << qint64(-4294967292) << false << 4294967293u
                                                     << "Номери чеків каси закінчуються: залишилось 0.";
        // The file was written for the last number, which may have reached
        // the register: no record, so the journal's word counts, and the
        // number after it is used up.
        QTest::newRow("the last number taken by a damaged file, no record: refused")
            << qint64(4294967292) << true << uint(UINT_MAX) << "Номери чеків каси вичерпано (останній №4294967293)";
        // The journal at or past the last number (Z reports take the two
        // above it): the record keeps the last number, readable.
        QTest::newRow("the last number used, a damaged file, no record: refused")
            << qint64(4294967293) << true << uint(UINT_MAX) << "Номери чеків каси вичерпано (останній №4294967293)";
        QTest::newRow("a Z report on the top number, a damaged file, no record: refused")
            << qint64(4294967295) << true << uint(UINT_MAX) << "Номери чеків каси вичерпано (останній №4294967295)";
    }
    void numberCeiling()
    {
        QFETCH(qint64, highest); // negative: a Z report after it, else a sale
        QFETCH(bool, damaged);
        QFETCH(uint, result);
        QFETCH(QString, told);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        QVERIFY(t.local.exec(QString("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,data_time,isSend) "
                                     "VALUES (1,%1,0,1,10,20261212101500,1)").arg(qAbs(highest))));
        if (damaged) {
            QFile f(t.app.filePath("chek.unfinished"));
            QVERIFY(!QFile::exists(zuvjournal::pending::issuedPath(f.fileName())));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write("{\"format\":3,") == 12);
            f.close();
            QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
            QVERIFY(!f.exists());
            uint issued = 0;
            QCOMPARE(zuvjournal::pending::readIssued(zuvjournal::pending::issuedPath(f.fileName()), &issued),
                     zuvjournal::pending::Issued::Ok);
            QCOMPARE(issued, 4294967293u);
            // Said as kept: support reads which numbers are gone from here.
            QVERIFY(t.log->contains("CRITICAL", "Номери до №4294967293 включно новим документам не видаються."));
            t.messages();
        }
        Sale s;
        s.lines = {Line{101, "", "73.50", "1.000", "73.50"}};
        s.paysum = 7350;
        s.paycash = 7350;
        t.rec.clear();
        if (highest < 0) {
            QCOMPARE(QSyncBase::closZZvit(t.log->get(), t.db, &t.user, *p, &t.owner), 1u);
            QCOMPARE(t.lrows("SELECT MAX(id_chek) FROM fcheks WHERE id_zvit=1"), QStringList{QString::number(result)});
            QVERIFY(!t.log->contains("CRITICAL", "Z-звіт записано під"));
        } else {
            QCOMPARE(t.write(*p, s), result);
        }
        QCOMPARE(t.rec.calls({"EndChek"}).size(), result == UINT_MAX || highest < 0 ? 0 : 1);
        const QStringList messages = t.messages();
        QCOMPARE(messages.filter("Номери чеків каси").size(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty()) {
            QVERIFY2(messages.filter("Номери чеків каси")[0].startsWith(told), qPrintable(messages.join('\n')));
            QVERIFY(t.log->contains("CRITICAL", "Номери документів каси"));
        }
    }

    // The numbers run out: no receipt, cash document or service-window
    // document takes one, yet the Z report closes the shift, under a number
    // no receipt can have (the register counts its reports itself); the next
    // shift's too. Past the last number the report is refused, said plainly,
    // and its shift stays open.
    void zReportAfterNumbersRanOut()
    {
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        QVERIFY(t.local.exec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,data_time,isSend) "
                             "VALUES (1,4294967293,0,1,1,20261212101500,1)"));
        zuvjournal::pending::setTillPath(t.app.filePath("chek.unfinished"), t.settings->idkass());
        struct Reset {
            ~Reset() { zuvjournal::pending::setTillPath(QString(), 0); }
        } reset;
        t.rec.clear();
        QCOMPARE(t.write(*p, cashSale()), UINT_MAX);
        QCOMPARE(QSyncBase::cashio(t.log->get(), true, "x", 3, 100, 0, 1, t.settings.get(), t.db, *p, &t.owner), 0u);
        QCOMPARE(QSyncBase::getLastChek(t.log->get(), t.db, &t.owner), 0u);
        QVERIFY(t.rec.calls().isEmpty());
        QCOMPARE(t.messages().filter("Номери чеків каси вичерпано (останній №4294967293)").size(), 3);
        for (const uint shift : {1u, 2u}) {
            if (shift > 1) {
                QCOMPARE(QSyncBase::setZOpen(nullptr, t.db, 1, 1, &t.owner), shift);
                // Without its record the till takes the journal's word, a report's number aside.
                QVERIFY(QFile::remove(t.app.filePath("chek.issued")));
            }
            QCOMPARE(QSyncBase::closZZvit(t.log->get(), t.db, &t.user, *p, &t.owner), shift);
        }
        QCOMPARE(t.lrows("SELECT id_zvit,id_chek FROM fcheks WHERE id_type=10 ORDER BY id_chek"),
                 QStringList({"1|4294967294", "2|4294967295"}));
        QCOMPARE(t.rec.calls({"Report"}).size(), 2);
        QVERIFY(t.rec.calls({"EndChek"}).isEmpty());
        for (const char *number : {"4294967294", "4294967295"})
            QVERIFY(t.log->contains("CRITICAL", QString("Z-звіт записано під №%1, який не має жоден чек").arg(number)));
        // Still no sale; no number for a third report.
        QCOMPARE(QSyncBase::setZOpen(nullptr, t.db, 1, 1, &t.owner), 3u);
        QCOMPARE(t.write(*p, cashSale()), UINT_MAX);
        t.messages();
        QCOMPARE(QSyncBase::closZZvit(t.log->get(), t.db, &t.user, *p, &t.owner), UINT_MAX);
        QCOMPARE(t.messages(), QStringList{"Номери документів каси вичерпано (останній №4294967295): Z-звіт не можна "
                                           "записати.\nПовідомте підтримку!"});
        QCOMPARE(t.rec.calls({"Report"}).size(), 2);
        QCOMPARE(t.lrows("SELECT id_zzvit FROM fz_zvit WHERE data_time=0"), QStringList{"3"});
        // The record keeps the last number a receipt may have had, whole.
        uint issued = 0;
        QCOMPARE(zuvjournal::pending::readIssued(t.app.filePath("chek.issued"), &issued),
                 zuvjournal::pending::Issued::Ok);
        QCOMPARE(issued, 4294967293u);
        QVERIFY(QDir(t.app.path()).entryList({"chek.*bad-*"}, QDir::AllEntries | QDir::System).isEmpty());
    }

    // The period dialogs write two documents at once: both take numbers a
    // document may have, or neither is written, and the Z report keeps the
    // numbers above them.
    void periodDocumentsAtTheCeiling_data()
    {
        QTest::addColumn<qint64>("highest");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QString>("z"); // the shift's Z report then
        QTest::newRow("both fit") << qint64(4294967291) << QStringList({"4294967292", "4294967293"})
                                  << "Номери чеків каси закінчуються: залишилось 0." << "4294967294";
        QTest::newRow("the second would take the Z report's")
            << qint64(4294967292) << QStringList()
            << "Номерів чеків каси залишилось: 1 (до №4294967293). Документ періоду і його списання займають 2 "
               "номери поспіль, тож їх не проведено; чек іще можна продати.\nПовідомте підтримку!"
            << "4294967293";
    }
    void periodDocumentsAtTheCeiling()
    {
        QFETCH(qint64, highest);
        QFETCH(QStringList, numbers);
        QFETCH(QString, told);
        QFETCH(QString, z);
        Till t;
        QVERIFY(t.init(true));
        QVERIFY(t.local.exec(QString("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,data_time,isSend) "
                                     "VALUES (1,%1,0,1,1,20261212101500,1)").arg(highest)));
        // One document alone still fits.
        QCOMPARE(QSyncBase::getLastChek(t.log->get(), t.db, &t.owner), uint(highest));
        t.messages();
        QStandardItemModel rubbish(0, 7);
        TillPeriod::Record marker;
        marker.kind = zuvjournal::TC_MOVING;
        marker.type = 1;
        QCOMPARE(TillPeriod::write(t.log->get(), t.db, &t.owner, 1, 1, {marker}, TillPeriod::writeOff(&rubbish, 0)),
                 !numbers.isEmpty());
        QCOMPARE(t.lrows(QString("SELECT DISTINCT id_chek FROM fcheks WHERE id_chek>%1 ORDER BY 1").arg(highest)),
                 numbers);
        QCOMPARE(t.lrows("SELECT count_cheks FROM fz_zvit WHERE id_zzvit=1"), QStringList{numbers.isEmpty() ? "0" : "1"});
        const QStringList messages = t.messages();
        QVERIFY2(messages.size() == 1 && messages[0].startsWith(told), qPrintable(messages.join('\n')));
        if (numbers.isEmpty()) // support reads the numbers in the log too
            QVERIFY(t.log->contains("CRITICAL", "після №4294967292 залишилось 1 (до №4294967293), а запис потребує 2 "
                                                "номерів поспіль"));
        auto p = t.bind();
        QCOMPARE(QSyncBase::closZZvit(t.log->get(), t.db, &t.user, *p, &t.owner), 1u);
        QCOMPARE(t.lrows("SELECT id_chek FROM fcheks WHERE id_type=10"), QStringList{z});
    }

    // A Z report while a printed receipt waits in its file and the journal
    // still refuses it: refused, nothing printed, no number taken; once the
    // journal takes the receipt, the report follows it.
    void zReportWhilePending()
    {
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        Sale s;
        s.lines = {Line{101, "", "73.50", "1.000", "73.50"}};
        s.paysum = 7350;
        s.paycash = 7350;
        const QString path = t.app.filePath("chek.unfinished");
        FileAtCommit atCommit(path);
        QCOMPARE(t.write(*p, s), 2u);
        atCommit.stop();
        const QByteArray printed = atCommit.printed;
        QVERIFY(t.journalLost(path, printed));
        // The journal takes a Z record, not the receipt.
        QVERIFY(t.local.exec("CREATE TRIGGER refuse BEFORE INSERT ON fcheks FOR EACH ROW IF NEW.id_type<>10 THEN "
                             "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='disk full'; END IF"));
        t.messages();
        t.rec.clear();
        // The till's own file, as the program sets it at its start.
        zuvjournal::pending::setTillPath(path, t.settings->idkass());
        struct Reset {
            ~Reset() { zuvjournal::pending::setTillPath(QString(), 0); }
        } reset;
        QCOMPARE(QSyncBase::closZZvit(t.log->get(), t.db, &t.user, *p, &t.owner), UINT_MAX);
        QVERIFY(t.rec.calls({"Report"}).isEmpty());
        QVERIFY(t.lrows("SELECT * FROM fcheks").isEmpty());
        QCOMPARE(t.lrows("SELECT COUNT(*) FROM fz_zvit WHERE data_time=0").join(""), QString("1"));
        QVERIFY(!t.messages().filter("Чек №2 надруковано, але ще не записано в журнал каси").isEmpty());
        QVERIFY(QFile::exists(path));
        QVERIFY(t.local.exec("DROP TRIGGER refuse"));
        QCOMPARE(QSyncBase::closZZvit(t.log->get(), t.db, &t.user, *p, &t.owner), 1u);
        QCOMPARE(t.lrows("SELECT id_chek,id_type FROM fcheks WHERE id_position=0 ORDER BY 1"),
                 QStringList({"2|1", "3|10"}));
        QCOMPARE(t.lrows("SELECT count_cheks,cash FROM fz_zvit"), QStringList{"1|7350"});
        QVERIFY(!QFile::exists(path));
    }

    // The local COMMIT answers success with nothing written (the transaction
    // was rolled back under it): the journal is asked before the write-ahead
    // file (a cash document's mark) goes, and the document is written again,
    // once.
    void commitAnswersNothing_data()
    {
        QTest::addColumn<bool>("cash");      // a cash document, else a sale
        QTest::addColumn<QString>("shift");  // the shift's figures after it
        QTest::newRow("sale") << false << "1|7350|0";
        QTest::newRow("cash document") << true << "0|0|100";
    }
    void commitAnswersNothing()
    {
        QFETCH(bool, cash);
        QFETCH(QString, shift);
        zuvjournal::pending::setSaveWindowMs(3000);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        zuvsync::SyncTrace trace;
        zuvsync::setTrace(&trace);
        int rolledBack = 0;
        trace.beforeStep = [&](const QString &step) {
            if (step == "commit:local" && QSqlQuery(t.db).exec("ROLLBACK"))
                ++rolledBack;
        };
        Sale s;
        s.lines = {Line{101, "", "73.50", "1.000", "73.50"}};
        s.paysum = 7350;
        s.paycash = 7350;
        const uint got = cash ? QSyncBase::cashio(t.log->get(), true, "x", 3, 100, 0, 1, t.settings.get(), t.db, *p,
                                                  &t.owner)
                              : t.write(*p, s);
        zuvsync::setTrace(nullptr);
        QCOMPARE(rolledBack, 1);
        QCOMPARE(got, 2u);
        QCOMPARE(t.lrows("SELECT id_chek,COUNT(*) FROM fcheks GROUP BY id_chek"),
                 QStringList{cash ? "2|1" : "2|2"});
        QCOMPARE(t.lrows("SELECT CONCAT(count_cheks,'|',cash,'|',vnesenia) FROM fz_zvit").join(""), shift);
        QVERIFY(!QFile::exists(t.app.filePath("chek.unfinished")));
    }

    // The write-ahead file is the cashier's alone, and keeps of a card no
    // more than the journal does.
    void pendingFileKept()
    {
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        Sale s = bonusSale();
        s.card = "4321";
        const QString path = t.app.filePath("chek.unfinished");
        QByteArray kept;
        QFile::Permissions mode;
        zuvsync::SyncTrace trace;
        zuvsync::setTrace(&trace);
        trace.beforeStep = [&](const QString &step) {
            QFile f(path);
            if (step == "print" && f.open(QIODevice::ReadOnly)) {
                kept = f.readAll();
                mode = f.permissions();
            }
        };
        QCOMPARE(t.write(*p, s), 2u);
        zuvsync::setTrace(nullptr);
        QCOMPARE(mode & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther
                         | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
        QVERIFY(kept.contains("\"name\":\"4321\""));
        // The card's own number appears where the journal keeps it, once.
        QCOMPARE(kept.count("2500000001"), t.lrows("SELECT COUNT(*) FROM fcheks WHERE id_good_cln_slujb=2500000001")
                                               .join("").toInt());
    }

    // The card's bonus goes off on the server after the paper, within the
    // global servers' time-outs (one second a step here): a server that
    // takes the connection and never answers (stopped), or a card row held
    // by another till, holds the sale no longer. The bonus is then the
    // upload's, carried by the journal, and written off once.
    void cardSaleServerSilent_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("server stopped: connections taken, never answered") << "silent";
        QTest::newRow("the card's row held by another till") << "locked";
        QTest::newRow("every connection of the till's login taken") << "full";
    }
    void cardSaleServerSilent()
    {
        QFETCH(QString, fault);
        Till t;
        QVERIFY(t.init(true));
        t.settings->mysqlGlobal.timeoutPrioryty = 500;
        QCOMPARE(QSyncBase::globalBoundSeconds(t.settings.get()), 1);
        SilentServer silent;
        QSqlDatabase other;
        zuvtest::NoConnectionsLeft full(t.global, zuvtest::NoConnectionsLeft::Login);
        if (fault == "silent") {
            QVERIFY(silent.port() != 0);
            t.settings->mysqlGlobal.priorytyPort = silent.port();
        } else if (fault == "full") {
            QVERIFY2(full.fill(), qPrintable(full.error()));
            t.settings->mysqlGlobal.login = full.login().user;
            t.settings->mysqlGlobal.password = full.login().password;
        } else {
            other = t.global.openExtra(t.global.name() + "_other");
            QVERIFY(QSqlQuery(other).exec("START TRANSACTION"));
            QVERIFY(QSqlQuery(other).exec("SELECT bonus_summ FROM clients WHERE id=2500000001 FOR UPDATE"));
        }
        auto p = t.bind();
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(t.write(*p, bonusSale()), 2u);
        const qint64 took = clock.elapsed();
        // The probe (0.5 s) and one step's time-out (1 s) at most: the step
        // that times out ends the link. Without time-outs the sale waited
        // for the server: its lock wait (5 s here, 50 s by default), or for
        // ever when it is stopped.
        QVERIFY2(took < 4000, qPrintable(QString::number(took)));
        QCOMPARE(t.rec.calls({"EndChek"}).size(), 1);
        const QStringList told = t.messages();
        // A server that takes the connection and says nothing has not
        // answered in time; one with no connection left says so.
        const zuvtest::ServerInfo &server = full.login();
        const QMap<QString, QString> first{
            {"silent", QString("Немає з'єднання з глобальним сервером.\nСервер 127.0.0.1:%1 прийняв з'єднання, але не "
                               "відповів вчасно.").arg(silent.port())},
            {"full", QString("Немає з'єднання з глобальним сервером.\nСервер %1:%2 не має вільних з'єднань для "
                             "користувача «%3»: зайнято всі, які йому дозволено (max_user_connections).\nДані каси "
                             "залишаються на ній і підуть на сервер з наступною спробою.")
                         .arg(server.host).arg(server.port).arg(server.user)}};
        QVERIFY2(!told.isEmpty()
                     && (first.contains(fault) ? told[0] == first[fault]
                                               : told[0].startsWith("Помилка списання бонусів!")),
                 qPrintable(told.join('\n')));
        QCOMPARE(t.lrows("SELECT count FROM fcheks WHERE id_type=2").join(""), QString("300"));
        QVERIFY(!QFile::exists(t.app.filePath("chek.unfinished")));
        if (other.isOpen())
            QVERIFY(QSqlQuery(other).exec("ROLLBACK"));
        QCOMPARE(t.bonus(), QString("700|1000"));
        QVERIFY(full.free());
        QSqlDatabase up = t.global.openExtra(t.global.name() + "_up");
        QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
        QCOMPARE(t.grows("SELECT bonus_summ FROM clients").join(""), QString("750"));
        QVERIFY(t.local.exec("UPDATE fcheks SET isSend=0"));
        QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
        QCOMPARE(t.grows("SELECT bonus_summ FROM clients").join(""), QString("750"));
    }

    // The till stops after the register confirmed a card sale: before the
    // server's write-off, or once the server has it and before the local
    // COMMIT. Its file says printed and owes the bonus either way; the next
    // start journals the receipt, and the upload writes the bonus off only
    // where the server has no write-off of that receipt: once in all.
    void stoppedAroundServerWriteOff_data()
    {
        QTest::addColumn<QString>("stop");
        QTest::addColumn<bool>("serverHas");
        QTest::newRow("before the server's write-off") << "bonus:global" << false;
        QTest::newRow("after the server's write-off") << "commit:local" << true;
    }
    void stoppedAroundServerWriteOff()
    {
        QFETCH(QString, stop);
        QFETCH(bool, serverHas);
        Till t;
        QVERIFY(t.init(true));
        const QString path = t.app.filePath("chek.unfinished");
        QByteArray atStop;
        QString serverAtStop;
        {
            auto p = t.bind();
            zuvsync::SyncTrace trace;
            zuvsync::setTrace(&trace);
            trace.beforeStep = [&](const QString &step) {
                QFile f(path);
                if (step == stop && f.open(QIODevice::ReadOnly)) {
                    atStop = f.readAll();
                    serverAtStop = t.grows("SELECT bonus_summ FROM clients").join("");
                }
            };
            QCOMPARE(t.write(*p, bonusSale()), 2u);
            zuvsync::setTrace(nullptr);
            // On-line the bonus went off there, and the journal owes nothing.
            QCOMPARE(t.lrows("SELECT count FROM fcheks WHERE id_type=2").join(""), QString("0"));
            QCOMPARE(t.bonus(), QString("700|700"));
        }
        QVERIFY(atStop.contains("\"state\":\"printed\""));
        QCOMPARE(serverAtStop, serverHas ? QString("700") : QString("1000"));
        // The till and the server as they stood at the stop: nothing
        // journalled, the card's balance at the till untouched.
        QVERIFY(t.journalLost(path, atStop));
        QVERIFY(t.local.exec("UPDATE fclients SET bonus_summ=1000"));
        if (!serverHas)
            QVERIFY(t.global.exec("DELETE FROM bonus_writeoff;\nUPDATE clients SET bonus_summ=1000"));
        t.messages();
        QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.settings.get(), &t.owner));
        QCOMPARE(t.messages(), QStringList{"Чек №2 записано в журнал каси."});
        QCOMPARE(t.lrows("SELECT count FROM fcheks WHERE id_type=2").join(""), QString("300"));
        QCOMPARE(t.bonus(), serverHas ? QString("700|700") : QString("700|1000"));
        QSqlDatabase up = t.global.openExtra(t.global.name() + "_up");
        QVERIFY(QSyncBase::SendFcheks(nullptr, up, t.db, 1, &t.owner));
        QCOMPARE(t.grows("SELECT bonus_summ FROM clients").join(""), QString("750"));
        QCOMPARE(t.grows("SELECT by_upload FROM bonus_writeoff"), QStringList{serverHas ? "0" : "1"});
    }

    // The register's verdict on a closing decides the number: refused with
    // its own error code (or the document never reached it) the retry takes
    // the same number; no verdict (the answer lost, or not understood) uses
    // the number up. The log and the cashier's box say which.
    void registerVerdict_data()
    {
        QTest::addColumn<QString>("mode"); // emulator switch for the closing
        QTest::addColumn<bool>("plain");
        QTest::newRow("error code x31: nothing registered") << R"(error "x31")" << true;
        QTest::newRow("error object with a parameter") << R"(error {"e":"xC2","f":3})" << true;
        QTest::newRow("login refused") << "password other" << true;
        QTest::newRow("registered, answer dropped") << "drop" << false;
        QTest::newRow("answer not understood") << "reply OK" << false;
        QTest::newRow("HTTP error") << "status 503" << false;
    }
    void registerVerdict()
    {
        QFETCH(QString, mode);
        QFETCH(bool, plain);
        zuvtest::RegisterEmulator reg;
        QVERIFY2(reg.isRunning(), qPrintable(reg.error()));
        QVERIFY(reg.set("password 380915"));
        Till t;
        QVERIFY(t.init(true));
        t.onRegister(reg);
        auto p = t.bind();
        QVERIFY(t.boxes.take().isEmpty());
        QVERIFY(reg.set(mode));
        const Sale s = cashSale();
        QCOMPARE(t.write(*p, s), UINT_MAX);
        const QStringList boxes = t.boxes.take();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith("Помилка закриття чеку!|")
                     && boxes[0].endsWith(plain ? "Чек №2 не зареєстровано на РРО: повторне проведення візьме той "
                                                  "самий номер."
                                                : "РРО міг зареєструвати чек №2: цей номер більше не використовується."),
                 qPrintable(boxes[0]));
        QCOMPARE(t.log->contains("WARNING", "Чек №2 (сума 7350) відхилено РРО: нічого не зареєстровано"), plain);
        QCOMPARE(t.log->contains("CRITICAL", "Чек №2 (сума 7350) не підтверджено РРО"), !plain);
        QCOMPARE(QFile::exists(t.app.filePath("chek.unfinished")), !plain);
        const int registered = reg.count();
        QCOMPARE(registered, plain ? 0 : mode == "drop" ? 1 : 0);
        QVERIFY(reg.set("normal"));
        QVERIFY(reg.set("password 380915"));
        QCOMPARE(t.write(*p, s), plain ? 2u : 3u);
        QCOMPARE(reg.count(), registered + 1);
        QCOMPARE(t.lrows("SELECT DISTINCT id_chek FROM fcheks"), QStringList{plain ? "2" : "3"});
    }

    // A critical message reaches the main window while the register is slow
    // to answer a closing: no box opens during the exchange (it would hold
    // the driver's wait until closed); the message is shown after the sale.
    void messageDuringSlowReply()
    {
        zuvtest::RegisterEmulator reg;
        QVERIFY2(reg.isRunning(), qPrintable(reg.error()));
        QVERIFY(reg.set("password 380915"));
        Till t;
        QVERIFY(t.init(true));
        t.onRegister(reg);
        auto p = t.bind();
        // The main window of a till without a cash-desk id: no worker.
        zuvtest::TempAppDir windowDir;
        ZUVf window(nullptr, windowDir.path());
        zuvjournal::pending::setTillPath(QString(), 0);
        // What it said at its start (no password library beside it).
        QCoreApplication::processEvents();
        t.boxes.take();
        QVERIFY(reg.set("delay 1500"));
        const QString text = "Помилка з'єднання з глобальним сервером.  Time out connect";
        bool posted = false;
        zuvsync::SyncTrace trace;
        zuvsync::setTrace(&trace);
        trace.beforeStep = [&](const QString &step) {
            if (step == "print")
                QTimer::singleShot(300, [&] {
                    QMessEvent::post(&window, "In file: base/qsyncbase.cpp line: 1", text, QMessEvent::MSG_CRITICAL);
                    posted = true;
                });
        };
        const uint got = t.write(*p, cashSale());
        zuvsync::setTrace(nullptr);
        const QStringList duringSale = t.boxes.take();
        QVERIFY(posted);
        QCOMPARE(got, 2u);
        QVERIFY2(duringSale.isEmpty(), qPrintable(duringSale.join('\n')));
        QCOMPARE(reg.count(), 1);
        // Shown once the sale is over.
        QTRY_VERIFY_WITH_TIMEOUT(!t.boxes.boxes.isEmpty(), 60000);
        QCOMPARE(t.boxes.texts(), QStringList{text});
    }

    // Journalling a pending receipt trusts nothing but the table: a number
    // held by another document is not this receipt, and a replay's COMMIT
    // that answers success on a new session after its own was lost did not
    // write it.
    void pendingJournalled_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("number held by another document") << "other document";
        QTest::newRow("replay's session lost at its COMMIT") << "commit lost";
        QTest::newRow("replay's COMMIT answers success for nothing") << "rolled back";
    }
    void pendingJournalled()
    {
        QFETCH(QString, fault);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        const QString path = t.app.filePath("chek.unfinished");
        FileAtCommit atCommit(path);
        QCOMPARE(t.write(*p, cashSale()), 2u);
        atCommit.stop();
        QVERIFY(atCommit.printed.contains("\"state\":\"printed\""));
        QVERIFY(t.journalLost(path, atCommit.printed));
        zuvsync::SyncTrace trace;
        if (fault == "other document") {
            // A cash-in took number 2 meanwhile.
            QVERIFY(t.local.exec("INSERT INTO fcheks(id_zvit,id_chek,id_position,id_user,id_type,summa,data_time,isSend)"
                                 " VALUES(1,2,0,1,4,5000,20261212101500,0)"));
            QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.db, t.settings.get(), &t.owner));
            QVERIFY(!QFile::exists(path));
            QVERIFY(QFile::exists(path + ".2"));
            QCOMPARE(t.messages(), QStringList{"Чек №2 не записано в журнал каси: номер має інший документ.\n"
                                               "Повідомте підтримку!"});
            QCOMPARE(t.lrows("SELECT COUNT(*) FROM fcheks WHERE id_chek=2").join(""), QString("1"));
            return;
        }
        const QString session = zuvtest::rowsOf(t.db, "SELECT CONNECTION_ID()").join("");
        int killed = 0;
        zuvsync::setTrace(&trace);
        trace.beforeStep = [&](const QString &step) {
            if (step == "replay:commit" && killed++ == 0) {
                if (fault == "commit lost")
                    QSqlQuery(t.local.db()).exec("KILL " + session);
                else
                    QSqlQuery(t.db).exec("ROLLBACK");
            }
        };
        // The session's transaction is gone (with the session, or rolled
        // back under it): the COMMIT fails, or answers success for nothing.
        const bool first = QSyncBase::checkUnfinishedChek(t.log->get(), t.db, t.settings.get(), &t.owner);
        zuvsync::setTrace(nullptr);
        QCOMPARE(killed, 1);
        QVERIFY(!first);
        QVERIFY(QFile::exists(path));
        QCOMPARE(t.lrows("SELECT COUNT(*) FROM fcheks").join(""), QString("0"));
        // Asked again, it is journalled once.
        QVERIFY(QSyncBase::checkUnfinishedChek(t.log->get(), t.db, t.settings.get(), &t.owner));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(t.lrows("SELECT id_chek,COUNT(*) FROM fcheks GROUP BY id_chek"), QStringList{"2|2"});
        QCOMPARE(t.lrows("SELECT CONCAT(count_cheks,'|',cash) FROM fz_zvit").join(""), QString("1|7350"));
    }

    // A printed receipt waits in its file and the journal does not answer
    // whether it holds it (here: the session's tables locked for that one
    // question): the next sale is refused before a number or paper; once
    // the journal answers, the receipt is journalled and the sale follows.
    void pendingJournalUnanswered()
    {
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        const QString path = t.app.filePath("chek.unfinished");
        FileAtCommit atCommit(path);
        QCOMPARE(t.write(*p, cashSale()), 2u);
        atCommit.stop();
        QVERIFY(t.journalLost(path, atCommit.printed));
        t.messages();
        bool locked = false;
        zuvsync::SyncTrace trace;
        zuvsync::setTrace(&trace);
        trace.beforeStep = [&](const QString &step) {
            if (step == "journal:check" && !locked)
                locked = QSqlQuery(t.db).exec("LOCK TABLES fz_zvit READ");
            if (step == "journal:last")
                QSqlQuery(t.db).exec("UNLOCK TABLES");
        };
        const uint got = t.write(*p, cashSale());
        zuvsync::setTrace(nullptr);
        QSqlQuery(t.db).exec("UNLOCK TABLES");
        QVERIFY(locked);
        QCOMPARE(got, UINT_MAX);
        QCOMPARE(t.rec.calls({"EndChek"}).size(), 1);
        QVERIFY2(t.messages().filter("Чек №2 надруковано, але ще не записано в журнал каси").size() == 1,
                 "the cashier is told why");
        QVERIFY(QFile::exists(path));
        QCOMPARE(t.write(*p, cashSale()), 3u);
        QCOMPARE(t.lrows("SELECT id_chek,COUNT(*) FROM fcheks GROUP BY id_chek"), QStringList({"2|2", "3|2"}));
        QVERIFY(!QFile::exists(path));
    }

    void shifts()
    {
        Till t;
        QVERIFY(t.init());
        QCOMPARE(QSyncBase::setZOpen(nullptr, t.db, 2, 7, &t.owner), 1u);
        QCOMPARE(t.lrows("SELECT id_zzvit,id_user,day,id_period,isSend,data_time,PDV_A,DOD_A,PDV_B,DOD_B,PDV_V,PDV_D,"
                         "cash,count_cheks FROM fz_zvit"),
                 QStringList{"1|7|2|0|0|NULL|2000|0|2000|500|700|0|0|0"});
        // Opening while open: the open shift, nothing written.
        QCOMPARE(QSyncBase::setZOpen(nullptr, t.settings.get(), 1, 1, &t.owner), 1u);
        QCOMPARE(t.lrows("SELECT COUNT(*) FROM fz_zvit").join(""), QString("1"));

        // A discount above the turnover never blocks closing.
        QVERIFY(t.local.exec("UPDATE fz_zvit SET Oborot_A=1000,Oborot_B=500,summ_diskount=2000"));
        auto p = t.bind();
        t.rec.failOn("Report@1");
        QCOMPARE(QSyncBase::closZZvit(nullptr, t.db, &t.user, *p, &t.owner), UINT_MAX);
        QCOMPARE(t.lrows("SELECT COUNT(*) FROM fcheks").join("") + "|" + t.lrows("SELECT data_time FROM fz_zvit").join(""),
                 QString("0|NULL"));
        QCOMPARE(QSyncBase::closZZvit(nullptr, t.db, &t.user, *p, &t.owner), 1u);
        QCOMPARE(t.lrows("SELECT id_zvit,id_chek,id_user,id_type,summa,isSend,id_shop FROM fcheks"),
                 QStringList{"1|2|1|10|-500|0|1"});
        // One instant in the Z record, the shift row and the report.
        const QString zTime = t.lrows("SELECT DATE_FORMAT(data_time,'%d-%m-%Y|%H:%i:%s') FROM fcheks").join("");
        QCOMPARE(t.lrows("SELECT DATE_FORMAT(data_time,'%d-%m-%Y|%H:%i:%s') FROM fz_zvit").join(""), zTime);
        const QString report = t.rec.calls({"Report"}).last();
        QVERIFY2(report.endsWith("\"" + zTime.section('|', 0, 0) + "\", \"" + zTime.section('|', 1) + "\")"),
                 qPrintable(report + " " + zTime));
        QCOMPARE(QSyncBase::closZZvit(nullptr, t.db, &t.user, *p, &t.owner), 0u);

        // The next shift continues the numbering, also with a tax group that
        // has no rates (it keeps none); four tax groups are refused.
        QVERIFY(t.local.exec("UPDATE ftax SET pdv_proc=NULL,dod_proc=NULL WHERE id=5"));
        QCOMPARE(QSyncBase::setZOpen(nullptr, t.db, 1, 1, &t.owner), 2u);
        QCOMPARE(t.lrows("SELECT PDV_D,DOD_D FROM fz_zvit WHERE id_zzvit=2"), QStringList{"NULL|NULL"});
        QVERIFY(t.local.exec("UPDATE fz_zvit SET data_time=NOW() WHERE id_zzvit=2;\nDELETE FROM ftax WHERE id>=4"));
        QCOMPARE(QSyncBase::setZOpen(nullptr, t.db, 1, 1, &t.owner), UINT_MAX);
        QCOMPARE(t.messages().last(), QString("Помилка бази:\nКількість податкових груп не може бути менше 5-ти."));
        QCOMPARE(t.lrows("SELECT COUNT(*) FROM fz_zvit").join(""), QString("2"));
    }

    void cashOperations_data()
    {
        QTest::addColumn<bool>("in");
        QTest::addColumn<int>("operation");
        QTest::addColumn<uint>("invoice");
        QTest::addColumn<QString>("record"); // id_type|count|summa|price|id_type_action|isSend|name
        QTest::addColumn<QString>("totals"); // vnesenia|viluchenia
        QTest::addColumn<QString>("server"); // cheks rows|invoice 5
        QTest::addColumn<QString>("message");
        const QString untouched = "0|5|NULL|NULL|0";
        QTest::newRow("service cash-in") << true << 3 << 0u << "4|3|15000|1|0|0|Внесення 'ранок'" << "15000|0"
                                         << untouched << "";
        QTest::newRow("carry-over") << true << -1 << 0u << "4|-1|15000|1|0|0|Внесення 'ранок'" << "15000|0"
                                    << untouched << "";
        QTest::newRow("service cash-out") << false << 4 << 0u << "5|4|15000|1|0|0|Внесення 'ранок'" << "0|15000"
                                          << untouched << "";
        QTest::newRow("hand-over to the office") << false << 0 << 0u << "9|15000|0|1|0|0|Внесення 'ранок'"
                                                 << "0|15000" << untouched << "";
        QTest::newRow("acceptance of the office's invoice")
            << true << 0 << 5u << "4|0|15000|1|5|1|Внесення 'ранок'" << "15000|0" << "1|5|1|15000|1" << "";
        const QString refused = "Накладну №%1 не прийнято: її немає, вона вже закрита або адресована не цій касі.";
        QTest::newRow("invoice addressed to another cash desk") << true << 0 << 6u << "" << "0|0" << untouched
                                                                << refused.arg(6);
        QTest::newRow("invoice already closed") << true << 0 << 7u << "" << "0|0" << untouched << refused.arg(7);
        QTest::newRow("invoice of another shop") << true << 0 << 9u << "" << "0|0" << untouched << refused.arg(9);
        QTest::newRow("invoice gone") << true << 0 << 77u << "" << "0|0" << untouched << refused.arg(77);
    }
    void cashOperations()
    {
        QFETCH(bool, in);
        QFETCH(int, operation);
        QFETCH(uint, invoice);
        QFETCH(QString, record);
        QFETCH(QString, totals);
        QFETCH(QString, server);
        QFETCH(QString, message);
        Till t;
        QVERIFY(t.init(true));
        auto p = t.bind();
        // The record of issued numbers as the register gets the document.
        const QString issuedFile = zuvjournal::pending::issuedPath(t.app.filePath("chek.unfinished"));
        uint atPrint = 0;
        zuvsync::SyncTrace trace;
        trace.beforeStep = [&](const QString &step) {
            using zuvjournal::pending::Issued;
            if (step == "print" && zuvjournal::pending::readIssued(issuedFile, &atPrint) != Issued::Ok)
                atPrint = UINT_MAX;
        };
        zuvsync::setTrace(&trace);
        const uint got = QSyncBase::cashio(t.log->get(), in, "Внесення 'ранок'", operation, 15000, invoice, 1,
                                           t.settings.get(), t.db, *p, &t.owner);
        zuvsync::setTrace(nullptr);
        QCOMPARE(got, record.isEmpty() ? 0u : 2u);
        QCOMPARE(atPrint, got);
        QCOMPARE(t.lrows("SELECT id_type,count,summa,price,id_type_action,isSend,name FROM fcheks").join(""), record);
        // Written under the shop the till stands in.
        QCOMPARE(t.lrows("SELECT DISTINCT id_shop FROM fcheks"), record.isEmpty() ? QStringList{} : QStringList{"1"});
        QCOMPARE(t.lrows("SELECT CONCAT(vnesenia,'|',viluchenia) FROM fz_zvit").join(""), totals);
        QCOMPARE(t.grows("SELECT (SELECT COUNT(*) FROM cheks),id,id_user_to,cash_accept,data_time_close<>0 FROM invoice "
                         "WHERE id=5")
                     .join(""),
                 server);
        QCOMPARE(t.messages().join(""), message);
        QCOMPARE(t.rec.calls({"CashIn", "CashOut"}).size(), record.isEmpty() ? 0 : 1);
        QCOMPARE(t.write(*p, cashSale()), record.isEmpty() ? 2u : 3u);
    }

    void cashRefusals()
    {
        Till t;
        QVERIFY(t.init());
        auto p = t.bind();
        // No shift, and an amount of 0: nothing written, nothing said.
        QCOMPARE(QSyncBase::cashio(nullptr, true, "x", 3, 100, 0, 1, t.settings.get(), t.db, *p, &t.owner), 0u);
        QVERIFY(t.openShift());
        QCOMPARE(QSyncBase::cashio(nullptr, true, "x", 3, 0, 0, 1, t.settings.get(), t.db, *p, &t.owner), 0u);
        QVERIFY(t.messages().isEmpty());
        // The printer fails: no record, no total, the invoice stays open.
        t.rec.failOn("CashIn@1");
        QCOMPARE(QSyncBase::cashio(nullptr, true, "x", 0, 100, 5, 1, t.settings.get(), t.db, *p, &t.owner), 0u);
        QVERIFY(t.lrows("SELECT * FROM fcheks").isEmpty());
        QCOMPARE(t.lrows("SELECT vnesenia FROM fz_zvit").join(""), QString("0"));
        QCOMPARE(t.grows("SELECT data_time_close FROM invoice WHERE id=5").join(""), QString("NULL"));
        QCOMPARE(t.grows("SELECT COUNT(*) FROM cheks").join(""), QString("0"));
        // The disk full: the number cannot be kept as issued, so the register
        // never gets the document, and the number is not used up.
        t.messages();
        const QString issuedFile = zuvjournal::pending::issuedPath(t.app.filePath("chek.unfinished"));
        DiskFull full(16);
        QVERIFY(full.held);
        const uint refused = QSyncBase::cashio(nullptr, true, "x", 3, 100, 0, 1, t.settings.get(), t.db, *p, &t.owner);
        full.end();
        QCOMPARE(refused, 0u);
        QCOMPARE(t.rec.calls({"CashIn"}).size(), 1);
        const QString told = t.messages().join('\n');
        QVERIFY2(told.startsWith("Документ не проведено: не вдалося зберегти його номер перед друком.\n" + issuedFile
                                 + ": " + qt_error_string(EFBIG))
                     && told.contains("вільне місце"),
                 qPrintable(told));
        QVERIFY(t.lrows("SELECT * FROM fcheks").isEmpty());
        QCOMPARE(t.lrows("SELECT vnesenia FROM fz_zvit").join(""), QString("0"));
        QCOMPARE(QSyncBase::cashio(nullptr, true, "x", 3, 100, 0, 1, t.settings.get(), t.db, *p, &t.owner), 3u);
        QCOMPARE(t.rec.calls({"CashIn"}).size(), 2);
    }

    void drawerCash()
    {
        Till t;
        QVERIFY(t.init());
        QCOMPARE(QSyncBase::getCashInKassa(nullptr, t.db, &t.owner), 0);
        QCOMPARE(QSyncBase::getCashBalanseWithLastReport(nullptr, t.db, &t.owner), 0);
        QVERIFY(t.local.exec("INSERT INTO fz_zvit(id_zzvit,cash,vnesenia,viluchenia,data_time) VALUES "
                             "(1,5000,1000,2500,'2026-12-01 22:00:00')"));
        QCOMPARE(QSyncBase::getCashBalanseWithLastReport(nullptr, t.db, &t.owner), 3500);
        QVERIFY(t.openShift());
        QCOMPARE(QSyncBase::getCashInKassa(nullptr, t.db, &t.owner), 0);
        auto p = t.bind();
        QCOMPARE(QSyncBase::cashio(nullptr, true, "залишок", -1, 3500, 0, 1, t.settings.get(), t.db, *p, &t.owner), 2u);
        QCOMPARE(QSyncBase::getCashBalanseWithLastReport(nullptr, t.db, &t.owner), 0);
        QCOMPARE(QSyncBase::cashio(nullptr, false, "видача", 4, 1000, 0, 1, t.settings.get(), t.db, *p, &t.owner), 3u);
        QCOMPARE(QSyncBase::getCashInKassa(nullptr, t.db, &t.owner), 2500);
        // More taken out than came in reads negative instead of failing.
        QVERIFY(t.local.exec("UPDATE fz_zvit SET viluchenia=9000 WHERE data_time=0"));
        QCOMPARE(QSyncBase::getCashInKassa(nullptr, t.db, &t.owner), -5500);
        QVERIFY(t.messages().isEmpty());
    }

    void openInvoices()
    {
        Till t;
        QVERIFY(t.init());
        const QList<lstinvoice> toKass =
            QSyncBase::getLstOpenedInvoicesForKass(nullptr, t.db, t.settings.get(), true, true, &t.owner);
        QStringList got;
        for (const lstinvoice &i : toKass)
            got << QString("%1|%2|%3|%4|%5").arg(i.id).arg(i.user).arg(i.cash_send).arg(i.msg_with)
                       .arg(i.data_time_open.toString("HH:mm"));
        got.sort();
        QCOMPARE(got, QStringList({"5|Ольга Коваль Петрівна|20000|розмінна|08:00", "8|  |50000|без відправника|08:30"}));
        QCOMPARE(QSyncBase::indexOflstInvoice(toKass, 8), toKass[0].id == 8 ? 0 : 1);
        QCOMPARE(QSyncBase::indexOflstInvoice(toKass, 6), -1);
        const QList<lstinvoice> fromKass =
            QSyncBase::getLstOpenedInvoicesForKass(nullptr, t.db, t.settings.get(), false, true, &t.owner);
        QCOMPARE(fromKass.size(), 1);
        QCOMPARE(fromKass[0].id, 10u);
        t.settings->mysqlGlobal.priorytyPort = till::closedPort();
        QVERIFY(QSyncBase::getLstOpenedInvoicesForKass(nullptr, t.db, t.settings.get(), true, true, &t.owner).isEmpty());
    }

    void dayQuestions()
    {
        Till t;
        QVERIFY(t.init());
        QCOMPARE(QSyncBase::getMinDayCurCycle(nullptr, t.db, &t.owner), 1);
        QCOMPARE(QSyncBase::getCountDayCycle(nullptr, t.db, &t.owner), 3);
        QCOMPARE(QSyncBase::getCurDayCycle(nullptr, t.db, 4, &t.owner), 0);
        QCOMPARE(t.messages(), QStringList{"Відсутні дані: зміни №4 немає в журналі каси."});
        QVERIFY(t.local.exec("INSERT INTO fz_zvit(id_zzvit,day,data_time) VALUES (3,2,'2026-12-01 22:00:00'),(4,3,0)"));
        QCOMPARE(QSyncBase::getMinDayCurCycle(nullptr, t.db, &t.owner), 3);
        QCOMPARE(QSyncBase::getCurDayCycle(nullptr, t.db, 3, &t.owner), 2);
        QString shop = "x", group = "y";
        QSyncBase::getIdShopGroup(nullptr, t.db, shop, group, "1", &t.owner);
        QCOMPARE(shop + "|" + group, QString("1|1"));

        // The newest marker of the shop decides, whichever cash desk wrote it.
        const QDateTime unset(QDate(2000, 1, 1), QTime(0, 0));
        QDateTime at = unset;
        QCOMPARE(QSyncBase::isPeriodOpen(nullptr, t.global.db(), t.db, 1, at, &t.owner), int(QSyncBase::PeriodClose));
        QCOMPARE(at, unset);
        QVERIFY(t.global.exec("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,type,summa,data_time) "
                              "VALUES (1,1,1,2,0,8,1,1,'2026-12-01 08:00:00'),(1,2,1,2,0,8,1,0,'2026-12-02 08:00:00'),"
                              "(2,1,1,2,0,8,1,1,'2026-12-03 08:00:00')"));
        QCOMPARE(QSyncBase::isPeriodOpen(nullptr, t.global.db(), t.db, 1, at, &t.owner), int(QSyncBase::PeriodClose));
        QCOMPARE(at, QDateTime(QDate(2026, 12, 2), QTime(8, 0)));
        QVERIFY(t.global.exec("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,type,summa,data_time) "
                              "VALUES (1,1,1,3,0,8,1,1,'2026-12-04 08:00:00')"));
        QCOMPARE(QSyncBase::isPeriodOpen(nullptr, t.global.db(), t.db, 1, at, &t.owner), int(QSyncBase::PeriodOpen));
        QVERIFY(t.global.exec("INSERT INTO cheks(id_shop,id_kass,id_zvit,id_chek,id_position,id_type,type,summa,data_time) "
                              "VALUES (1,1,1,4,0,8,1,5,'2026-12-05 08:00:00')"));
        QCOMPARE(QSyncBase::isPeriodOpen(nullptr, t.global.db(), t.db, 1, at, &t.owner), int(QSyncBase::PeriodUndefined));
        QCOMPARE(at, QDateTime(QDate(2026, 12, 5), QTime(8, 0)));
        QVERIFY(t.messages().isEmpty());

        // Without the till's own row: no cycle, the shop unchanged, no clear period.
        QVERIFY(t.local.exec("DELETE FROM fkassa"));
        QCOMPARE(QSyncBase::getCountDayCycle(nullptr, t.db, &t.owner), 0);
        QSyncBase::getIdShopGroup(nullptr, t.db, shop, group, "1", &t.owner);
        QCOMPARE(shop + "|" + group, QString("1|1"));
        QCOMPARE(QSyncBase::isPeriodOpen(nullptr, t.global.db(), t.db, 1, at, &t.owner), int(QSyncBase::PeriodUndefined));
        QCOMPARE(t.messages().size(), 3);
    }
};

QTEST_MAIN(TestJournal)
#include "test_journal.moc"
