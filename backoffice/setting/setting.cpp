#include "setting.h"

#include "cloaknotice.h"
#include "ui_setting.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QScreen>
#include <QSettings>
#include <QStyleFactory>

#include "qmessevent.h"
#include "zuvbversion.h"

namespace {

QString iniPath(const QString &folder)
{
    return folder + "/ZUV.ini";
}

// INI values come back as text: a boolean is false for "", "0" and "false".
bool readBool(const QSettings &s, const QString &key, bool def)
{
    return s.value(key, def).toBool();
}

// Selects the item of that text; a text the list lacks is added first, so a
// value it does not know is shown and saved back as it was.
void selectText(QComboBox *box, const QString &text)
{
    int i = box->findText(text);
    if (i < 0) {
        box->addItem(text);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i);
}

} // namespace

setting::setting(QString folder, QWidget *parent)
    : QDialog(parent), ui(new Ui::setting), library(nullptr), receiver(parent)
{
    ui->setupUi(this);
    ui->tabWidget->setCurrentWidget(ui->tab_5);
    ui->tabWidget_2->setCurrentWidget(ui->tab_6);
    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting");
    fileSetting = folder + "/ZUV.ini";

    if (QScreen *scr = QGuiApplication::primaryScreen()) {
        const QRect area = scr->availableGeometry();
        move(area.center().x() - width() / 2, area.center().y() - height() / 2);
    }

    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting load library");
    library = new QLibrary(folder + "/libcloak", this);
    if (library->load()) {
        fnMcrypt = reinterpret_cast<CryptFn>(library->resolve("mcrypt"));
        fnMucrypt = reinterpret_cast<CryptFn>(library->resolve("mucrypt"));
    } else {
        ZUV_POST(receiver, MSG_WARNING,
                 QString("Не вдалося завантажити криптографічну бібліотеку.") + "\n"
                     + "Це означає що пароль буде збережено без шифрування" + "\n"
                     + "та не вдасться розшифрувати вже зашифрований пароль в налаштуваннях!");
    }

    ui->cb_driver->addItems({"QDB2", "QIBASE", "QMYSQL", "QOCI", "QODBC", "QPSQL", "QSQLITE", "QSQLITE2", "QTDS"});
    ui->cb_style->addItem(QString());
    ui->cb_style->addItems(QStyleFactory::keys());

    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting read file seting");
    ReadSetting(fileSetting);

    fieldsFromValues();
    const QStringList types{tr("інше"), tr("ПК"), tr("РРО"), tr("Відеосервер Avtech"), tr("NAS-PC"),
                            tr("NVR-Hikvision")};
    for (int i = 0; i < types.size(); ++i)
        ui->cb_comand_type_device->addItem(types.at(i), i);
    ui->cb_comand_type_device->setCurrentIndex(0);
    curTypeDevice = ui->cb_comand_type_device->currentIndex();
    deviceFieldsFromLists(curTypeDevice);

    ZUV_POST(receiver, MSG_DEBUG, "In constructor setting connect SIGNAL SLOT");
    connect(ui->bt_ok, &QPushButton::clicked, this, &setting::save);
    connect(ui->bt_cancel, &QPushButton::clicked, this, &setting::cancel);
    connect(ui->bt_pathlang, &QPushButton::clicked, this, &setting::DialogPathLang);
    connect(ui->pb_path_shop_rclick, &QPushButton::clicked, this, &setting::DialogShopRMousPathPrg);
    connect(ui->pb_path_kass_rclick, &QPushButton::clicked, this, &setting::DialogKassRMousPathPrg);
    connect(ui->pb_path_kass_lmove, &QPushButton::clicked, this, &setting::DialogKassLMoveMousPathPrg);
    connect(ui->cb_comand_type_device, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &setting::ChangeTypeDevice);
}

setting::~setting()
{
    ZUV_POST(receiver, MSG_DEBUG, "In destructor ~setting");
    delete ui;
}

