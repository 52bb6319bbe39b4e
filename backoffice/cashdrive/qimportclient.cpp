/*
 * Runs the client-card import tab. start checks the chosen dBASE file and runs ImportClient on a
 * QtConcurrent pool thread over the "import_cln" connection. ImportClient reads each record's card
 * (column 2) and level (column 5), filters and checks them against the group_shop and procent ids,
 * and hands batches to flush, which inserts new cards and raises stored levels. Progress comes
 * back as posted QProcEvent events, which event() shows, and buttons() switches the controls
 * through a queued call. m_stop, m_rowCount and m_worker are shared by both threads. stop and the
 * destructor set m_stop and wait on m_worker before closing the reader.
 */
#include "cashdrive/qimportclient.h"
#include "ui_qimportclient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHash>
#include <QSet>
#include <QRegExpValidator>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>
#include <QtConcurrent>

#include "cashdrive/qdbf.h"
#include "cashdrive/qprocevent.h"
#include "dbcharset.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "setting/setting.h"

namespace {

// Added in openConnection and removed after each run. ImportClient and SetSumClnt both use this
// name, so they must not overlap; start and SetSumClnt check running() for that reason.
const char kConnection[] = "import_cln";
// Once per kBatch counted records, ImportClient flushes, posts progress and looks at m_stop.
// Records left out by the group filter are not counted.
const int kBatch = 1000;

// A card number is 1 to 10 digits that fit clients.id (INT UNSIGNED).
bool cardNumber(const QByteArray &text, quint32 *id)
{
    // Text that is empty or longer than 10 characters is refused before conversion. Ten digits can
    // still exceed 32 bits, which is checked below.
    if (text.isEmpty() || text.size() > 10)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    // After the digit check this conversion cannot fail, and 10 digits fit a qulonglong. For
    // example, "4294967296" passes the digit check but is refused by the next line.
    const qulonglong v = text.toULongLong();
    if (v > 4294967295ULL)
        return false;
    *id = quint32(v);
    return true;
}

// A field's value: its bytes before the first NUL. *hidden: bytes other
// than NUL and blank after it, data the value would silently leave out.
QByteArray beforeNul(const QByteArray &field, bool *hidden)
{
    // For example, "123" NUL NUL blank gives "123" with *hidden false, while "10001" NUL "12"
    // gives "10001" with *hidden true.
    const int nul = field.indexOf('\0');
    *hidden = false;
    // With no NUL the whole field is the value and nothing is hidden.
    if (nul < 0)
        return field;
    for (int i = nul + 1; i < field.size() && !*hidden; ++i)
        *hidden = field.at(i) != '\0' && field.at(i) != ' ';
    return field.left(nul);
}

// The field as the user may read it, NUL bytes shown as U+FFFD.
QString shown(const QByteArray &field)
{
    // Every byte: the QByteArray overload would stop at the first NUL.
    QString text = QString::fromLatin1(field.constData(), qMin(field.size(), 40));
    // Showing NULs as U+FFFD makes the data after them visible in the warning. At most 40 bytes
    // are shown.
    text.replace(QChar(0), QChar(QChar::ReplacementCharacter));
    return text;
}

} // namespace

QImportClient::QImportClient(setting *set, QObject *receiver, QWidget *parent, const QLoadedUser *user)
    : QWidget(parent), ui(new Ui::QImportClient), m_set(set), m_receiver(receiver), m_user(user)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QImportClient");
    ui->setupUi(this);
    m_dbf = new QDbf(this);
    // Limits the group filter to at most five digits. ImportClient compares it with the first five
    // characters of each card.
    ui->le_param->setValidator(new QRegExpValidator(QRegExp(QStringLiteral("[0-9]{0,5}")), ui->le_param));
    // Stays disabled until buttons(false) runs from the worker.
    ui->stop->setEnabled(false);
    connect(ui->openfile, &QPushButton::clicked, this, &QImportClient::OpenFile);
    connect(ui->start, &QPushButton::clicked, this, &QImportClient::start);
    connect(ui->stop, &QPushButton::clicked, this, &QImportClient::stop);
    connect(ui->setsumm, &QPushButton::clicked, this, &QImportClient::setsumm);
}

QImportClient::~QImportClient()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor ~QImportClient");
    // A run must not outlive the tab whose reader it reads.
    m_stop = true;
    // Waits for the worker to return, so it no longer reads m_dbf or posts to this widget by the
    // time they are deleted below.
    m_worker.waitForFinished();
    m_dbf->Close();
    delete m_dbf;
    delete ui;
}

