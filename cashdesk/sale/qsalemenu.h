#pragma once
// The sale window's menu, offered while no receipt is open: the goods of the
// day, or leaving the sale window.
#include "qtilldialog.h"

class QLogger;
class QSqlDatabase;
class qsetting;

namespace Ui {
class QSaleMenu;
}

class QSaleMenu : public QTillDialog
{
    Q_OBJECT
public:
    QSaleMenu(QLogger *log, QSqlDatabase &db, qsetting *settings, const unsigned int &dayCycle,
              QWidget *parent = nullptr);
    ~QSaleMenu() override;

    // 1: leave the sale window; 0 otherwise.
    int exec() override;

signals:
    void goodid(uint id);

public slots:
    void goods_day();
    void exit();

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    Ui::QSaleMenu *ui;
    QLogger *m_log;
    QSqlDatabase &m_db;
    qsetting *m_set;
    const unsigned int &m_dayCycle;
};
