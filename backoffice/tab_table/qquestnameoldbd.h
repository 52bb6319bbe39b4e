#pragma once
// Asks which database of the server holds the previous version's data.
#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;

class QQuestNameOldBD : public QDialog
{
    Q_OBJECT
public:
    QQuestNameOldBD(const QStringList &names, QWidget *parent);
    ~QQuestNameOldBD() override;

    QComboBox *cb;
    QPushButton *bt;

public slots:
    void Ok();

protected:
    // A close through the window frame leaves the result as it is (0).
    void closeEvent(QCloseEvent *event) override;
};