void QImportClient::post(int level, const QString &text)
{
    QMessEvent::post(m_receiver, ZUV_PLACE, text, QMessEvent::ecritical(level));
}

bool QImportClient::allowed() const
{
    // Only PL_FULL passes. A null user is refused.
    if (m_user && m_user->permis[PERM_IMPORT_CLIENTS] == PL_FULL)
        return true;
    QMessEvent::post(m_receiver, ZUV_PLACE, tr("У доступі відмовлено!"), QMessEvent::MSG_WARNING);
    return false;
}

void QImportClient::buttons(bool idle)
{
    // The worker never touches widgets: this runs on the GUI thread.
    QMetaObject::invokeMethod(
        this,
        [this, idle] {
            ui->start->setEnabled(idle);
            ui->openfile->setEnabled(idle);
            ui->stop->setEnabled(!idle);
        },
        Qt::QueuedConnection);
}

void QImportClient::OpenFile()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QImportClient::OpenFile()");
    // Browsing starts at the file system root.
    const QString path = QFileDialog::getOpenFileName(this, tr("Open DBF file"), "/", "DBF (*.dbf)");
    if (!path.isEmpty())
        ui->le_path->setText(path);
}

void QImportClient::start()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QImportClient::start()");
    // A second start leaves the running import alone.
    if (running()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Процес імпорту вже запущений."));
        return;
    }
    if (ui->le_path->text().isEmpty()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Файл не вибрано. Виберіть файл для імпорту."));
        return;
    }
    // Closes first so that Open reads the file as it is now.
    m_dbf->Close();
    // Every refusal says what is wrong with the file.
    QString reason;
    // A nonzero result is one of the QDbf error codes, and reason() then holds the text for the
    // user.
    if (m_dbf->Open(ui->le_path->text()) != 0)
        reason = m_dbf->reason();
    else if (m_dbf->GetModel()->columnCount() != 6)
        reason = tr("Полів у файлі: %1, потрібно 5 (картка в другому, знижка в п'ятому).")
                     .arg(m_dbf->GetModel()->columnCount() - 1);
    if (!reason.isEmpty()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Вибраний файл має неправильну структуру!") + " " + reason);
        m_dbf->Close();
        return;
    }
    // Cleared before the worker starts, so that a stop left over from an earlier run does not end
    // this one at its first batch.
    m_stop = false;
    // Set here so that progress events arriving before the worker sets it again already have a
    // total.
    m_rowCount = m_dbf->GetModel()->rowCount();
    // The filter is read on the GUI thread and copied into the lambda, so the worker never reads
    // the widget.
    const QString group = ui->le_param->text();
    // m_worker is what running(), stop and the destructor wait on.
    m_worker = QtConcurrent::run([this, group] { ImportClient(group); });
}

void QImportClient::stop()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QImportClient::stop()");
    // The worker looks at m_stop only at batch boundaries, so this wait can last up to one batch.
    // Close runs after the wait, once nothing reads the file.
    m_stop = true;
    m_worker.waitForFinished();
    m_dbf->Close();
}

bool QImportClient::openConnection(QSqlDatabase &db)
{
    // With no settings, the QMYSQL driver is used with no connection parameters.
    db = QSqlDatabase::addDatabase(m_set ? m_set->dbDriver : QStringLiteral("QMYSQL"), kConnection);
    if (m_set) {
        db.setDatabaseName(m_set->dbName);
        db.setHostName(m_set->dbIp);
        db.setPort(m_set->dbPort);
        db.setUserName(m_set->dbLogin);
        db.setPassword(m_set->dbPwd);
        if (m_set->dbDriver == QLatin1String("QMYSQL"))
            db.setConnectOptions(m_set->dbOptions(false));
    }
    QString error;
    if (DbCharset::open(db, &error))
        return true;
    // The error text that DbCharset::open filled in goes to the receiver.
    post(QMessEvent::MSG_CRITICAL, tr("Помилка з'єднання з БД. ") + "\n" + error);
    return false;
}

