#pragma once
// The back office's settings: values of ZUV.ini held for the whole run, and
// the dialog that edits them. The database password is kept in the file
// through the password library (libcloak) when it is available.
#include <QDialog>
#include <QString>
#include <QStringList>

class QLibrary;
namespace zuvini { struct Cipher; }
class QCloseEvent;
class QResizeEvent;

namespace Ui {
class setting;
}

class setting : public QDialog
{
    Q_OBJECT
public:
    setting(QString folder, QWidget *parent);
    ~setting() override;

    void ReadSetting(QString fileName);
    void WriteSetting(QString fileName);

    // Runs the dialog: 1 after a save, 0 otherwise.
    int exec() override;

    // A user who may only view the settings: the form shows them, saving is refused.
    bool viewOnly = false;

    // Single keys straight from <folder>/ZUV.ini, for use before any window exists.
    static QString GetPathLanguage(QString folder);
    static QString GetStyle(QString folder);
    static void SetStyle(QString folder, QString style);
    static bool GetAutoupdate(QString folder);
    static QString GetVersion(QString folder);
    static void SetCurVersion(QString folder);

    // MYSQL
    QString dbIp;
    QString dbLogin;
    QString dbName;
    QString dbDriver;
    int dbPort = 0;
    QString dbPwd;        // always the clear password
    // The longest wait for the server when connecting, reading or writing;
    // the dialog has no field for it.
    int dbTimeoutMs = 60000;
    // The connection options of the back office's MariaDB connections: a
    // lost session is opened again, no wait on the server is endless.
    QString dbOptions(bool reconnect = true) const { return mysqlOptions(dbTimeoutMs, reconnect); }
    static QString mysqlOptions(int timeoutMs, bool reconnect);
    QString userAtBase;   // dbLogin + "@" + dbName
    // INTERFACE
    QString pathLanguage;
    QString style;
    QString prefIdentify;
    int countMsg = 0;
    // COMAND_RCLICK_SHOP
    QString shopRMousPathPrg;
    QString shopRMousParamPrg;
    // COMAND_RCLICK_KASS / COMAND_LMOVE_KASS: entry i holds the keys of device type i
    QStringList kassRMousPathPrg;
    QStringList kassRMousParamPrg;
    QStringList kassLMoveMousPathPrg;
    QStringList kassLMoveMousParamPrg;
    // UPDATER
    bool isAutoUpdate = false;
    int transferMode = 1;   // 0 active, 1 passive
    // The update server and the chain's public key of the update signature;
    // the dialog has no field for them (the password through the library).
    QString updHost = QStringLiteral("localhost");
    int updPort = 21;
    QString updLogin = QStringLiteral("zuv");
    QString updPwd = QStringLiteral("qiv");
    QString updPublicKey;
    int updTimeoutMs = 30000;
    QString updFolder = QStringLiteral("deb64");
    // The administrator seeded into a new global database (clear text here,
    // stored as MD5 in users.pass). Read from ADMIN/PASSWORD (through the
    // password library) and ADMIN/KEY; the dialog has no field for them.
    QString adminPwd = QStringLiteral("");
    QString adminKey = QStringLiteral("5512836158");

    static constexpr int DEVICE_TYPES = 6;

public slots:
    void save();
    void cancel();
    void DialogPathLang();
    void DialogShopRMousPathPrg();
    void DialogKassRMousPathPrg();
    void DialogKassLMoveMousPathPrg();
    void ChangeTypeDevice(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    typedef QString (*CryptFn)(QString);

    // A stored password: through mucrypt when the library offers it.
    QString decryptStored(const QString &stored);
    zuvini::Cipher cipher();
    void fieldsFromValues();
    void deviceFieldsFromLists(int index);
    void deviceFieldsToLists(int index);
    // Asks for an existing file; empty when cancelled.
    QString pickFile(const QString &current, const QString &caption, const QString &filter);

    QString fileSetting;
    Ui::setting *ui;
    QLibrary *library;
    CryptFn fnMcrypt = nullptr;
    CryptFn fnMucrypt = nullptr;
    QObject *receiver;
    int curTypeDevice = 0;
};
