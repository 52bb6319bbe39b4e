#include "qchangpass.h"
#include "ui_qchangpass.h"

#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include "qloadeduser.h"

namespace {

// MariaDB/MySQL "Duplicate entry": the unique key on users.pass.
constexpr int duplicateKeyError = 1062;

QSqlDatabase handle(QSqlDatabase *db)
{
    return db ? *db : QSqlDatabase();
}

} // namespace

QChangPass::QChangPass(unsigned id, QSqlDatabase *database, QWidget *parent)
    : QDialog(parent), ui(new Ui::QChangPass), db(database), userId(QString::number(id))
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
    const QString current = ui->le_curent_pas->text();
    const QString fresh = ui->le_new_pas->text();
    if (fresh != ui->le_new_pasconf->text()) {
        QMessageBox::warning(this, tr("Попередження"), tr("Нові паролі не співпадають!"), QMessageBox::Ok);
        return;
    }
    if (current == fresh)
        return;

    // The current password is checked as the login checks it.
    QSqlQuery q(handle(db));
    q.prepare("SELECT COUNT(*) FROM users WHERE id=? AND " + QLoadedUser::passwordCondition());
    q.addBindValue(userId);
    for (const QVariant &v : QLoadedUser::passwordValues(current))
        q.addBindValue(v);
    if (!q.exec()) {
        QMessageBox::critical(this, tr("Помилка запиту"), q.lastError().text(), QMessageBox::Ok);
        return;
    }
    if (!q.next() || q.value(0).toLongLong() == 0) {
        QMessageBox::warning(this, tr("Попередження"), tr("Поточний пароль не вірний!"), QMessageBox::Ok);
        return;
    }

    // A password identifies a cashier: no other user may hold it in either form.
    const QString freshMd5 = QLoadedUser::passwordHash(fresh);
    q.prepare("SELECT COUNT(*) FROM users WHERE id<>? AND " + QLoadedUser::passwordCondition());
    q.addBindValue(userId);
    for (const QVariant &v : QLoadedUser::passwordValues(fresh))
        q.addBindValue(v);
    if (!q.exec()) {
        QMessageBox::critical(this, tr("Помилка запиту"), q.lastError().text(), QMessageBox::Ok);
        return;
    }
    bool taken = q.next() && q.value(0).toLongLong() != 0;
    if (!taken) {
        q.prepare("UPDATE users SET pass=:pass WHERE id=:id");
        q.bindValue(":pass", freshMd5);
        q.bindValue(":id", userId);
        if (q.exec()) {
            accept();
            return;
        }
        // The server's text of a duplicate would quote the stored form.
        taken = q.lastError().nativeErrorCode() == QString::number(duplicateKeyError);
        if (!taken) {
            QMessageBox::critical(this, tr("Помилка запиту"), q.lastError().text(), QMessageBox::Ok);
            return;
        }
    }
    QMessageBox::warning(this, tr("Попередження"), tr("Цей пароль не можна використати. Оберіть інший!"),
                         QMessageBox::Ok);
}
