#pragma once
// A question with up to four answer buttons; quest() gives the index of the
// button pressed (0 also for Escape or a close by the window system).
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

class Ui_QMessDlg
{
public:
    QGridLayout *gridLayout;
    QSpacerItem *verticalSpacer;
    QLabel *label;
    QSpacerItem *verticalSpacer_2;
    QHBoxLayout *horizontalLayout;
    QPushButton *pb_2;
    QPushButton *pb_3;
    QHBoxLayout *horizontalLayout_2;
    QPushButton *pb_0;
    QPushButton *pb_1;

    void setupUi(QDialog *dlg);
};

class QMessDlg : public QDialog
{
    Q_OBJECT
public:
    QMessDlg(QString title, QString text, QString b0, QString b1, QString b2, QString b3, QWidget *parent);
    ~QMessDlg() override;

    static int quest(QWidget *parent, QString title, QString text, QString b0, QString b1, QString b2, QString b3);

protected:
    void closeEvent(QCloseEvent *) override {}

public slots:
    void pb0();
    void pb1();
    void pb2();
    void pb3();

private:
    void answer(int n);
    Ui_QMessDlg *ui;
};
