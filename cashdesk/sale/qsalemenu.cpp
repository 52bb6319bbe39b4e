/*
 * Runs the sale window's popup menu. Key 1 or the goods-of-day button opens a goods search and
 * emits the chosen id through goodid; key 8 or the exit button closes with 1; Backspace or cancel
 * closes with 0. Every result goes through finish, which lets the popup's close guard allow the
 * close.
 */
#include "qsalemenu.h"
#include "ui_qsalemenu.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "base/qseerchgoods.h"

// The day cycle is held by reference, so a search always uses the value current at that moment.
QSaleMenu::QSaleMenu(QLogger *log, QSqlDatabase &db, qsetting *settings, const unsigned int &dayCycle,
                     QWidget *parent)
    : QTillDialog(parent), ui(new Ui::QSaleMenu), m_log(log), m_db(db), m_set(settings), m_dayCycle(dayCycle)
{
    ui->setupUi(this);
    connect(ui->pb_good_day, &QPushButton::clicked, this, &QSaleMenu::goods_day);
    connect(ui->pb_exit, &QPushButton::clicked, this, &QSaleMenu::exit);
    connect(ui->pb_cancel, &QPushButton::clicked, this, [this] { finish(0); });
}

QSaleMenu::~QSaleMenu()
{
    delete ui;
}

int QSaleMenu::exec()
{
    return runPopup(ui->pb_cancel, Qt::Popup);
}

void QSaleMenu::goods_day()
{
    QSeerchGoods search(m_log, QString(), m_db, m_dayCycle, this);
    emit goodid(uint(search.exec()));
    finish(0);
}

void QSaleMenu::exit()
{
    finish(1);
}

bool QSaleMenu::event(QEvent *e)
{
    return QDialog::event(e);
}

void QSaleMenu::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_8:
        exit();
        break;
    case Qt::Key_Backspace:
        finish(0);
        break;
    case Qt::Key_1:
        goods_day();
        break;
    default:
        break;
    }
    e->ignore();
}
