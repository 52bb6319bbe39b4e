#pragma once
// The logged-in user changes their own password in users.pass.
#include <QDialog>
#include <QString>

class QSqlDatabase;

namespace Ui {
class QChangPass;
}

class QChangPass : public QDialog
{
    Q_OBJECT
public:
    QChangPass(unsigned userId, QSqlDatabase *db, QWidget *parent = nullptr);
    ~QChangPass() override;

public slots:
    void chang();

private:
    Ui::QChangPass *ui;
    QSqlDatabase *db;
    QString userId;
};
