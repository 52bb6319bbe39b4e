#pragma once
// The sale window: a cashier rings up one receipt after another during an
// open shift, from the keyboard. Goods entry and pricing are in
// qsalegoods.cpp, the client-card look-up in qsalecln.cpp.
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <functional>
#include <memory>

class QActions;
class QChekModel;
class QLoadedUser;
class QLogger;
class QPrint;
class QSeerchGoods;
class QSelUser;
class QSqlError;
class QWeight;
class PreparedLookup;
class qsetting;

namespace Ui {
class qsale;
}

// A 1 x 1 popup shown while the scale is read or the receipt printed: it
// takes the keyboard and mouse, so no second operation can start meanwhile.
class QWaitWindow : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;
};

class qsale : public QDialog
{
    Q_OBJECT
public:
    // appDir: the application folder (driver folders); empty: the program's own.
    qsale(QLogger *log, qsetting *settings, QWidget *parent, QString appDir = QString());
    ~qsale() override;

    // 0 when a start-up check refused, else the dialog's result.
    int exec(QString connectionName, QSelUser *login);

    // Receipt operations (also driven by the tests).
    void calcsum();
    void clearchek();
    void seerchCode(QString code);
    void addgood(unsigned int id);
    void addgood(QString barcode);
    int seerchGood(unsigned int id) const;
    void countgood(bool plus);
    void addCln(QString card, QWidget *receiver);
    // False when the global server did not answer (nothing posted).
    bool getclient(QSqlDatabase &db, QString card, bool &global);
    static QString WeekDaySql(QDate date);
    // Promotion kind in force: 1 (none) or the promotion's own kind.
    static unsigned int actionInForce(unsigned int kind, const QDateTime &start, const QDateTime &end,
                                      const QString &weekDays, const QDateTime &now);

    // The clock promotions are judged by; the tests set a fixed one.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    QChekModel *chekModel() const { return m_model; }
    QString clockText() const;
    // Last weighing in grams; negative when it failed.
    int lastWeight() const { return m_weightGrams; }
    QActions *actions() const { return m_actions; }
    unsigned int dayCycle = 0;
    unsigned int idGoodDay = 0;
    int sumBonusPaym = 0;
    unsigned int clnBonus = 0;
    int sumPay = 0;

public slots:
    void menu();
    void insGoodDay(uint id);
    void payment();
    void cloctimer();
    void getweight();

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    using QDialog::exec;
    struct GoodsRow;
    bool refuse(const QString &title, const QString &text);
    void info(const QString &title, const QString &text, int logKind);
    // A failed goods statement: a critical log line with the server's text
    // and an information box with the failure in words.
    void queryFailed(const QString &statement, const QSqlError &error);
    // Tells that the price of the goods row under q could not be read.
    void priceUnreadable(const PreparedLookup &q);
    bool prepareGoods();
    bool readGoods(const PreparedLookup &q, GoodsRow &row);
    void enterGoods(const GoodsRow &row);
    // Runs the goods search over this window's connection; the chosen id or 0.
    unsigned int runSearch(const QString &text);
    void showWait(const QString &text, QWidget *at);
    void hideWait();
    void hideWaitWindow();
    // The receipt journal and its printer (qsalepay.cpp).
    QPrint *createPrinter(const QString &appDir);
    void destroyPrinter();
    // The receipt number; UINT_MAX when nothing was kept; 0 when printed
    // but not journalled (logged whole and reported by the writer).
    unsigned int journal(const class QPayment &p);
    static qint64 spinKop(double value);

    Ui::qsale *ui;
    QLogger *m_log;
    qsetting *m_set;
    QWidget *m_parent;
    QSqlDatabase m_db;
    QChekModel *m_model;
    QActions *m_actions;
    QWeight *m_weight;
    QPrint *m_print = nullptr;
    QLoadedUser *m_user;
    QWaitWindow *m_wait = nullptr;
    // The goods search while it runs: keys that were on their way to this
    // window when it opened are typed into it.
    QPointer<QSeerchGoods> m_search;
    bool clockColon = true;
    bool m_scrollPending = false;
    // Statements of the goods entry, prepared once per window.
    std::unique_ptr<PreparedLookup> m_goodsById;
    std::unique_ptr<PreparedLookup> m_goodsByCode;
    QString m_noActionName;
    // The totals and the card as integers, handed to the journal as they are.
    qint64 m_discount = 0;
    qint64 m_bonusPlus = 0;
    int m_cardPercent = 0;   // hundredths of a percent
    int m_weightGrams = -1;
};