void setting::resizeEvent(QResizeEvent *)
{
}

void setting::ReadSetting(QString fileName)
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::ReadSetting");
    QSettings s(fileName, QSettings::IniFormat);

    s.beginGroup("MYSQL");
    dbIp = s.value("IP", "localhost").toString();
    dbPort = s.value("PORT", 3306).toInt();
    dbLogin = s.value("LOGIN", "user").toString();
    dbName = s.value("NAMEBASE", "testbase").toString();
    dbDriver = s.value("DRIVER", "QMYSQL").toString();
    dbPwd = decryptStored(s.value("PASSWORD", "vurm").toString());
    s.endGroup();

    // Only a stored password goes through the library; the default is clear text.
    s.beginGroup("ADMIN");
    if (s.contains("PASSWORD"))
        adminPwd = decryptStored(s.value("PASSWORD").toString());
    adminKey = s.value("KEY", adminKey).toString();
    s.endGroup();

    s.beginGroup("INTERFACE");
    pathLanguage = s.value("PATH_LANGUAGE", "").toString();
    countMsg = s.value("COUNT_MSG", 100).toInt();
    style = s.value("STYLE", "").toString();
    prefIdentify = s.value("PREF_IDENTIFY", "220").toString();
    s.endGroup();

    userAtBase = dbLogin + "@" + dbName;

    s.beginGroup("COMAND_RCLICK_SHOP");
    shopRMousPathPrg = s.value("PATH_PROGRAM", "").toString();
    shopRMousParamPrg = s.value("PARAM_PRG", "").toString();
    s.endGroup();

    s.beginGroup("COMAND_RCLICK_KASS");
    for (int i = 0; i < DEVICE_TYPES; ++i) {
        kassRMousPathPrg.append(s.value("PATH_PROGRAM" + QString::number(i), "").toString());
        kassRMousParamPrg.append(s.value("PARAM_PRG" + QString::number(i), "").toString());
    }
    s.endGroup();

    s.beginGroup("COMAND_LMOVE_KASS");
    for (int i = 0; i < DEVICE_TYPES; ++i) {
        kassLMoveMousPathPrg.append(s.value("PATH_PROGRAM" + QString::number(i), "").toString());
        kassLMoveMousParamPrg.append(s.value("PARAM_PRG" + QString::number(i), "").toString());
    }
    s.endGroup();

    s.beginGroup("UPDATER");
    isAutoUpdate = readBool(s, "IS_AUTOUPDATE", false);
    transferMode = readBool(s, "TRANSFER_MODE", true) ? 1 : 0;
    s.endGroup();
}

QString setting::decryptStored(const QString &stored)
{
    if (!fnMucrypt) {
        ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції розшифровки паолю");
        return stored;
    }
    const QString clear = fnMucrypt(stored);
    const QString keyNotice = cloakKeyNotice(library);
    if (clear.isNull()) {
        if (!keyNotice.isEmpty())
            ZUV_POST(receiver, MSG_CRITICAL, keyNotice);
        // Not ours or altered: an error, and the stored text is no password.
        ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції розшифровки паолю");
        return QString("");
    }
    return clear;
}

