#pragma once
// The cash desk's service window: X and Z reports, service cash-in and
// cash-out, shift opening, stock periods and goods admission, one column of
// large buttons driven by the keys 1-9 and Backspace. Which buttons show
// follows the cashier's permissions, which are enabled the state of the
// shift and of the shop's period cycle.
#include <QDialog>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

namespace Ui {
class QSlujbOp;
}
class QLoadedUser;
class QLogger;
class QPrint;
class QPushButton;
class QSelUser;
class qsetting;

class QSlujbOp : public QDialog
{
    Q_OBJECT
public:
    QSlujbOp(QLogger *log, qsetting *settings, QWidget *parent);
    ~QSlujbOp() override;

    // Opens the local connection under `connectionName`, identifies the
    // cashier of `login`, prepares the buttons and runs the window; 0 when
    // it refused to open.
    int exec(QString connectionName, QSelUser *login);
    void EnablePeriod();
    void EnableBooton(bool restore);

signals:
    // A stock period was opened or closed: the send loop has work.
    void send();

public slots:
    void XReport1();
    void ZReport1();
    void ArtReport();
    void InCash();
    void OutCash();
    void CheksViewer();
    void OpenZZvit();
    void ManFinance();
    void Admission();
    void OpenPeriod();
    void ClosePeriod();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    using QDialog::exec;
    QList<QPushButton *> buttons() const;
    void box(const QString &title, const QString &text, QWidget *parent = nullptr);
    void cash(bool in);
    // The period and admission dialogs, each on a connection of its own;
    // their results.
    int runOpenPeriod();
    int runClosePeriod();
    int runAdmission();
    void periodDone(int result, const QString &text);

    Ui::QSlujbOp *ui;
    QLogger *log;
    qsetting *settings;
    QSqlDatabase db;
    QPrint *print;
    QWidget *receiver;
    QLoadedUser *user;
    QMap<QString, bool> enableState;
};
