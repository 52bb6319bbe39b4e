#pragma once
// The cash desk's settings: its six groups of ZUV.ini held in memory, the
// database passwords passed through the password library, and the settings
// mutex under which the sync worker copies the values it needs.
#include <QDialog>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <vector>

#include "qlogger.h"

class QLibrary;
class QCloseEvent;
class QKeyEvent;
namespace Ui {
class qsetting;
}
namespace zuvini { struct Cipher; }

class qsetting : public QDialog
{
    Q_OBJECT
public:
    // The frame of a serial line (the scale's, the printer's).
    struct SerialLine {
        int dataBit = 8;
        int baud = 9600;
        int stopBit = 1;
    };
    // F_WEIGHT: the scale.
    struct Weight : SerialLine {
        bool isUsed = true;
        bool handModIfError = true;
        QString nameDriver;
        QString namePort;
        int parity = 0;
        int followControl = 0;
        unsigned int timeQestionMs = 800;
    };
    // F_PRINTER: the receipt printer.
    struct Printer : SerialLine {
        QString nameDriver = QStringLiteral("default");
        QString ip = QStringLiteral("0.0.0.0");
        unsigned int ipPort = 80;
        QString namePortPrint;
        int paperWidth = 57;
        int font = 5;
        // The network register's login, read by its driver from ZUV.ini.
        QString login = QStringLiteral("service");
        QString password = QStringLiteral("380915");
        int replyTimeoutMs = 5000;
    };
    // F_KASSA: the cash desk.
    struct Kassa {
        unsigned int idkass = 0;
        unsigned int timeSendMs = 600000;
        QString prefCln = QStringLiteral("250");
        QString prefIdentify = QStringLiteral("220");
        bool noUseDiv = true;
        bool identify = true;
        bool enablePaymentCard = false;
        bool enablePaymentCert = false;
        bool enablePaymentBonus = false;
    };
    // F_MYSQL_LOCAL: the till's own database.
    struct MysqlLocal {
        QString ip = QStringLiteral("127.0.0.1");
        int port = 3306;
        QString login = QStringLiteral("zuv");
        QString password = QStringLiteral("qiv");
        QString nameBase = QStringLiteral("zuvf");
        QString driver = QStringLiteral("QMYSQL");
    };
    // F_MYSQL_GLOBAL: the chain's database, primary then reserve server.
    struct MysqlGlobal {
        QString priorytyIp = QStringLiteral("0.0.0.0");
        int priorytyPort = 3306;
        unsigned int timeoutPrioryty = 100;
        QString rezervIp;
        int rezervPort = 3306;
        unsigned int timeoutRezerv = 1000;
        QString login = QStringLiteral("zuv");
        QString password = QStringLiteral("qiv");
        QString nameBase = QStringLiteral("test_zuv");
        QString driver = QStringLiteral("QMYSQL");
    };
    // F_INTERFACE.
    struct Interface {
        QString pathLanguage;
        bool fullScreenMode = true;
    };

    qsetting(QLogger *log, QString dir, QWidget *parent);
    ~qsetting() override;

    // Fills every value from the file (defaults for what it lacks).
    void ReadSetting(QString path);
    // Writes every value of the six groups; other groups stay as they are.
    void WriteSetting(QString path);

    // The dialog: access check, form filled from the values, modal run.
    // 0 cancelled or refused, 1 saved, 2 saved with re-synchronisation.
    int exec() override;
    // Copies the form into the values (not the cash-desk id), under the mutex.
    void WidgetsDataToVariables();

    // Lists of the equipment tab; each clears `list` and returns it.
    QStringList &getListDriver(QStringList &list, const QString &folder);  // "weight" or "printer"
    QStringList &getListComPort(QStringList &list);
    QStringList &getListBaud(QStringList &list);

    // Locked accessors: each copies one value under the settings mutex and
    // may be called from any thread.
    unsigned int idkass() const;
    void setIdkass(unsigned int id);
    unsigned int timeSendMs() const;

    QString localIp() const;
    int localPort() const;
    QString localLogin() const;
    QString localPassword() const;
    QString localNameBase() const;
    QString localDriver() const;

    QString globalPriorytyIp() const;
    int globalPriorytyPort() const;
    unsigned int globalTimeoutPrioryty() const;
    QString globalRezervIp() const;
    int globalRezervPort() const;
    unsigned int globalTimeoutRezerv() const;
    QString globalLogin() const;
    QString globalPassword() const;
    QString globalNameBase() const;
    QString globalDriver() const;

    // True when the password library can decipher (mucrypt resolved).
    bool isCryptUsable() const { return fnUncrypt != nullptr; }

    // A time-out typed in seconds, as the nearest whole millisecond.
    static unsigned int timeoutFromSeconds(double seconds);

    // Start-up questions asked before the object exists.
    static QString GetPathLanguage(QString dir);
    static bool isCheckFullScreen(QString dir);
    static bool GetAutoupdate(QString dir);
    static QString LogFileGetPath(QString dir);
    static bool LogFileGetIsAppend();
    static QLogger::LEVELVERB LogFileGetLevel();

    // The values. The GUI thread reads them directly and changes those the
    // worker reads only while it holds `mutex`; other threads use the
    // accessors above.
    Weight weight;
    Printer printer;
    Kassa kassa;
    MysqlLocal mysqlLocal;
    MysqlGlobal mysqlGlobal;
    Interface iface;

    bool cashAllowed = true;   // cash payment is always allowed
    int weightTries = 5;       // scale read attempts
    QString settingsPath;      // <dir>/ZUV.ini
    // Request for a full re-synchronisation, handed from the dialog to the
    // start-up synchronisation (not guarded by the mutex).
    bool resync = false;
    // The shop of an office's move that the status line tells the till
    // keeps for now (0: none told), so that a move taken back is told too;
    // the sync worker's alone.
    std::atomic<unsigned int> toldMoveShop{0};
    // The checked user may only view the settings: saving is refused.
    bool viewOnly = false;

    // Not recursive: no holder calls another holder.
    mutable QMutex mutex;

public slots:
    void save();
    void cancel();
    void chek_reload(int state);
    void DialogPathLang();
    void LoadPropertyPrinter(QString name);
    void testweight();
    void PrintNullNoFiscalChek();
    void send_pos();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    typedef QString (*CryptFn)(QString);

    QLogger *log = nullptr;
    QWidget *parentWidget = nullptr;
    QLibrary *cryptLib = nullptr;
    CryptFn fnCrypt = nullptr;
    CryptFn fnUncrypt = nullptr;

private:
    struct Field;
    enum PrinterLayout { PlainPrinter, SerialFiscal, NetworkFiscal, DriverError };

    void buildForm();
    void fillLists();
    void connectForm();
    void destroyForm();
    void fillForm();
    void setPrinterLayout(PrinterLayout layout);
    bool localUnsentFree(const char *where);
    void bindCryptLibrary(const QString &dir);
    zuvini::Cipher cipher();
    void reportPasswordError(const QString &text);

    Ui::qsetting *ui = nullptr;
    std::vector<Field> *fields = nullptr;  // each bound widget and its value, in filling order
    QString appDir;
    QStringList scratch;        // the lists' working copy
};