void setting::WriteSetting(QString fileName)
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::WriteSetting");
    QSettings s(fileName, QSettings::IniFormat);

    s.beginGroup("MYSQL");
    s.setValue("IP", dbIp);
    s.setValue("PORT", dbPort);
    s.setValue("LOGIN", dbLogin);
    s.setValue("NAMEBASE", dbName);
    s.setValue("DRIVER", dbDriver);
    if (library->isLoaded()) {
        const QString stored = fnMcrypt ? fnMcrypt(dbPwd) : QString();
        const QString keyNotice = cloakKeyNotice(library);
        if (stored.isEmpty() && !keyNotice.isEmpty())
            ZUV_POST(receiver, MSG_CRITICAL, keyNotice);
        // With the library present a password never goes into the file in
        // clear: when it cannot be encrypted the stored one is kept.
        if (stored.isEmpty())
            ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції шифрування паолю");
        else
            s.setValue("PASSWORD", stored);
    } else {
        s.setValue("PASSWORD", dbPwd);
        ZUV_POST(receiver, MSG_WARNING, "Помилка виклику фунції шифрування паолю");
    }
    s.endGroup();

    s.beginGroup("INTERFACE");
    s.setValue("PATH_LANGUAGE", pathLanguage);
    s.setValue("STYLE", style);
    s.setValue("COUNT_MSG", countMsg);
    s.setValue("PREF_IDENTIFY", prefIdentify);
    s.endGroup();

    s.beginGroup("COMAND_RCLICK_SHOP");
    s.setValue("PATH_PROGRAM", shopRMousPathPrg);
    s.setValue("PARAM_PRG", shopRMousParamPrg);
    s.endGroup();

    s.beginGroup("COMAND_RCLICK_KASS");
    for (int i = 0; i < DEVICE_TYPES; ++i) {
        s.setValue("PATH_PROGRAM" + QString::number(i), kassRMousPathPrg.value(i));
        s.setValue("PARAM_PRG" + QString::number(i), kassRMousParamPrg.value(i));
    }
    s.endGroup();

    s.beginGroup("COMAND_LMOVE_KASS");
    for (int i = 0; i < DEVICE_TYPES; ++i) {
        s.setValue("PATH_PROGRAM" + QString::number(i), kassLMoveMousPathPrg.value(i));
        s.setValue("PARAM_PRG" + QString::number(i), kassLMoveMousParamPrg.value(i));
    }
    s.endGroup();

    s.beginGroup("UPDATER");
    s.setValue("IS_AUTOUPDATE", isAutoUpdate);
    s.setValue("TRANSFER_MODE", transferMode ? 1 : 0);
    s.endGroup();
}

QString setting::GetPathLanguage(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    return s.value("INTERFACE/PATH_LANGUAGE", "").toString();
}

QString setting::GetStyle(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    return s.value("INTERFACE/STYLE", "").toString();
}

void setting::SetStyle(QString folder, QString style)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    s.setValue("INTERFACE/STYLE", style);
}

bool setting::GetAutoupdate(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    return readBool(s, "UPDATER/IS_AUTOUPDATE", false);
}

QString setting::GetVersion(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    return s.value("VERSION/VERSION", "").toString();
}

void setting::SetCurVersion(QString folder)
{
    QSettings s(iniPath(folder), QSettings::IniFormat);
    s.setValue("VERSION/VERSION", QStringLiteral(ZUVB_VERSION));
}

int setting::exec()
{
    return QDialog::exec();
}

void setting::closeEvent(QCloseEvent *event)
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::closeEvent. if type()==QCloseEvent::Close");
    event->accept();
}

void setting::fieldsFromValues()
{
    ui->ed_pathlang->setText(pathLanguage);
    selectText(ui->cb_style, style);
    ui->ed_IP->setText(dbIp);
    ui->sp_port->setValue(dbPort);
    ui->ed_login->setText(dbLogin);
    ui->ed_pass->setText(dbPwd);
    ui->ed_namebase->setText(dbName);
    selectText(ui->cb_driver, dbDriver);
    ui->le_path_shop_rclick->setText(shopRMousPathPrg);
    ui->le_param_shop_rclick->setText(shopRMousParamPrg);
}

void setting::deviceFieldsFromLists(int index)
{
    if (index >= 0 && index < kassRMousPathPrg.size()) {
        ui->le_path_kass_rclick->setText(kassRMousPathPrg.at(index));
        ui->le_param_kass_rclick->setText(kassRMousParamPrg.value(index));
        ui->le_path_kass_lmove->setText(kassLMoveMousPathPrg.value(index));
        ui->le_param_kass_lmove->setText(kassLMoveMousParamPrg.value(index));
    } else {
        ui->le_path_kass_rclick->clear();
        ui->le_param_kass_rclick->clear();
        ui->le_path_kass_lmove->clear();
        ui->le_param_kass_lmove->clear();
    }
}

