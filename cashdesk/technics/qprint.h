#pragma once
// The cash desk's binding to its receipt-printer driver: loads the library
// named in the settings from the program's printer/ folder, initialises it
// the way its kind needs, hands it this till's header lines and turns
// receipts, cash documents and shift reports into driver calls.
//
// Every operation reports its own failure (an OK box over the owner and a
// critical log line) and returns only the failure value: DRIVER_ERROR for
// the int operations, false for cashio. A binding whose construction failed
// stays failed; its operations refuse at once.
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "printerdriver.h"

class QLibrary;
class QLogger;
class QStandardItemModel;
class qsetting;

class QPrint : public QWidget
{
    Q_OBJECT
public:
    QPrint(QLogger *logger, qsetting *settings, QWidget *parent);
    ~QPrint() override;

    int init() { return 0; }

    // The 37 figures a plain printer's Report takes, from the 37 columns of
    // a shift row (or of summed shift rows) in the report query's order:
    // the ten turnovers reduced by each tax group's share of the discount.
    static void reportFigures(const quint32 row[PRINTER_REPORT_FIGURES], int figures[PRINTER_REPORT_FIGURES]);

signals:
    void error(QString text);

public slots:
    // Sale receipt: one LineChek per row of the receipt model that is not
    // cancelled, the client-card lines, EndChek with the payments.
    int printCheck(unsigned int idch, const QStandardItemModel &chek, const QDateTime &dt, QString idcln,
                   unsigned int curdisproc, unsigned int curbonus, unsigned int acumbonus, int sumdisc,
                   bool isBonus, int paycash, int paycard, int paycert, int paybonus, QString number_card,
                   QString rrn, bool idprinter = false);
    // Service cash-in (cashio true) or cash-out document.
    bool cashio(unsigned int idch, int sum, bool cashio, QString mes, const QDateTime &dt,
                bool idprinter = false);
    int printNullCheckNoFiscal(bool idprinter = false);
    int printNullCheckFiscal(bool idprinter = false);
    int printReturnCheck(unsigned int idch, QStandardItemModel &chek, const QDateTime &dt,
                         QString namedisc = QString(), int disc = 0, int paycash = 0, int paycard = 0,
                         int paysert = 0, QString advertising = QString(), bool idprinter = false);
    // X and Z reports of shift idz; db is the caller's open local connection.
    int printXReport(const QSqlDatabase &db, unsigned int idz, const QDateTime &dt, bool idprinter = false);
    int printZReport(const QSqlDatabase &db, unsigned int idz, const QDateTime &dt, bool idprinter = false);
    // Shifts closed from start to end (both days included), one report per
    // set of tax rates; a plain printer only.
    int printPeriodReport(const QSqlDatabase &db, const QDate &start, const QDate &end, bool idprinter = false);
    int printPeriodReport(const QSqlDatabase &db, int idzstart, int idzend, bool idprinter = false);

public:
    // Whether the last printCheck handed the receipt's closing (EndChek) to
    // the driver: a failure after that may follow a registered document,
    // one before it is a plain refusal.
    bool closeSent() const { return m_closeSent; }
    // Whether the last failed printCheck was refused plainly: before its
    // closing, or the closing answered by the register with its own error
    // code. Nothing was registered then, and the receipt's number may be
    // used again. A closing left without a verdict (no answer, a cut or a
    // misunderstood one) is never a plain refusal.
    bool refusedPlainly() const { return !m_closeSent || m_closeRefused; }
    // The same judgement of a fiscal driver's error text.
    static bool isPlainRefusal(const QString &driverText);
    // The name a receipt line carries: the goods' short name, or, for goods
    // that have none (made by a price list), their name cut to the width
    // of a short name, which every register takes.
    static QString lineName(const QString &shortName, const QString &name);
    static constexpr int kLineNameWidth = 32;

private:
    // Box over the owner, then a log line of that kind.
    void tell(const QString &title, const QString &text, int logKind, const QString &logText);
    // A report figure that could not be read exactly: told, and no report.
    int unreadable(const QString &sql, const QVariant &value);
    // A statement that failed: its failure in words in the box, the
    // statement and the server's text in the log line; no report.
    int queryFailed(const QString &sql, const QSqlError &error);
    // The failed-binding box and line; true when the binding is failed.
    bool refused();
    // A driver function by name; when missing, the box with this title.
    QFunctionPointer resolve(const char *name, const QString &missingTitle);
    template <class Fn> Fn resolveAs(const char *name, const QString &missingTitle)
    {
        return reinterpret_cast<Fn>(resolve(name, missingTitle));
    }
    QString driverError() const;
    // Box with the driver's error text (and a line of ours) under this
    // title, and its log line.
    void driverFailed(const QString &title, const QString &verdict = QString());
    int shiftReport(const QSqlDatabase &db, unsigned int idz, const QDateTime &dt, bool idprinter, bool zReport);
    int plainReport(const QSqlDatabase &db, unsigned int idz, const QDateTime &dt, bool zReport);
    void sendHeader();

    PrnGetErrorFn getErrorFn = nullptr;
    QLogger *logger;
    qsetting *settings;
    QWidget *owner;
    QLibrary *library = nullptr;
    bool fiscal = false;
    bool ethernet = false;
    bool initFailed = false;
    bool m_closeSent = false;
    bool m_closeRefused = false;
};
