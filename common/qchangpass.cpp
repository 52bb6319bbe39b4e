/*
 * Changes the logged-in user's own password in users.pass, after checks that run in this order:
 * the own-password permission, that the two new fields agree, that the current password matches
 * the user's row, and that no other row matches the new one. Each check reuses one query on the db
 * connection. The write then goes through QDbTransaction::writeRow as one marked transaction, and
 * its settled outcome decides the message. A refusal of permission and a success are posted to
 * receiver; every other outcome is shown in a box on this dialog.
 */
#include "qchangpass.h"
#include "ui_qchangpass.h"

#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "permissions.h"
#include "qloadeduser.h"
#include "qdbtransaction.h"
#include "qmessevent.h"
#include "qsqlrun.h"

QChangPass::QChangPass(const QLoadedUser *loggedIn, QSqlDatabase *database, QObject *messages, QWidget *parent)
    : QDialog(parent), ui(new Ui::QChangPass), db(database), user(loggedIn), receiver(messages),
      userId(QString::number(loggedIn ? loggedIn->idUser : 0))
{
    ui->setupUi(this);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(ui->pb_change, &QPushButton::clicked, this, &QChangPass::chang);
}

QChangPass::~QChangPass()
{
    delete ui;
}

void QChangPass::chang()
{
    // A null user (its stored id is then "0") is refused here, before any query runs.
    if (!user || user->permis[PERM_CHANGE_OWN_PASS] != PL_FULL) {
        ZUV_POST(receiver, MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    const QString current = ui->le_curent_pas->text();
    const QString fresh = ui->le_new_pas->text();
    if (fresh != ui->le_new_pasconf->text()) {
        QMessageBox::warning(this, tr("Попередження"), tr("Нові паролі не співпадають!"), QMessageBox::Ok);
        return;
    }
    // An unchanged password ends the slot silently: nothing is written or told.
    if (current == fresh)
        return;

    // The current password is checked as the login checks it.
    QSqlQuery q(SqlRun::connectionOf(db));
    // A failed statement: the box shows the failure in words.
    auto failed = [&](const QString &statement) {
        QMessageBox::critical(this, tr("Помилка запиту"),
                              SqlRun::errorText(SqlRun::Form::TitledBox, statement, q.lastError()), QMessageBox::Ok);
    };
    const QString own = "SELECT COUNT(*) FROM users WHERE id=? AND " + QLoadedUser::passwordCondition();
    // withPassword appends the hash and then the typed text after the id. A row stored either as
    // an MD5 hex or as plain non-hex text can therefore match.
    if (!SqlRun::exec(q, QLoadedUser::withPassword(own, {userId}, current))) {
        failed(own);
        return;
    }
    if (!q.next() || q.value(0).toLongLong() == 0) {
        QMessageBox::warning(this, tr("Попередження"), tr("Поточний пароль не вірний!"), QMessageBox::Ok);
        return;
    }

    // A password identifies a cashier: no other user may hold it in either form.
    const QString others = "SELECT COUNT(*) FROM users WHERE id<>? AND " + QLoadedUser::passwordCondition();
    // The same two-form condition over every other id, so a new password clashes whether the other
    // user's row holds it hashed or in plain text.
    if (!SqlRun::exec(q, QLoadedUser::withPassword(others, {userId}, fresh))) {
        failed(others);
        return;
    }
    if (q.next() && q.value(0).toLongLong() != 0) {
        QMessageBox::warning(this, tr("Попередження"),
                             SqlRun::clashWords(QStringLiteral("users"), QStringLiteral("pass")), QMessageBox::Ok);
        return;
    }

    // The failure that ended the write, told once it is settled.
    QString told;
    QString taken;
    // The transaction may call report more than once, for example for a failed statement and then
    // a failed ROLLBACK. Only the first call is kept. taken stays empty unless clashWords gives
    // words for that error, and that choice decides which box is shown below.
    const auto report = [&](const QString &statement, const QSqlQuery &failedOn) {
        if (!told.isEmpty())
            return;
        // logged, as any failure; a password taken meanwhile is told in the
        // key's words, never the server's
        told = SqlRun::errorText(SqlRun::Form::TitledBox, statement, failedOn.lastError());
        taken = SqlRun::clashWords(failedOn.lastError(), statement);
    };
    SqlStatement write{QStringLiteral("UPDATE users SET pass=:pass WHERE id=:id"), {}};
    // The stored value is the MD5 hex of the new password, so this user's row no longer relies on
    // the plain-text branch of passwordCondition.
    write.bind(QLoadedUser::passwordHash(fresh), true);
    write.bind(userId, false);
    switch (QDbTransaction::writeRow(SqlRun::connectionOf(db), report, write)) {
    case QDbTransaction::Settled::Committed:
        ZUV_POST(receiver, MSG_INFO, tr("Пароль змінено."));
        accept();
        return;
    // Unknown means the COMMIT's answer was lost and the mark could not be read. writeRow is given
    // no list here, so nothing later claims this write.
    case QDbTransaction::Settled::Unknown:
        // No list shows it: the login is where it shows.
        QMessageBox::critical(this, tr("Помилка запиту"),
                              tr("Сервер не підтвердив зміну пароля, а перевірити її на сервері не вдалося: новий "
                                 "пароль, можливо, уже діє. Коли сервер відповідатиме, спробуйте увійти з новим "
                                 "паролем; якщо не вийде, діє старий."),
                              QMessageBox::Ok);
        return;
    // Absent means nothing was written; control falls through to tell the failure that report
    // recorded.
    case QDbTransaction::Settled::Absent:
        break;
    }
    // A clash is told in the key's words as a warning; any other failure is told with the server's
    // error.
    if (!taken.isEmpty())
        QMessageBox::warning(this, tr("Попередження"), taken, QMessageBox::Ok);
    else
        QMessageBox::critical(this, tr("Помилка запиту"), told, QMessageBox::Ok);
}