void setting::deviceFieldsToLists(int index)
{
    if (index < 0 || index >= kassRMousPathPrg.size())
        return;
    kassRMousPathPrg[index] = ui->le_path_kass_rclick->text();
    kassRMousParamPrg[index] = ui->le_param_kass_rclick->text();
    kassLMoveMousPathPrg[index] = ui->le_path_kass_lmove->text();
    kassLMoveMousParamPrg[index] = ui->le_param_kass_lmove->text();
}

void setting::ChangeTypeDevice(int index)
{
    if (index >= 0 && index < kassRMousPathPrg.size())
        deviceFieldsToLists(curTypeDevice);
    deviceFieldsFromLists(index);
    curTypeDevice = index;
}

void setting::save()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::save()");
    dbIp = ui->ed_IP->text();
    dbPort = ui->sp_port->value();
    dbLogin = ui->ed_login->text();
    dbPwd = ui->ed_pass->text();
    dbName = ui->ed_namebase->text();
    dbDriver = ui->cb_driver->currentText();
    pathLanguage = ui->ed_pathlang->text();
    style = ui->cb_style->currentText();
    shopRMousPathPrg = ui->le_path_shop_rclick->text();
    shopRMousParamPrg = ui->le_param_shop_rclick->text();
    deviceFieldsToLists(ui->cb_comand_type_device->currentIndex());
    WriteSetting(fileSetting);
    userAtBase = dbLogin + "@" + dbName;
    done(1);
}

void setting::cancel()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::cancel()");
    fieldsFromValues();
    deviceFieldsFromLists(ui->cb_comand_type_device->currentIndex());
    done(0);
}

QString setting::pickFile(const QString &current, const QString &caption, const QString &filter)
{
    const QString start = current.isEmpty() ? QFileInfo(fileSetting).absolutePath() : current;
    return QFileDialog::getOpenFileName(this, caption, start, filter);
}

// A cancelled picker changes neither the value nor the field.
void setting::DialogPathLang()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::DialogPathLang()");
    const QString name = pickFile(pathLanguage, tr("Вибрати файл мови."), tr("Файл перекладу (*.qm)"));
    if (name.isEmpty())
        return;
    pathLanguage = name;
    ui->ed_pathlang->setText(name);
}

void setting::DialogShopRMousPathPrg()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::DialogShopRMousPathPrg()");
    const QString name = pickFile(shopRMousPathPrg, tr("Вибрати програму."), "*.* (*.*)");
    if (name.isEmpty())
        return;
    shopRMousPathPrg = name;
    ui->le_path_shop_rclick->setText(name);
}

void setting::DialogKassRMousPathPrg()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::DialogKassRMousPathPrg()");
    const int i = ui->cb_comand_type_device->currentIndex();
    if (i < 0 || i >= kassRMousPathPrg.size())
        return;
    const QString name = pickFile(kassRMousPathPrg.at(i), tr("Вибрати програму."), "*.* (*.*)");
    if (name.isEmpty())
        return;
    kassRMousPathPrg[i] = name;
    ui->le_path_kass_rclick->setText(name);
}

void setting::DialogKassLMoveMousPathPrg()
{
    ZUV_POST(receiver, MSG_DEBUG, "In setting::DialogKassLMoveMousPathPrg()");
    const int i = ui->cb_comand_type_device->currentIndex();
    if (i < 0 || i >= kassLMoveMousPathPrg.size())
        return;
    const QString name = pickFile(kassLMoveMousPathPrg.at(i), tr("Вибрати програму."), "*.* (*.*)");
    if (name.isEmpty())
        return;
    kassLMoveMousPathPrg[i] = name;
    ui->le_path_kass_lmove->setText(name);
}