void QImportClient::ImportClient(const QString &group)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QImportClient::ImportClient()");
    // A refusal returns before any connection is added or any button is changed.
    if (!allowed())
        return;
    {
        QSqlDatabase db;
        if (openConnection(db)) {
            QElapsedTimer timer;
            timer.start();
            // The controls stay locked until buttons(true) at the end.
            buttons(false);
            const int rows = m_dbf->GetModel()->rowCount();
            m_rowCount = rows;
            const QByteArray filter = group.toLatin1();
            // Cards of groups or levels the chain does not have are left out
            // here and counted, not sent for the server to drop one by one.
            QSet<quint32> groups, levels;
            QSqlQuery known(db);
            // If a query fails, its error is posted and its set stays empty. Every card is then
            // counted as having an unknown group or level.
            for (auto [sql, set] : {std::pair<const char *, QSet<quint32> *>{"SELECT id FROM group_shop", &groups},
                                    {"SELECT id FROM procent", &levels}}) {
                if (!known.exec(QString::fromLatin1(sql)))
                    post(QMessEvent::MSG_CRITICAL, SqlRun::errorText(QString::fromLatin1(sql), known.lastError()));
                while (known.next())
                    set->insert(known.value(0).toUInt());
            }
            QVector<Card> batch;
            batch.reserve(kBatch);
            QSet<quint32> seen; // cards of this run, to tell repeats in the file from refusals
            int counted = 0, skipped = 0, unknownGroup = 0, unknownLevel = 0, repeated = 0, reached = rows;
            for (int r = 0; r < rows; ++r) {
                // Column 0 is the deletion flag, so columns 2 and 5 are the second and fifth
                // fields.
                const QByteArray cardField = m_dbf->dataArray(r, 2), levelField = m_dbf->dataArray(r, 5);
                bool cardHidden = false, levelHidden = false;
                const QByteArray card = beforeNul(cardField, &cardHidden).trimmed();
                const QByteArray level = beforeNul(levelField, &levelHidden);
                // A record outside the chosen group is not counted, so it does not advance the
                // batch, progress or stop check.
                if (!filter.isEmpty() && card.left(5) != filter)
                    continue;
                Card c;
                // Only the first 20 skipped records are described in detail. All of them are
                // counted.
                if (cardHidden || levelHidden) {
                    // "10001", NULs, "12" is no card 10001: refused, never cut.
                    if (++skipped <= 20)
                        post(QMessEvent::MSG_WARNING,
                             tr("Запис %1 пропущено: після NUL у полі %2 є ще дані: %3")
                                 .arg(r + 1)
                                 .arg(cardHidden ? tr("картки") : tr("знижки"))
                                 .arg(shown(cardHidden ? cardField : levelField)));
                } else if (cardNumber(card, &c.id)) {
                    bool ok = false;
                    // A level that is not a number or is negative becomes 0. For example, " 7 "
                    // gives 7 and "abc" gives 0. Level 0 must then be a procent id, or the card
                    // counts as an unknown level.
                    c.level = level.trimmed().toInt(&ok, 10);
                    if (!ok || c.level < 0)
                        c.level = 0;
                    // The group is the card's first five digits. For example, card "1000123" gives
                    // group 10001, and a short card "123" gives group 123.
                    c.group = card.left(5).toUInt();
                    if (!groups.contains(c.group))
                        ++unknownGroup;
                    else if (!levels.contains(quint32(c.level)))
                        ++unknownLevel;
                    else {
                        // A repeat is still added to the batch. flush merges repeats within a
                        // batch, and across batches a stored card's level can only go up.
                        if (seen.contains(c.id))
                            ++repeated;
                        else
                            seen.insert(c.id);
                        batch << c;
                    }
                } else if (++skipped <= 20) {
                    post(QMessEvent::MSG_WARNING, tr("Запис %1 пропущено: номер картки не є числом: %2")
                                                      .arg(r + 1).arg(QString::fromLatin1(card.left(40))));
                }
                // The progress value is the 0-based record index r. reached = r + 1 is the number
                // of records read when the run stops.
                if (++counted % kBatch == 0) {
                    flush(db, batch);
                    batch.clear();
                    QCoreApplication::postEvent(this, new QProcEvent(QProcEvent::EVT_IMPORT_PROGRESS, QString(), r, 0));
                    if (m_stop) {
                        reached = r + 1;
                        break;
                    }
                }
            }
            // Writes the remainder. After a stop the batch was just cleared, so this call returns
            // at once.
            flush(db, batch);
            // The final event carries reached, which equals rows unless the run stopped, and the
            // elapsed milliseconds.
            QCoreApplication::postEvent(
                this, new QProcEvent(QProcEvent::EVT_IMPORT_PROGRESS, QString(), reached, int(timer.elapsed())));
            if (reached < rows)
                post(QMessEvent::MSG_INFO, tr("Імпорт зупинено на записі %1 з %2.").arg(reached).arg(rows));
            if (skipped)
                post(QMessEvent::MSG_WARNING, tr("Пропущено карток: %1").arg(skipped));
            if (unknownGroup)
                post(QMessEvent::MSG_WARNING, tr("Пропущено карток з невідомою групою: %1").arg(unknownGroup));
            if (unknownLevel)
                post(QMessEvent::MSG_WARNING, tr("Пропущено карток з невідомою знижкою: %1").arg(unknownLevel));
            if (repeated)
                post(QMessEvent::MSG_WARNING, tr("Повторів карток у файлі: %1").arg(repeated));
            db.close();
        }
    }
    // Runs after db has gone out of scope. It is skipped when allowed() refused, since no
    // connection was added then.
    QSqlDatabase::removeDatabase(kConnection);
    // The next start opens the file then chosen.
    m_dbf->Close();
    // Posted after the reader is closed, so start is enabled only once the worker no longer
    // touches m_dbf.
    buttons(true);
}

