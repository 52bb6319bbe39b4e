#pragma once
// Login dialog of both programs: login and password, or an identifier
// (EAN-13 identifier barcode or short code). Looks nothing up itself; the
// caller hands the values to QLoadedUser::loadpermis.
#include <QChar>
#include <QDialog>
#include <QString>

namespace Ui {
class QSelUser;
}

class QSelUser : public QDialog
{
    Q_OBJECT
public:
    // dir: the application folder (ZUV.ini and libcloak live there);
    // keepPopup false turns the popup into a splash-screen window.
    QSelUser(QString dir, QString prefIdentify, QWidget *parent, bool isIdentify, bool keepPopup);
    ~QSelUser() override;

    // Read by the caller after a non-zero exec().
    QString login;
    QString password;
    QString key;

    int exec() override;

    // EAN-13 check digit of the first 12 characters (non-digits count as 0).
    static QChar CSEAN13(QString code);

public slots:
    void ok();
    void canc();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void readlogin();
    void savelogin();
    void clrsavinglogin();
    void refuse(const QString &titleSuffix, const QString &text);

    Ui::QSelUser *ui;
    QString pathIni;
    QString appDir;
    bool isIdentify;
    bool isClose;
    QString prefIdentify;
};
