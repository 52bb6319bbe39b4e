#pragma once
// Modal yes/cancel question (or OK notice) answered from the keyboard:
// Return/Enter = yes, Backspace = cancel; other ways of closing are refused.
#include <QDialog>

class QHBoxLayout;
class QVBoxLayout;
class QPushButton;
class QLabel;

class QQestion : public QDialog
{
    Q_OBJECT
public:
    QQestion(QWidget *parent, bool information);
    ~QQestion() override;

    int exec(QString title, QString text);
    static int question(QWidget *parent, QString title, QString text, bool information);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private slots:
    void ok();
    void canc();

private:
    using QDialog::exec;
    QHBoxLayout *buttonRow;
    QVBoxLayout *mainLayout;
    QPushButton *yesButton;
    QPushButton *cancelButton;
    QLabel *textLabel;
    QLabel *titleLabel;
    bool closedByButton = false;
};
