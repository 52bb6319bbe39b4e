/*
 * Gathers the helpers the till tests use to set up a run and then inspect it. A settings object is
 * built on a temporary app folder, with the password library installed on first use, and is
 * pointed at test databases while its mutex is held. The global table definitions and a table
 * lister let a test create a schema and then check it. Results come back as text: collected
 * messages become one string, and the log file is reread from disk on each query, so every check
 * sees all that has been written up to that moment.
 */
#pragma once
// Shared pieces of the cash-desk database tests: a receiver that keeps the
// message events posted to it, a settings store aimed at the test servers,
// a log file to read back, and the global tables the till reads.
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "msgsink.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qsetting.h"
#include "tcprelay.h"
#include "testsupport.h"
#include "tillsettings.h"

namespace till {

using EventSink = ::MsgWidget;
using Message = ::MsgWidget::Msg;

// Each message becomes "[level] text", with the level as an int, and messages are joined by a
// "---" line; for example, level 2 "a" and level 1 "b" give "[2] a\n---\n[1] b". An empty list
// gives an empty string.
inline QString texts(const QList<Message> &list)
{
    QStringList out;
    for (const Message &m : list)
        out << QString("[%1] %2").arg(int(m.level)).arg(m.text);
    return out.join("\n---\n");
}

// A log writer on a file of the folder, and its lines read back.
class LogFile
{
public:
    // m_path is declared before m_log, so the path is set before the logger is built on the same
    // file.
    explicit LogFile(const QString &path) : m_path(path), m_log(path, false, QLogger::LOG_DEBUG) {}
    // The pointer is to the logger owned by this object, so it is valid only while this LogFile
    // lives.
    QLogger *get() { return &m_log; }
    QStringList lines() const
    {
        QFile f(m_path);
        // A missing or unreadable file gives an empty list, so contains then returns false instead
        // of failing.
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // The whole file is read again on every call and decoded as local 8-bit text, with blank
        // lines dropped.
        return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    bool contains(const QString &kind, const QString &text) const
    {
        // A line matches only if it starts with kind and also holds text somewhere, which may
        // include the kind prefix itself.
        for (const QString &l : lines())
            if (l.startsWith(kind) && l.contains(text))
                return true;
        return false;
    }

private:
    QString m_path;
    QLogger m_log;
};

// A settings store in app (which must hold the password library) whose local
// database is `local` and whose global primary server is `global`.
inline std::unique_ptr<qsetting> makeSettings(zuvtest::TempAppDir &app, QWidget *parent,
                                              const zuvtest::TestDatabase *local,
                                              const zuvtest::TestDatabase *global = nullptr)
{
    // The library is copied in only when it is absent, so a second call on the same folder does
    // not install it again.
    if (!QFile::exists(app.filePath("libcloak.so")))
        app.installCloak();
    auto s = std::make_unique<qsetting>(nullptr, app.path(), parent);
    // The settings mutex is held while pointSettings changes the fields, and it is released when
    // the function returns.
    QMutexLocker lock(&s->mutex);
    // global may be null, which is the default.
    zuvtest::pointSettings(*s, local, global);
    return s;
}

// The global tables the till reads, with the columns of the global schema.
inline const char *globalTables()
{
    // All four CREATE TABLE statements are in one string separated by ";\n", and the last has no
    // semicolon. The data_update columns refresh themselves on every update.
    return "CREATE TABLE shops (id INT UNSIGNED NOT NULL AUTO_INCREMENT, address CHAR(150), name CHAR(32), "
           "group_shop INT UNSIGNED, day_update INT UNSIGNED, one_str_title CHAR(50), two_str_title CHAR(50), "
           "three_str_title CHAR(50), four_str_title CHAR(50), one_str_bottom CHAR(50), two_str_bottom CHAR(50), "
           "network_shop CHAR(15), sum_cash INT NOT NULL DEFAULT 0, count_day_cycle INT, block BOOL, "
           "info_block CHAR(150), data_update TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
           "PRIMARY KEY(id), UNIQUE(address), UNIQUE(network_shop));\n"
           "CREATE TABLE kassa (id INT UNSIGNED NOT NULL AUTO_INCREMENT, id_shop INT UNSIGNED NOT NULL, "
           "advertising_str CHAR(50), cashdrive_code CHAR(3), head_edit BOOL NOT NULL DEFAULT 0, block BOOL, "
           "info_block CHAR(150), data_update TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, "
           "ip_address CHAR(15) DEFAULT NULL, id_type INT UNSIGNED DEFAULT NULL, marka CHAR(50) DEFAULT NULL, "
           "model CHAR(50) DEFAULT NULL, id_device INT UNSIGNED DEFAULT NULL, number CHAR(50) DEFAULT NULL, "
           "PRIMARY KEY(id));\n"
           "CREATE TABLE z_zvit (id_zzvit INT UNSIGNED, id_shop INT UNSIGNED, id_kass INT UNSIGNED, "
           "id_user INT UNSIGNED, id_period INT UNSIGNED NOT NULL DEFAULT 0, day INT UNSIGNED NOT NULL DEFAULT 1, "
           "cash INT UNSIGNED DEFAULT 0, beznal_1 INT UNSIGNED DEFAULT 0, beznal_2 INT UNSIGNED DEFAULT 0, "
           "beznal_3 INT UNSIGNED DEFAULT 0, Oborot_A INT UNSIGNED DEFAULT 0, Oborot_B INT UNSIGNED DEFAULT 0, "
           "Oborot_V INT UNSIGNED DEFAULT 0, Oborot_G INT UNSIGNED DEFAULT 0, Oborot_D INT UNSIGNED DEFAULT 0, "
           "cash_ret INT UNSIGNED DEFAULT 0, beznal_1_ret INT UNSIGNED DEFAULT 0, beznal_2_ret INT UNSIGNED DEFAULT 0, "
           "beznal_3_ret INT UNSIGNED DEFAULT 0, Oborot_A_ret INT UNSIGNED DEFAULT 0, "
           "Oborot_B_ret INT UNSIGNED DEFAULT 0, Oborot_V_ret INT UNSIGNED DEFAULT 0, "
           "Oborot_G_ret INT UNSIGNED DEFAULT 0, Oborot_D_ret INT UNSIGNED DEFAULT 0, "
           "PDV_A INT UNSIGNED, DOD_A INT UNSIGNED, PDV_B INT UNSIGNED, DOD_B INT UNSIGNED, PDV_V INT UNSIGNED, "
           "DOD_V INT UNSIGNED, PDV_G INT UNSIGNED, DOD_G INT UNSIGNED, PDV_D INT UNSIGNED, DOD_D INT UNSIGNED, "
           "count_cheks INT UNSIGNED DEFAULT 0, count_cheks_ret INT UNSIGNED DEFAULT 0, "
           "count_chek_diskount INT UNSIGNED DEFAULT 0, count_position_canc INT UNSIGNED DEFAULT 0, "
           "count_chek_canc INT UNSIGNED DEFAULT 0, summ_diskount INT UNSIGNED DEFAULT 0, "
           "summ_diskount_ret INT UNSIGNED DEFAULT 0, vnesenia INT UNSIGNED DEFAULT 0, "
           "viluchenia INT UNSIGNED DEFAULT 0, data_time DATETIME, PRIMARY KEY(id_zzvit,id_kass));\n"
           "CREATE TABLE cheks (id_shop INT UNSIGNED NOT NULL, id_kass INT UNSIGNED NOT NULL, "
           "id_zvit INT UNSIGNED NOT NULL, id_chek INT UNSIGNED NOT NULL, id_position INT UNSIGNED, "
           "id_user INT UNSIGNED, id_type INT UNSIGNED, id_good_cln_slujb INT UNSIGNED, name CHAR(200), "
           "strihcode CHAR(13), count INT, price INT DEFAULT 1, summa INT DEFAULT 0, tax INT DEFAULT 5, "
           "type BOOL, id_type_action INT UNSIGNED DEFAULT 1, sumdisc INT UNSIGNED NOT NULL DEFAULT 0, "
           "dis_bon_bez2 INT DEFAULT 0, bonus_plus INT DEFAULT 0, data_time DATETIME, "
           "PRIMARY KEY(id_shop,id_kass,id_chek,id_position))";
}

// Names of the tables of the connection's database, sorted.
inline QStringList tablesOf(const QSqlDatabase &db)
{
    QStringList out;
    QSqlQuery q(db);
    // DATABASE() limits the list to the connection's current schema, and the order comes from the
    // query, not from sorting in C++.
    q.exec("SELECT table_name FROM information_schema.tables WHERE table_schema=DATABASE() ORDER BY table_name");
    // If exec fails, next() returns false at once and the list stays empty.
    while (q.next())
        out << q.value(0).toString();
    return out;
}

using zuvtest::closedPort;

} // namespace till
