// Client-card look-up of the sale window: the global database for live
// balances, the till's copy only when the global one cannot be reached.
#include "qsale.h"
#include "ui_qsale.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSqlError>

#include "base/qsyncbase.h"
#include "qactions.h"
#include "qclnevent.h"
#include "qsqlrun.h"

namespace {
// Eight columns in the positions getclient reads: 0 discount, 1 bonus sum, 2 bonus flag, 3 name, 4
// birthday, 5 info, 6 card block, 7 discount block. The LEFT JOIN keeps a client whose percentage
// row is missing, with a NULL discount and discount block.
const char kGlobalClient[] =
    "SELECT procent.discount,clients.bonus_summ,clients.bonus_discount,clients.name,clients.birthday,"
    "clients.info,clients.block,procent.block FROM clients LEFT JOIN procent ON clients.id_procent=procent.id "
    "WHERE clients.id=?";
// The same eight positions on the till's tables, with NULL for name and info, so a card found here
// shows no name.
const char kLocalClient[] =
    "SELECT fprocent.discount,fclients.bonus_summ,fclients.bonus_discount,NULL,fclients.birthday,NULL,"
    "fclients.block,fprocent.block FROM fclients LEFT JOIN fprocent ON fclients.id_procent=fprocent.id "
    "WHERE fclients.id=?";
// The percentage field shows at most 99.99 %, and that is what is applied.
const int kMaxPercent = 9999;
} // namespace

void qsale::addCln(QString card, QWidget *receiver)
{
    Q_UNUSED(receiver);
    // Set once the till's connection "clnl" has been tried, so that it is removed only in that
    // case.
    bool localRan = false;
    {
        // The sale waits on this: the global server gets the till's short
        // bound, and one that does not answer within it counts as away.
        QSqlDatabase global;
        bool answered = false;
        if (QSyncBase::connectGlobalBounded(m_log, global, QStringLiteral("cln"), m_set, this)) {
            bool isGlobal = true;
            // False only when the global statement itself fails. A card that is unknown or blocked
            // still counts as an answer, so the till's copy is not asked.
            answered = getclient(global, card, isGlobal);
            global.close();
        }
        if (!answered) {
            localRan = true;
            QSqlDatabase local;
            if (QSyncBase::connectLocalBD(m_log, local, QStringLiteral("clnl"), m_set, this)) {
                bool isGlobal = false;
                getclient(local, card, isGlobal);
                local.close();
            }
        }
    }
    // Removed only after the inner scope has destroyed every handle on these connections, because
    // Qt warns when a connection still in use is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("cln"));
    if (localRan)
        QSqlDatabase::removeDatabase(QStringLiteral("clnl"));
}

// Turns one look-up into a QClnEvent posted to this window, where event() applies it. Every
// outcome posts one except a failed global statement, which posts nothing and returns false.
bool qsale::getclient(QSqlDatabase &db, QString card, bool &global)
{
    auto *ev = new QClnEvent;
    ev->codCln = card;
    {
        QSqlQuery q(db);
        // The card number is bound as typed (leading zeros kept).
        if (!SqlRun::exec(q, QLatin1String(global ? kGlobalClient : kLocalClient), {card})) {
            if (global) {
                // no answer in time (or none at all): the till's copy answers
                qWarning() << "client card from the global server:" << q.lastError().text();
                delete ev;
                return false;
            }
            ev->msgCln = SqlRun::errorText(SqlRun::Form::TitledBox, QLatin1String(kLocalClient), q.lastError());
            ev->nameCln = tr("Помилка запиту до таблиці клієнтів.");
        } else if (!q.next()) {
            ev->nameCln = tr("Картка клієнта не знайдена!");
        } else if (q.value(6).toBool()) {
            ev->msgCln = q.value(5).toString();
            ev->nameCln = tr("Картка клієнта заблокована!") + " " + q.value(5).toString();
        } else if (q.value(7).toBool()) {
            ev->nameCln = tr("Знижка заблокована!");
        } else {
            // Only a usable card clears errCln.
            ev->errCln = false;
            ev->msgCln = global ? QString() : tr("Дані взяті з локальної бази!");
            ev->procentCln = q.value(0).toInt();
            ev->bonusCln = q.value(1).toUInt();
            ev->isBonusCln = q.value(2).toBool();
            ev->nameCln = q.value(3).toString();
            ev->birthdayCln = q.value(4).toDate();
        }
    }
    // The queue takes ownership of the posted event, and it is handled later on the event loop,
    // after addCln has returned.
    QCoreApplication::postEvent(this, ev);
    return true;
}

bool qsale::event(QEvent *e)
{
    if (e->type() == QEvent::KeyboardLayoutChange) {
        qDebug() << "lang chang " << e;
        return QDialog::event(e);
    }
    if (e->type() != QEvent::Type(EVT_CLIENT_DATA))
        return QDialog::event(e);
    auto *c = static_cast<QClnEvent *>(e);
    if (c->errCln) {
        ui->sp_bonus_addmission->hide();
        ui->sp_bonus_available->hide();
        ui->sp_procent->hide();
    } else {
        ui->sp_procent->show();
    }
    ui->lb_message->setText(c->msgCln);
    ui->lb_clncod->setText(c->codCln);
    // The percent arrives in hundredths and is clamped to 0..9999: 1250 shows 12.50, while 12000
    // becomes 9999 and shows 99.99.
    m_cardPercent = qBound(0, c->procentCln, kMaxPercent);
    ui->sp_procent->setValue(double(m_cardPercent) / 100);
    clnBonus = c->bonusCln;
    ui->sp_bonus_available->setValue(double(clnBonus) / 100);
    ui->lb_clnname->setText(c->nameCln);
    // The bonus fields follow the card's bonus flag, even after the error branch has hidden them.
    ui->sp_bonus_addmission->setVisible(c->isBonusCln);
    ui->sp_bonus_available->setVisible(c->isBonusCln);
    e->ignore();
    // The card's percent and bonus flag reach the actions before every line (-1) is recalculated,
    // then the totals.
    m_actions->isBonusCard = c->isBonusCln;
    m_actions->clientPercent = m_cardPercent;
    m_actions->recalcModel(-1);
    calcsum();
    return true;
}
