#pragma once
// The logged-in user changes their own password in users.pass.
#include <QDialog>
#include <QString>

class QLoadedUser;
class QSqlDatabase;

namespace Ui {
class QChangPass;
}

class QChangPass : public QDialog
{
    Q_OBJECT
public:
    // user: whose password changes; only the full own-password permission
    // writes, a refusal goes to receiver.
    QChangPass(const QLoadedUser *user, QSqlDatabase *db, QObject *receiver, QWidget *parent = nullptr);
    ~QChangPass() override;

public slots:
    void chang();

private:
    Ui::QChangPass *ui;
    QSqlDatabase *db;
    const QLoadedUser *user;
    QObject *receiver;
    QString userId;
};
