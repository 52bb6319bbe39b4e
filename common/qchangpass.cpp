#include "qchangpass.h"
#include "ui_qchangpass.h"

#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "permissions.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qsqlrun.h"

namespace {

// MariaDB/MySQL "Duplicate entry": the unique key on users.pass.
constexpr int duplicateKeyError = 1062;

} // namespace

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
    if (!SqlRun::exec(q, own, QVariantList{userId} + QLoadedUser::passwordValues(current))) {
        failed(own);
        return;
    }
    if (!q.next() || q.value(0).toLongLong() == 0) {
        QMessageBox::warning(this, tr("Попередження"), tr("Поточний пароль не вірний!"), QMessageBox::Ok);
        return;
    }

    // A password identifies a cashier: no other user may hold it in either form.
    const QString freshMd5 = QLoadedUser::passwordHash(fresh);
    const QString others = "SELECT COUNT(*) FROM users WHERE id<>? AND " + QLoadedUser::passwordCondition();
    if (!SqlRun::exec(q, others, QVariantList{userId} + QLoadedUser::passwordValues(fresh))) {
        failed(others);
        return;
    }
    bool taken = q.next() && q.value(0).toLongLong() != 0;
    if (!taken) {
        const QString write = QStringLiteral("UPDATE users SET pass=:pass WHERE id=:id");
        if (SqlRun::exec(q, write, {freshMd5, userId})) {
            ZUV_POST(receiver, MSG_INFO, tr("Пароль змінено."));
            accept();
            return;
        }
        // The server's text of a duplicate would quote the stored form.
        taken = q.lastError().nativeErrorCode() == QString::number(duplicateKeyError);
        if (!taken) {
            failed(write);
            return;
        }
    }
    QMessageBox::warning(this, tr("Попередження"), tr("Цей пароль не можна використати. Оберіть інший!"),
                         QMessageBox::Ok);
}
