#include "testsupport.h"

#include <QApplication>
#include <QAtomicInt>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <QTimer>
#include <QWidget>

#ifndef ZUV_BUILD_APP_DIR
#error "ZUV_BUILD_APP_DIR must be defined by the build"
#endif

namespace zuvtest {

ServerInfo server(int index)
{
    const QString prefix = index == 0 ? QStringLiteral("ZUV_TEST_DB_") : QStringLiteral("ZUV_TEST_DB%1_").arg(index + 1);
    ServerInfo s;
    s.host = qEnvironmentVariable((prefix + "HOST").toLatin1().constData(), "127.0.0.1");
    s.port = qEnvironmentVariableIntValue((prefix + "PORT").toLatin1().constData());
    s.user = qEnvironmentVariable((prefix + "USER").toLatin1().constData(), "zuv");
    s.password = qEnvironmentVariable((prefix + "PASSWORD").toLatin1().constData(), "zuv");
    return s;
}

static QString uniqueSuffix()
{
    static QAtomicInt counter;
    return QString("%1_%2_%3")
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1))
        .arg(QRandomGenerator::global()->bounded(1000000));
}

TestDatabase::TestDatabase(const QString &connectionName, int serverIndex)
    : m_server(server(serverIndex))
{
    m_name = "zt_" + uniqueSuffix();
    m_connection = connectionName.isEmpty() ? "test_" + m_name : connectionName;
    if (!m_server.valid()) {
        m_error = QString("test server %1 is not configured (ZUV_TEST_DB*_PORT); run the tests through scripts/test.sh")
                      .arg(serverIndex);
        return;
    }
    {
        const QString admin = "admin_" + m_name;
        QSqlDatabase a = QSqlDatabase::addDatabase("QMYSQL", admin);
        a.setHostName(m_server.host);
        a.setPort(m_server.port);
        a.setUserName(m_server.user);
        a.setPassword(m_server.password);
        if (!a.open()) {
            m_error = "cannot reach the test server: " + a.lastError().text();
        } else {
            QSqlQuery q(a);
            if (!q.exec("CREATE DATABASE `" + m_name + "` CHARACTER SET utf8mb4"))
                m_error = "cannot create the test database: " + q.lastError().text();
            a.close();
        }
    }
    QSqlDatabase::removeDatabase("admin_" + m_name);
    if (!m_error.isEmpty())
        return;
    m_db = QSqlDatabase::addDatabase("QMYSQL", m_connection);
    m_db.setHostName(m_server.host);
    m_db.setPort(m_server.port);
    m_db.setUserName(m_server.user);
    m_db.setPassword(m_server.password);
    m_db.setDatabaseName(m_name);
    if (!m_db.open())
        m_error = "cannot open the test database: " + m_db.lastError().text();
}

TestDatabase::~TestDatabase()
{
    if (m_server.valid() && !m_name.isEmpty()) {
        const QString admin = "drop_" + m_name;
        {
            QSqlDatabase a = QSqlDatabase::addDatabase("QMYSQL", admin);
            a.setHostName(m_server.host);
            a.setPort(m_server.port);
            a.setUserName(m_server.user);
            a.setPassword(m_server.password);
            if (a.open()) {
                QSqlQuery q(a);
                q.exec("DROP DATABASE IF EXISTS `" + m_name + "`");
                a.close();
            }
        }
        QSqlDatabase::removeDatabase(admin);
    }
    for (const QString &c : qAsConst(m_extra)) {
        QSqlDatabase::database(c, false).close();
        QSqlDatabase::removeDatabase(c);
    }
    if (!m_connection.isEmpty() && QSqlDatabase::contains(m_connection)) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QSqlDatabase TestDatabase::openExtra(const QString &connectionName)
{
    QSqlDatabase d = QSqlDatabase::addDatabase("QMYSQL", connectionName);
    d.setHostName(m_server.host);
    d.setPort(m_server.port);
    d.setUserName(m_server.user);
    d.setPassword(m_server.password);
    d.setDatabaseName(m_name);
    d.open();
    m_extra << connectionName;
    return d;
}

bool TestDatabase::exec(const QString &sql)
{
    const QStringList parts = sql.split(";\n", Qt::SkipEmptyParts);
    for (const QString &p : parts) {
        if (p.trimmed().isEmpty())
            continue;
        QSqlQuery q(m_db);
        if (!q.exec(p)) {
            m_error = p + "\n" + q.lastError().text();
            return false;
        }
    }
    return true;
}

QVariant TestDatabase::scalar(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql) || !q.next()) {
        m_error = sql + "\n" + q.lastError().text();
        return QVariant();
    }
    return q.value(0);
}

TempAppDir::TempAppDir() = default;

QString buildAppDir()
{
    return QStringLiteral(ZUV_BUILD_APP_DIR);
}

bool TempAppDir::installFromApp(const QString &relativePath)
{
    const QString dst = filePath(relativePath);
    QDir().mkpath(QFileInfo(dst).absolutePath());
    QFile::remove(dst);
    return QFile::copy(QDir(buildAppDir()).filePath(relativePath), dst);
}

bool TempAppDir::installCloak()
{
    return installFromApp("libcloak.so");
}

QStringList TestDatabase::rows(const QString &sql)
{
    QStringList out;
    QSqlQuery q(m_db);
    if (!q.exec(sql))
        return {"error: " + q.lastError().text()};
    while (q.next()) {
        QStringList cols;
        for (int i = 0; i < q.record().count(); ++i)
            cols << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
        out << cols.join('|');
    }
    return out;
}

qint64 percentile(QList<qint64> samples, int p)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    return samples.at(std::min<int>(samples.size() - 1, samples.size() * p / 100));
}

void onNextModal(std::function<void(QWidget *)> fn, int timeoutMs)
{
    auto *timer = new QTimer;
    auto started = std::make_shared<qint64>(QDateTime::currentMSecsSinceEpoch());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, fn, started, timeoutMs]() {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) {
            // Popup dialogs (Qt::Popup) are not "modal widgets" for Qt.
            w = QApplication::activePopupWidget();
        }
        if (w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            fn(w);
            return;
        }
        if (QDateTime::currentMSecsSinceEpoch() - *started > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            qWarning("onNextModal: no modal widget appeared");
        }
    });
    timer->start();
}

void acceptNextMessageBox(QString *text, int timeoutMs)
{
    onNextModal([text](QWidget *w) {
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (text)
                *text = box->text();
            QAbstractButton *b = box->defaultButton() ? static_cast<QAbstractButton *>(box->defaultButton())
                                                      : box->escapeButton();
            if (!b && !box->buttons().isEmpty())
                b = box->buttons().first();
            if (b)
                b->click();
            else
                box->close();
        } else if (text) {
            *text = QString();
        }
    }, timeoutMs);
}

} // namespace zuvtest
