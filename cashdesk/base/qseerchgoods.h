#pragma once
// The till's goods look-up: part of an id, name or barcode typed on the
// keyboard, the matches with their price of the day, one picked with Enter.
#include <QSqlDatabase>

#include "sale/qtilldialog.h"

class QLogger;
class QStandardItemModel;

namespace Ui {
class QSeerchGoods;
}

class QSeerchGoods : public QTillDialog
{
    Q_OBJECT
public:
    // db and priority are the caller's and must outlive the dialog; the
    // priority is read again at every search.
    QSeerchGoods(QLogger *log, QString text, const QSqlDatabase &db, const unsigned int &priority,
                 QWidget *parent = nullptr);
    ~QSeerchGoods() override;

    // The chosen goods id, or 0.
    int exec() override;

    // Rows listed at most: the cashier moves one row per key press, and the
    // look-up has to keep up with typing on a full catalogue.
    static constexpr int kMaxRows = 200;

    QStandardItemModel *model() const { return m_model; }

public slots:
    void change(QString str);
    void exit();

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void retval();
    void nextSelect();

    Ui::QSeerchGoods *ui;
    QLogger *m_log;
    const QSqlDatabase &m_db;
    const unsigned int &m_priority;
    QStandardItemModel *m_model;
};