// One SELECT on the batch's ids finds the stored cards and their levels. Then one multi-row INSERT
// IGNORE adds new cards, and one upsert raises stored levels. Returns false if any statement
// fails. A failed SELECT skips both writes.
bool QImportClient::flush(QSqlDatabase &db, const QVector<Card> &batch)
{
    // An empty batch sends no statements.
    if (batch.isEmpty())
        return true;
    QStringList ids;
    ids.reserve(batch.size());
    for (const Card &c : batch)
        ids << QString::number(c.id);
    // Numbers only, from the checked conversion above.
    const QString select = "SELECT id,id_procent FROM clients WHERE id IN (" + ids.join(',') + ")";
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(select)) {
        post(QMessEvent::MSG_CRITICAL, SqlRun::errorText(select, q.lastError()));
        post(QMessEvent::MSG_WARNING, tr("Пакет з %1 карток не записано.").arg(batch.size()));
        return false;
    }
    // Maps each stored card id to its level.
    QHash<quint32, int> stored;
    stored.reserve(batch.size());
    while (q.next())
        stored.insert(q.value(0).toUInt(), q.value(1).toInt());

    auto row = [](const Card &c) {
        return "(" + QString::number(c.id) + "," + QString::number(c.level) + "," + QString::number(c.group) + "),";
    };
    QString inserts, raises;
    // A new card repeated in the batch is sent once, with the highest level
    // the file gives it, so that a row the server leaves out is one it refused.
    QVector<Card> fresh;
    QHash<quint32, int> freshAt;
    int raised = 0;
    for (const Card &c : batch) {
        auto it = stored.find(c.id);
        if (it == stored.end()) {
            const auto at = freshAt.constFind(c.id);
            if (at == freshAt.constEnd()) {
                freshAt.insert(c.id, fresh.size());
                fresh << c;
            } else {
                // For example, a new card given levels 3 and then 5 in the batch is sent once,
                // with level 5.
                fresh[*at].level = qMax(fresh[*at].level, c.level);
            }
        } else if (c.level > it.value()) {
            it.value() = c.level;
            raises += row(c);
            ++raised;
        }
    }
    for (const Card &c : qAsConst(fresh))
        inserts += row(c);
    const int sent = fresh.size();
    bool ok = true;
    if (sent) {
        // Removes the trailing comma that row() leaves after the last tuple.
        inserts.chop(1);
        // Numbers only, from the checked conversion of the file's rows.
        const QString sql = "INSERT IGNORE INTO clients(id,id_procent,group_shop) VALUES" + inserts;
        if (!q.exec(sql)) {
            post(QMessEvent::MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
            ok = false;
        } else if (q.numRowsAffected() < sent) {
            // Cards stored meanwhile, levels or groups the server refused.
            post(QMessEvent::MSG_WARNING,
                 tr("Сервер не записав %1 з %2 нових карток пакета.").arg(sent - q.numRowsAffected()).arg(sent));
        }
    }
    if (raised) {
        raises.chop(1);
        // A level is only ever raised; a row the server refuses stays as it was.
        // Numbers only, as in the new cards' statement above.
        const QString sql = "INSERT IGNORE INTO clients(id,id_procent,group_shop) VALUES" + raises
                            + " ON DUPLICATE KEY UPDATE id_procent=GREATEST(id_procent,VALUES(id_procent))";
        if (!q.exec(sql)) {
            post(QMessEvent::MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
            ok = false;
        } else if (q.numRowsAffected() < 2 * raised) {
            post(QMessEvent::MSG_WARNING, tr("Сервер не змінив знижку %1 з %2 карток пакета.")
                                              .arg(raised - q.numRowsAffected() / 2).arg(raised));
        }
    }
    return ok;
}

bool QImportClient::event(QEvent *e)
{
    if (int(e->type()) == QProcEvent::EVT_IMPORT_PROGRESS) {
        auto *p = static_cast<QProcEvent *>(e);
        const int rows = m_rowCount;
        if (rows > 0) {
            // For example, a value of 999 out of 4000 rows gives 24. A percentage outside the
            // bar's range leaves the bar as it is.
            const int percent = int(double(p->value) / rows * 100);
            if (percent >= ui->progressBar->minimum() && percent <= ui->progressBar->maximum())
                ui->progressBar->setValue(percent);
        }
        // For example, an elapsed time of 125000 shows as "125000мс. 125с. 2.08333хв.", since the
        // seconds use integer division before dividing by 60.0.
        ui->tl_process->setText(QString::number(p->value) + "/" + QString::number(rows) + " " + tr("Час виконання:")
                                + " " + QString::number(p->elapsed) + tr("мс.") + " "
                                + QString::number(p->elapsed / 1000) + tr("с.") + " "
                                + QString::number(p->elapsed / 1000 / 60.0, 'g', 6) + tr("хв."));
    }
    // Every event, including the progress event, is still passed on to QWidget.
    return QWidget::event(e);
}

void QImportClient::setsumm()
{
    SetSumClnt();
}

// Runs on the calling thread. It refuses if any client already has a nonzero summ, or if a
// client's id_procent has no procent row. Otherwise, for each procent row, it sets summ for that
// level's clients when auto is nonzero, or marks them fiksed=1 when it is not. It stops at the
// first update that fails.
bool QImportClient::SetSumClnt()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QImportClient::SetSumClnt()");
    if (!allowed())
        return false;
    // One connection, one user of it at a time.
    if (running()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Процес імпорту вже запущений."));
        return false;
    }
    bool ok = false;
    {
        QSqlDatabase db;
        if (openConnection(db)) {
            // The lambda lets each check return early while db.close and removeDatabase still run
            // after it.
            ok = [&] {
                QSqlQuery q(db);
                const QString nonZero = QStringLiteral("SELECT id FROM clients WHERE summ>0 LIMIT 1");
                if (!q.exec(nonZero)) {
                    post(QMessEvent::MSG_CRITICAL, SqlRun::errorText(nonZero, q.lastError()));
                    return false;
                }
                if (q.next()) {
                    ZUV_POST(m_receiver, MSG_WARNING, tr("В таблиці вже є не нульові суми!"));
                    return false;
                }
                const QString missing = QStringLiteral("SELECT procent.id FROM clients LEFT JOIN procent ON "
                                                       "clients.id_procent=procent.id WHERE procent.id IS NULL");
                if (!q.exec(missing)) {
                    post(QMessEvent::MSG_CRITICAL, SqlRun::errorText(missing, q.lastError()));
                    return false;
                }
                if (q.next()) {
                    ZUV_POST(m_receiver, MSG_WARNING,
                             tr("Таблиця транзакцій містить не всі знижки які присутні в таблиці клієнтів!"));
                    return false;
                }
                const QString levels = QStringLiteral("SELECT id,sum,auto FROM procent");
                if (!q.exec(levels)) {
                    post(QMessEvent::MSG_CRITICAL, SqlRun::errorText(levels, q.lastError()));
                    return false;
                }
                QList<QVariantList> rows;
                while (q.next())
                    rows << QVariantList{q.value(0), q.value(1), q.value(2).toInt() != 0};
                // Progress is measured against the number of levels, so event() shows levels done
                // out of levels.
                m_rowCount = rows.size();
                int done = 0;
                QSqlQuery w(db);
                for (const QVariantList &l : rows) {
                    const bool automatic = l.at(2).toBool();
                    const SqlStatement sql =
                        automatic ? SqlStatement{QStringLiteral("UPDATE clients SET summ=? WHERE id_procent=?"),
                                                 {l.at(1), l.at(0)}}
                                  : SqlStatement{QStringLiteral("UPDATE clients SET fiksed=1 WHERE id_procent=?"),
                                                 {l.at(0)}};
                    if (!SqlRun::exec(w, sql)) {
                        post(QMessEvent::MSG_CRITICAL, SqlRun::errorText(sql.text, w.lastError()));
                        return false;
                    }
                    QCoreApplication::postEvent(this, new QProcEvent(QProcEvent::EVT_IMPORT_PROGRESS, QString(), ++done, 0));
                }
                return true;
            }();
            db.close();
        }
    }
    // Runs after db has gone out of scope, as in ImportClient.
    QSqlDatabase::removeDatabase(kConnection);
    return ok;
}
