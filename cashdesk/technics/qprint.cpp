/*
 * Binds the cash desk to a receipt-printer driver library loaded at run time. The constructor
 * loads the library, resolves the entry points every kind needs and initialises it by printer
 * kind, then sends the till's header lines read from the local base; any failure there sets
 * initFailed for good. Each public operation first asks refused() and returns at once for
 * idprinter. It then resolves its own driver function by name and converts Qt values to the
 * driver's C arguments (UTF-8 through Utf8, fixed-point units through modelUnits and driverUnits).
 * A non-zero driver answer goes to driverFailed. Fiscal registers print X and Z reports from their
 * own totals; plain printers get 37 figures built from fz_zvit rows by readRow and reportFigures
 * and passed through callReport.
 */
#include "qprint.h"

#include "drivername.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <cmath>

#include "base/qsyncbase.h"
#include "fixedpoint.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qqestion.h"
#include "qsetting.h"
#include "qsqlrun.h"

namespace {

// A text for the driver: UTF-8 that lives as long as this object.
struct Utf8
{
    // Owns the encoded text; a temporary Utf8 built inside a driver call's argument list lives
    // until the end of that full expression, so the pointer stays valid for exactly that call.
    QByteArray bytes;
    explicit Utf8(const QString &s) : bytes(s.toUtf8()) {}
    // Lets a Utf8 stand where the driver wants const char *; the pointer is only good while this
    // object lives, so it must not be kept past the statement.
    operator const char *() const { return bytes.constData(); }
};


// A receipt-model text in units of 10^-scale, the rest of its decimals
// rounded or dropped; 0 when it is no number.
qint64 modelUnits(const QStandardItemModel &m, int row, int column, int scale, Fixed::Extra extra = Fixed::Extra::Round)
{
    qint64 v = 0;
    // The parse result is not checked: a text Fixed::parse does not accept leaves v at its
    // starting 0. At scale 3, "1.5" gives 1500; at scale 2, "12.34" gives 1234.
    Fixed::parse(m.data(m.index(row, column)).toString(), Fixed::rules(scale, extra), &v);
    return v;
}

// What the driver's unsigned 32-bit field takes: 0 for what does not fit.
unsigned int driverUnits(qint64 v)
{
    // -5 gives 0, 1500 gives 1500, and anything above Fixed::kUInt32Max gives 0 rather than a
    // truncated number.
    return v < 0 || v > Fixed::kUInt32Max ? 0u : unsigned(v);
}

// The 37 shift columns in the order the driver's Report takes its figures; readRow reads by index.
// The sales turnovers Oborot_A..D sit at indices 4..8 and summ_diskount at 33. The return
// turnovers sit at 13..17 and summ_diskount_ret at 34; reportFigures depends on exactly these
// positions.
const char *const kShiftColumns =
    "cash,beznal_1,beznal_2,beznal_3,Oborot_A,Oborot_B,Oborot_V,Oborot_G,Oborot_D,cash_ret,beznal_1_ret,"
    "beznal_2_ret,beznal_3_ret,Oborot_A_ret,Oborot_B_ret,Oborot_V_ret,Oborot_G_ret,Oborot_D_ret,PDV_A,DOD_A,"
    "PDV_B,DOD_B,PDV_V,DOD_V,PDV_G,DOD_G,PDV_D,DOD_D,count_cheks,count_cheks_ret,count_chek_diskount,"
    "count_position_canc,count_chek_canc,summ_diskount,summ_diskount_ret,vnesenia,viluchenia";

// The same 37 columns in the same order, summed except the ten PDV/DOD rate columns, which
// printPeriodReport groups by. data_time follows as index 37, and the trailing comma is for the
// caller, which appends id_zzvit as index 38.
const char *const kPeriodSums =
    "SELECT SUM(cash),SUM(beznal_1),SUM(beznal_2),SUM(beznal_3),SUM(Oborot_A),SUM(Oborot_B),SUM(Oborot_V),"
    "SUM(Oborot_G),SUM(Oborot_D),SUM(cash_ret),SUM(beznal_1_ret),SUM(beznal_2_ret),SUM(beznal_3_ret),"
    "SUM(Oborot_A_ret),SUM(Oborot_B_ret),SUM(Oborot_V_ret),SUM(Oborot_G_ret),SUM(Oborot_D_ret),PDV_A,DOD_A,"
    "PDV_B,DOD_B,PDV_V,DOD_V,PDV_G,DOD_G,PDV_D,DOD_D,SUM(count_cheks),SUM(count_cheks_ret),"
    "SUM(count_chek_diskount),SUM(count_position_canc),SUM(count_chek_canc),SUM(summ_diskount),"
    "SUM(summ_diskount_ret),SUM(vnesenia),SUM(viluchenia),data_time,";

// The 37 columns of a shift or sum row as unsigned 32-bit values (NULL is 0;
// sums wrap as the stored columns would). False, with the column's index in
// *bad, for a value that cannot be read exactly.
bool readRow(const QSqlQuery &q, quint32 row[PRINTER_REPORT_FIGURES], int *bad)
{
    // One value per report figure; the first failing column stops the loop and its index goes back
    // through *bad.
    for (int i = 0; i < PRINTER_REPORT_FIGURES; ++i) {
        qint64 v = 0;
        // Scale 0 with Refuse: a value with a fractional part or one that does not parse makes the
        // whole row unreadable.
        if (!Fixed::serverUnits(q.value(i), 0, Fixed::Extra::Refuse, &v)) {
            *bad = i;
            return false;
        }
        // Going through quint64 keeps the low 32 bits: 4294967297 becomes 1 and -1 becomes
        // 4294967295, the wrap the comment above speaks of.
        row[i] = quint32(quint64(v));
    }
    return true;
}

// Spreads the 37 figures into the driver's positional int arguments between the title texts and
// the date and time texts; all four Utf8 temporaries last through the call.
int callReport(PrnReportPlainFn report, const QString &title, const QString &subtitle, const int *f,
               const QString &date, const QString &time)
{
    return report(Utf8(title), Utf8(subtitle), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9],
                  f[10], f[11], f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20], f[21], f[22],
                  f[23], f[24], f[25], f[26], f[27], f[28], f[29], f[30], f[31], f[32], f[33], f[34], f[35],
                  f[36], Utf8(date), Utf8(time));
}

} // namespace

// Logs through the member logger, so it is only usable inside QPrint's own methods.
#define PRINT_LOG(kind, text) ZUV_LOG(logger, kind, text)

QPrint::QPrint(QLogger *logger, qsetting *settings, QWidget *parent)
    : QWidget(parent), logger(logger), settings(settings), owner(parent)
{
    // Held for the whole construction, so no posted message opens a box while the driver is loaded
    // and initialised.
    const QMessEvent::Hold hold;
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString name = settings->printer.nameDriver;
    const QString loadTitle = tr("Помилка завантаження бібліотеки принтера!");
    // Only a plain name from the program's own printer/ folder.
    if (!isPlainDriverName(name)) {
        const QString why = tr("Недопустима назва драйвера: ") + name;
        tell(loadTitle, why, QLogger::LOG_CRITICAL, loadTitle + why);
        initFailed = true;
        return;
    }
    library = new QLibrary(appDir + QStringLiteral("/printer/") + name, this);
    // An empty name still builds the QLibrary, but load() is never tried because of the
    // short-circuit.
    if (name.isEmpty() || !library->load()) {
        const QString why = name.isEmpty() ? tr("Не вказано драйвер принтера") : library->errorString();
        tell(loadTitle, why, QLogger::LOG_CRITICAL, loadTitle + why);
        initFailed = true;
        return;
    }

    // SetPathLogFile is optional: a missing one only warns, and construction goes on.
    if (auto setPath = reinterpret_cast<PrnSetPathLogFileFn>(library->resolve("SetPathLogFile"))) {
        setPath(Utf8(appDir));
    } else {
        const QString why = library->errorString();
        tell(tr("Не знайдено функцію SetPathLogFile"), why, QLogger::LOG_WARNING, why);
    }

    // The loop and the reads below use fixed positions in this list: 0 isEthernet, 1
    // isFiscalPrinter, 2 Init, 6 getError. Reordering it breaks those casts.
    const char *const needed[] = {"isEthernet", "isFiscalPrinter", "Init", "SetTitle",
                                  "SetAdvertising", "SetFinalLine", "getError"};
    QFunctionPointer fns[7] = {};
    for (int i = 0; i < 7; ++i) {
        fns[i] = library->resolve(needed[i]);
        if (!fns[i]) {
            // "isEthernrt" is how the till has always named this box.
            const QString fn = i == 0 ? QStringLiteral("isEthernrt") : QString::fromLatin1(needed[i]);
            const QString title = tr("Не знайдено функцію %1").arg(fn);
            const QString why = library->errorString();
            tell(title, why, QLogger::LOG_CRITICAL, title + why);
            initFailed = true;
            return;
        }
    }
    // Set only after all seven were found; until then driverError() gives empty text.
    getErrorFn = reinterpret_cast<PrnGetErrorFn>(fns[6]);
    fiscal = reinterpret_cast<PrnIsFiscalPrinterFn>(fns[1])();
    ethernet = reinterpret_cast<PrnIsEthernetFn>(fns[0])();

    const auto &p = settings->printer;
    auto initFn = reinterpret_cast<PrnInitFn>(fns[2]);
    int result;
    QString tag;
    // Three Init forms. A non-fiscal printer takes the port name, paper width and font. A fiscal
    // Ethernet register takes IP and port. A fiscal serial register takes the port name and baud.
    // The tag names the branch in the box and the log.
    if (!fiscal) {
        tag = QStringLiteral("Error no fiscal Init [qprint 66]");
        result = initFn(Utf8(p.namePortPrint), p.paperWidth, p.font);
    } else if (ethernet) {
        tag = QStringLiteral("Error fiscal Init in Ethernet [qprint 55]");
        result = initFn(Utf8(p.ip), int(p.ipPort), 0);
    } else {
        tag = QStringLiteral("Error fiscal Init not Ethernet [qprint 60]");
        result = initFn(Utf8(p.namePortPrint), p.baud, 0);
    }
    if (result != 0) {
        const QString title = tr("Помилка ініціалізації бібліотеки!");
        const QString text = tag + QLatin1Char('\n') + driverError();
        tell(title, text, QLogger::LOG_CRITICAL, title + text);
        initFailed = true;
        return;
    }
    // Runs only after a successful Init; the three setters it resolves were already checked in the
    // loop above.
    sendHeader();
}

// Reads the header and footer lines from the first fkassa row on a separate connection named
// "title" and hands them to the driver.
void QPrint::sendHeader()
{
    const auto setTitle = reinterpret_cast<PrnSetTitleFn>(library->resolve("SetTitle"));
    const auto setFinal = reinterpret_cast<PrnSetFinalLineFn>(library->resolve("SetFinalLine"));
    const auto setAdv = reinterpret_cast<PrnSetAdvertisingFn>(library->resolve("SetAdvertising"));
    const QString connection = QStringLiteral("title");
    {
        QSqlDatabase db;
        // When the connection cannot be made, no header is sent and construction still succeeds.
        if (QSyncBase::connectLocalBD(logger, db, connection, settings, owner)) {
            const QString sql = QStringLiteral(
                "SELECT one_str_title,two_str_title,three_str_title,four_str_title,one_str_bottom,"
                "two_str_bottom,advertising_str FROM fkassa");
            QSqlQuery q(db);
            if (!q.exec(sql)) {
                queryFailed(sql, q.lastError());
            } else if (q.next()) {
                // A NULL column is an empty text, not a missing one.
                Utf8 t[7] = {Utf8(q.value(0).toString()), Utf8(q.value(1).toString()), Utf8(q.value(2).toString()),
                             Utf8(q.value(3).toString()), Utf8(q.value(4).toString()), Utf8(q.value(5).toString()),
                             Utf8(q.value(6).toString())};
                setTitle(t[0], t[1], t[2], t[3]);
                setFinal(t[4], t[5]);
                setAdv(t[6]);
            } else {
                // With no fkassa row the driver gets null pointers instead of texts.
                setTitle(nullptr, nullptr, nullptr, nullptr);
                setAdv(nullptr);
                setFinal(nullptr, nullptr);
            }
        }
        db.close();
    }
    // Runs after the inner block has closed, so no QSqlDatabase or QSqlQuery on the connection
    // still exists when it is removed.
    QSqlDatabase::removeDatabase(connection);
}

QPrint::~QPrint()
{
    const QMessEvent::Hold hold;
    // UnInit only for a library that was actually loaded; when UnInit is missing that is reported,
    // and the library is still unloaded.
    if (library && library->isLoaded()) {
        if (auto unInit = reinterpret_cast<PrnUnInitFn>(library->resolve("UnInit"))) {
            unInit();
        } else {
            const QString title = tr("Не знайдено функцію UnInit");
            const QString why = library->errorString();
            tell(title, why, QLogger::LOG_CRITICAL, title + why);
        }
        library->unload();
    }
    // The explicit delete removes the QLibrary from this widget's children before QObject's own
    // cleanup would.
    delete library;
    library = nullptr;
}

// Returns DRIVER_ERROR so a caller can write "return queryFailed(...)" in one step.
int QPrint::queryFailed(const QString &sql, const QSqlError &error)
{
    tell(QCoreApplication::translate("SqlRun", SqlRun::Form::ReportBoxTitle.head), SqlRun::words(error, sql),
         QLogger::LOG_CRITICAL, SqlRun::logText(sql, error.text()));
    return DRIVER_ERROR;
}

// The box shows the offending value as text; the log line also carries the statement that produced
// it.
int QPrint::unreadable(const QString &sql, const QVariant &value)
{
    const QString title = tr("Дані звіту не прочитано");
    const QString text = tr("Число \"%1\" не вдалося прочитати точно.").arg(value.toString());
    tell(title, text, QLogger::LOG_CRITICAL, title + ": " + text + "\n" + sql);
    return DRIVER_ERROR;
}

void QPrint::tell(const QString &title, const QString &text, int logKind, const QString &logText)
{
    QQestion::question(owner, title, text, true);
    PRINT_LOG(QLogger::TYPELOG(logKind), logText);
}

// Every call on a failed binding shows the box and logs again, not just the first.
bool QPrint::refused()
{
    if (!initFailed)
        return false;
    const QString text = tr("Відбулася помилка при створенні обєкту! Подальша робота не можлива!");
    tell(tr("Помилка!"), text, QLogger::LOG_CRITICAL, text);
    return true;
}

// Returns null after telling, so every caller only has to return on null.
QFunctionPointer QPrint::resolve(const char *name, const QString &missingTitle)
{
    QFunctionPointer fn = library->resolve(name);
    if (!fn) {
        const QString why = library->errorString();
        tell(missingTitle, why, QLogger::LOG_CRITICAL, missingTitle + why);
    }
    return fn;
}

// Empty while getErrorFn is unset, that is for failures during construction before the entry
// points were resolved.
QString QPrint::driverError() const
{
    return getErrorFn ? QString::fromUtf8(getErrorFn()) : QString();
}

// The box puts the driver's text first and our verdict on its own line. The log line joins them
// with a space and turns newlines into spaces: title "T", text "a\nb", verdict "v" logs "Ta b v".
void QPrint::driverFailed(const QString &title, const QString &verdict)
{
    const QString text = driverError();
    QQestion::question(owner, title, verdict.isEmpty() ? text : text + QLatin1Char('\n') + verdict, true);
    // One log line: the driver's text may carry pieces of the register's answer.
    QString line = title + text + (verdict.isEmpty() ? QString() : QStringLiteral(" ") + verdict);
    PRINT_LOG(QLogger::LOG_CRITICAL, line.replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// The first rule trims before comparing, so trailing blanks or newlines after the mark still
// count.
bool QPrint::isPlainRefusal(const QString &text)
{
    // The fiscal driver's own mark of a document that did not reach the
    // register, or was refused at its login.
    if (text.trimmed().endsWith(QStringLiteral("Документ не зареєстровано.")))
        return true;
    // The register's answer with an error code: "<its text>\nNumber: <code>\n".
    // An answer the driver did not understand never counts.
    static const QRegularExpression code(QStringLiteral("\nNumber: [^\\s]+\n"));
    // "Denied\nNumber: 12\n" is plain. A code at the very end without its closing newline does not
    // match. A text starting with the not-understood mark is never plain, even with a code inside.
    return !text.startsWith(QStringLiteral("Відповідь РРО не зрозуміла.")) && code.match(text).hasMatch();
}

// A blank short name falls back to the full name. A 40-character name whose 32nd character is a
// space comes back with 31 characters, because the trim after the cut drops it.
QString QPrint::lineName(const QString &shortName, const QString &name)
{
    // CHAR columns lose trailing blanks: a blank short name reads back empty.
    if (!shortName.trimmed().isEmpty())
        return shortName;
    // A cut between words leaves a blank the register would print.
    return name.trimmed().left(kLineNameWidth).trimmed();
}

// ------------------------------------------------------------------ receipts

int QPrint::printCheck(unsigned int idch, const QStandardItemModel &chek, const QDateTime &dt, QString idcln,
                       unsigned int curdisproc, unsigned int curbonus, unsigned int acumbonus, int sumdisc,
                       bool isBonus, int paycash, int paycard, int paycert, int paybonus, QString number_card,
                       QString rrn, bool idprinter)
{
    // Both close flags are reset first, so a call that stops early (refused, idprinter or a failed
    // line) leaves closeSent() false and refusedPlainly() true.
    PRINT_LOG(QLogger::LOG_DEBUG, QStringLiteral("In QPrint::printCheck"));
    m_closeRefused = false;
    // A device exchange runs a nested event loop: no box from a posted message meanwhile.
    const QMessEvent::Hold hold;
    m_closeSent = false;
    if (refused())
        return DRIVER_ERROR;
    // idprinter means success with nothing sent to the device.
    if (idprinter)
        return 0;
    PRINT_LOG(QLogger::LOG_DEBUG, QStringLiteral("In QPrint::printCheck: Оголошення вказівників на функції бібліотеки"));
    PRINT_LOG(QLogger::LOG_DEBUG, QStringLiteral("In QPrint::printCheck: Завантаження функції бібліотеки"));
    // All four functions are resolved before StartChek, so a missing one fails before a receipt is
    // opened on the device.
    const auto startChek = resolveAs<PrnStartChekFn>("StartChek", tr("Помилка завантаження функції StartChek!"));
    if (!startChek)
        return DRIVER_ERROR;
    const auto lineChek = resolveAs<PrnLineChekFn>("LineChek", tr("Помилка завантаження функції LineChek!"));
    if (!lineChek)
        return DRIVER_ERROR;
    const auto textLine = resolveAs<PrnNoFiscalLineChekFn>("NoFiscalLineChek",
                                                           tr("Помилка завантаження функції NoFiscalLineChek!"));
    if (!textLine)
        return DRIVER_ERROR;
    const auto endChek = resolveAs<PrnEndChekFn>("EndChek", tr("Помилка завантаження функції EndChek!"));
    if (!endChek)
        return DRIVER_ERROR;

    PRINT_LOG(QLogger::LOG_DEBUG, QStringLiteral("In QPrint::printCheck: StartChek();"));
    startChek();
    for (int row = 0; row < chek.rowCount(); ++row) {
        PRINT_LOG(QLogger::LOG_DEBUG, QStringLiteral("In QPrint::printCheck: Перевірка чи кількість нульова."));
        // Quantity is column 5 at scale 3. Dropping decimals first skips lines under a thousandth:
        // "0.0006" reads 0 and is skipped. A kept line is then read again with rounding: "1.2346"
        // gives 1234 here and 1235 below.
        if (modelUnits(chek, row, 5, 3, Fixed::Extra::Drop) == 0)
            continue; // cancelled line, or less than a thousandth
        const unsigned int count = driverUnits(modelUnits(chek, row, 5, 3));
        // Model columns used: 0 code, 2 name, 3 short name, 4 price in hundredths, 8 piece flag, 9
        // tax group.
        const unsigned int code = chek.data(chek.index(row, 0)).toUInt();
        const QString name =
            lineName(chek.data(chek.index(row, 3)).toString(), chek.data(chek.index(row, 2)).toString());
        const bool piece = chek.data(chek.index(row, 8)).toBool();
        const unsigned int price = driverUnits(modelUnits(chek, row, 4, 2));
        const unsigned int tax = chek.data(chek.index(row, 9)).toUInt();
        PRINT_LOG(QLogger::LOG_DEBUG, QStringLiteral("In QPrint::printCheck: LineChek(%1,%2,%3,%4,%5,%6,0)")
                                          .arg(code).arg(name).arg(piece ? 1 : 0).arg(count).arg(price).arg(tax));
        // A failed line returns without EndChek, so closeSent() stays false and the failure counts
        // as a plain refusal.
        if (lineChek(code, Utf8(name), piece, count, price, tax, 0) != 0) {
            driverFailed(tr("Помилка друку рядка чеку!"));
            return DRIVER_ERROR;
        }
    }

    // The client lines are printed only when a discount rate is set; curdisproc is in hundredths
    // of a percent, so 250 prints "2.5%".
    if (curdisproc != 0) {
        QStringList lines;
        auto amount = [](unsigned int kopecks) { return Fixed::money(kopecks); };
        if (isBonus) {
            PRINT_LOG(QLogger::LOG_DEBUG, QStringLiteral("In QPrint::printCheck: isBonus=true"));
            lines << QStringLiteral(" Бонусів:") << QStringLiteral("на початок: ") + amount(curbonus)
                  << QStringLiteral("нараховано: ") + amount(acumbonus)
                  << QStringLiteral("використано: ") + amount(unsigned(paybonus));
        } else {
            PRINT_LOG(QLogger::LOG_DEBUG, QStringLiteral("In QPrint::printCheck: isBonus=false"));
        }
        // A rate, not money: printed in %g's shortest form (2.5%, 5%).
        lines << settings->kassa.prefCln + idcln.rightJustified(9, QLatin1Char('0')) + QStringLiteral(": ")
                     + QString::number(curdisproc / 100.0, 'g', 6) + QStringLiteral("%");
        for (const QString &line : lines) {
            if (textLine(Utf8(line)) != 0) {
                // a missing text line never costs the receipt
                const QString title = tr("Помилка друку не фіскального рядка");
                QQestion::question(owner, title, driverError(), true);
                PRINT_LOG(QLogger::LOG_WARNING, driverError());
            }
        }
    }

    const QString date = dt.toString(QStringLiteral("dd-MM-yyyy"));
    const QString time = dt.toString(QStringLiteral("hh:mm:ss"));
    // Discount and bonus payment go to EndChek as one negative amount: sumdisc 500 and paybonus
    // 200 give -700.
    const int discount = -(sumdisc + paybonus);
    // The card's digits and the authorisation code go to the register only,
    // never to the log: it says whether they were given.
    PRINT_LOG(QLogger::LOG_DEBUG, QStringLiteral("In QPrint::printCheck: EndChek(%1,%2,%3,%4,%5,%6,%7,%8,%9,%10)")
                                      .arg(idch).arg(paycash).arg(paycard).arg(paycert).arg(0).arg(discount)
                                      .arg(date, time, QLogger::masked(number_card), QLogger::masked(rrn)));
    // Set before EndChek runs: from here any failure may follow a document the register already
    // holds.
    m_closeSent = true;
    if (endChek(idch, paycash, paycard, paycert, 0, discount, Utf8(date), Utf8(time), Utf8(number_card),
                Utf8(rrn)) != 0) {
        // The cashier reads whether the register may hold the receipt.
        m_closeRefused = fiscal && isPlainRefusal(driverError());
        QString verdict;
        if (fiscal)
            verdict = m_closeRefused
                          ? tr("Чек №%1 не зареєстровано на РРО: повторне проведення візьме той самий номер.").arg(idch)
                          : tr("РРО міг зареєструвати чек №%1: цей номер більше не використовується.").arg(idch);
        driverFailed(tr("Помилка закриття чеку!"), verdict);
        return DRIVER_ERROR;
    }
    return 0;
}

// ------------------------------------------------------------ cash documents

bool QPrint::cashio(unsigned int idch, int sum, bool cashio, QString, const QDateTime &dt, bool idprinter)
{
    // Unlike the int operations, failure here is false and success is true.
    const QMessEvent::Hold hold;
    if (refused())
        return false;
    if (idprinter)
        return true;
    // The direction picks CashIn or CashOut; both share one signature and take the sum, the
    // document number and the date and time texts.
    const auto fn = cashio ? resolveAs<PrnCashFn>("CashIn", tr("Помилка завантаження функції CashIn!"))
                           : resolveAs<PrnCashFn>("CashOut", tr("Помилка завантаження функції CashOut!"));
    if (!fn)
        return false;
    if (fn(sum, idch, Utf8(dt.toString(QStringLiteral("dd-MM-yyyy"))), Utf8(dt.toString(QStringLiteral("hh:mm:ss"))))
        != 0) {
        driverFailed(cashio ? tr("Помилка друку службового внесення!") : tr("Помилка друку службового ввилучення!"));
        return false;
    }
    return true;
}

// A non-fiscal zero receipt through the driver's PrintNullChek.
int QPrint::printNullCheckNoFiscal(bool idprinter)
{
    const QMessEvent::Hold hold;
    if (refused())
        return DRIVER_ERROR;
    if (idprinter)
        return 0;
    const auto fn = resolveAs<PrnPrintNullChekFn>("PrintNullChek", tr("Помилка завантаження функції PrintNullChek!"));
    if (!fn)
        return DRIVER_ERROR;
    if (fn() != 0) {
        driverFailed(tr("Помилка друку нульовго чеку!"));
        return DRIVER_ERROR;
    }
    return 0;
}

int QPrint::printNullCheckFiscal(bool idprinter)
{
    if (refused())
        return DRIVER_ERROR;
    if (idprinter)
        return 0;
    qDebug("print null chek fiscal");
    return 0;
}

int QPrint::printReturnCheck(unsigned int, QStandardItemModel &, const QDateTime &, QString, int, int, int, int,
                             QString, bool idprinter)
{
    const QMessEvent::Hold hold;
    if (refused())
        return DRIVER_ERROR;
    if (idprinter)
        return 0;
    const auto fn = resolveAs<PrnEndChekRetFn>("EndChekRet", tr("Помилка завантаження функції EndChekRet!"));
    if (!fn)
        return DRIVER_ERROR;
    if (fn(0, 0, 0, 0, 0, "", "", "", "") != 0) {
        driverFailed(tr("Помилка закриття чеку повернення!"));
        return DRIVER_ERROR;
    }
    return 0;
}

// ------------------------------------------------------------------- reports

void QPrint::reportFigures(const quint32 row[PRINTER_REPORT_FIGURES], int figures[PRINTER_REPORT_FIGURES])
{
    // All 37 figures are copied first; the loop below then overwrites only the ten turnover slots.
    for (int i = 0; i < PRINTER_REPORT_FIGURES; ++i)
        figures[i] = int(row[i]);
    // sales: turnovers 5..9 and discount 34; returns: 14..18 and 35
    const struct { int turnover; int discount; } directions[] = {{4, 33}, {13, 34}};
    for (const auto &d : directions) {
        const quint32 *t = row + d.turnover;
        const quint32 discount = row[d.discount];
        quint32 shares[5] = {};
        int withTurnover = 0;
        int only = -1;
        quint32 total = 0;
        for (int g = 0; g < 5; ++g) {
            total += t[g];
            if (t[g] != 0) {
                ++withTurnover;
                only = g;
            }
        }
        // One group with turnover takes the whole discount: only C = 500 with discount 30 gives C
        // = 470.
        if (withTurnover == 1) {
            shares[only] = discount;
        } else {
            // The report's own split: a ratio in double precision, each share
            // rounded from turnover x ratio; the printed figures depend on it.
            const double ratio = total == 0 ? 0.0 : double(discount) / double(total);
            quint32 spent = 0;
            for (int g = 0; g < 4; ++g) {
                shares[g] = quint32(qint64(std::round(double(t[g]) * ratio)));
                spent += shares[g];
            }
            // A = B = D = 1 with discount 1: a ratio of 0.333 rounds A and B to 0, so D takes 1
            // and its figure becomes 0.
            shares[4] = discount - spent; // group D takes the rounding remainder
        }
        for (int g = 0; g < 5; ++g)
            figures[d.turnover + g] = int(t[g] - shares[g]);
    }
}

int QPrint::printXReport(const QSqlDatabase &db, unsigned int idz, const QDateTime &dt, bool idprinter)
{
    return shiftReport(db, idz, dt, idprinter, false);
}

int QPrint::printZReport(const QSqlDatabase &db, unsigned int idz, const QDateTime &dt, bool idprinter)
{
    return shiftReport(db, idz, dt, idprinter, true);
}

// Order: refusal, then idprinter, then the plain-printer path; db, idz and dt are used only on the
// plain path.
int QPrint::shiftReport(const QSqlDatabase &db, unsigned int idz, const QDateTime &dt, bool idprinter, bool zReport)
{
    const QMessEvent::Hold hold;
    if (refused())
        return DRIVER_ERROR;
    if (idprinter)
        return 0;
    if (!fiscal)
        return plainReport(db, idz, dt, zReport);
    // the register prints from its own totals
    const auto fn = zReport ? resolveAs<PrnReportZFn>("ReportZ", tr("Помилка завантаження функції ReportZ!"))
                            : resolveAs<PrnReportXFn>("ReportX", tr("Помилка завантаження функції ReportX!"));
    if (!fn)
        return DRIVER_ERROR;
    // A fiscal failure returns the driver's own non-zero result, not DRIVER_ERROR.
    const int result = fn();
    if (result != 0)
        driverFailed(zReport ? tr("Помилка друку Z - звіту") : tr("Помилка друку X - звіту"));
    return result;
}

int QPrint::plainReport(const QSqlDatabase &db, unsigned int idz, const QDateTime &dt, bool zReport)
{
    const QString missing = tr("Помилка завантаження функції Report!");
    PrnReportPlainFn report = nullptr;
    // The X report finds out about a missing Report before reading anything.
    if (!zReport && !(report = resolveAs<PrnReportPlainFn>("Report", missing)))
        return DRIVER_ERROR;
    const QDateTime now = QDateTime::currentDateTime();
    int figures[PRINTER_REPORT_FIGURES] = {};
    QString title;
    QString subtitle;
    QString date;
    QString time;
    // X with idz 0 prints all-zero figures dated from the current clock and reads nothing from the
    // base.
    if (!zReport && idz == 0) {
        // no open shift: the zero report, from the clock
        title = QStringLiteral("X-Звіт");
        subtitle = QStringLiteral("за ") + now.toString(QStringLiteral("dd-MM-yy"));
        date = now.toString(QStringLiteral("dd-MM-yyyy"));
        time = now.toString(QStringLiteral("hh:mm:ss"));
    } else {
        const QString sql = QStringLiteral("SELECT ") + QLatin1String(kShiftColumns)
            + QStringLiteral(" FROM fz_zvit WHERE id_zzvit=") + QString::number(idz);
        QSqlQuery q(db);
        if (!SqlRun::run(q, sql, owner))
            return DRIVER_ERROR;
        if (!q.next()) {
            const QString title = tr("Дані відсутні");
            const QString text = tr("Звіти не знайдено");
            tell(title, text, QLogger::LOG_CRITICAL, title + text);
            return DRIVER_ERROR;
        }
        quint32 row[PRINTER_REPORT_FIGURES];
        int bad = 0;
        if (!readRow(q, row, &bad))
            return unreadable(sql, q.value(bad));
        reportFigures(row, figures);
        title = (zReport ? QStringLiteral("Z-Звіт №") : QStringLiteral("X-Звіт №")) + QString::number(idz);
        // Z's subtitle takes the shift date dt, X's takes the current day; both put dt's date and
        // time in the report.
        subtitle = QStringLiteral("за ") + (zReport ? dt : now).toString(QStringLiteral("dd-MM-yy"));
        date = dt.toString(QStringLiteral("dd-MM-yyyy"));
        time = dt.toString(QStringLiteral("hh:mm:ss"));
        // For Z, Report is resolved only once the shift row has been read and converted.
        if (zReport && !(report = resolveAs<PrnReportPlainFn>("Report", missing)))
            return DRIVER_ERROR;
    }
    if (callReport(report, title, subtitle, figures, date, time) != 0) {
        driverFailed(tr("Помилка друку звіту!"));
        return DRIVER_ERROR;
    }
    return 0;
}

int QPrint::printPeriodReport(const QSqlDatabase &db, const QDate &start, const QDate &end, bool idprinter)
{
    const QMessEvent::Hold hold;
    if (refused())
        return DRIVER_ERROR;
    // A fiscal register gets no period report; the call still returns 0.
    if (idprinter || fiscal)
        return 0;
    QSqlQuery q(db);
    auto failed = [this, &q](const QString &sql) { return queryFailed(sql, q.lastError()); };
    auto noData = [this]() {
        const QString title = tr("Дані відсутні");
        const QString text = tr("Звіти не знайдено");
        tell(title, text, QLogger::LOG_CRITICAL, title + text);
        return DRIVER_ERROR;
    };
    // Range numbers as decimal text, empty when the period holds no shift:
    // the closing-time query then fails and says so.
    auto number = [](const QVariant &v) {
        if (v.isNull())
            return QString(); // a null number would read as "0"
        bool ok = false;
        const quint32 n = v.toString().toUInt(&ok);
        return ok ? QString::number(n) : QString();
    };
    // Only digits go into these texts: the dates as formatted here and the
    // report numbers through number() above.
    QString sql = QStringLiteral("SELECT MIN(id_zzvit),MAX(id_zzvit) FROM fz_zvit WHERE data_time>=")
        + start.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000 AND data_time<=")
        + end.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("235959");
    if (!q.exec(sql))
        return failed(sql);
    QString first;
    QString last;
    if (q.next()) {
        first = number(q.value(0));
        last = number(q.value(1));
    }
    // When first equals last this yields one row, and lastDate below stays empty.
    sql = QStringLiteral("SELECT data_time FROM fz_zvit WHERE id_zzvit=") + first + QStringLiteral(" OR id_zzvit=")
        + last;
    if (!q.exec(sql))
        return failed(sql);
    if (!q.next())
        return noData();
    // With two rows, the last shift's is the later one (rows come in no set order).
    QString lastDate;
    const QDateTime firstClosed = q.value(0).toDateTime();
    if (q.next())
        lastDate = qMax(firstClosed, q.value(0).toDateTime()).toString(QStringLiteral("ddMMyy"));
    // Step three sums the range per distinct set of rate columns; each group becomes one report.
    sql = QLatin1String(kPeriodSums) + QStringLiteral("id_zzvit FROM fz_zvit WHERE id_zzvit>=") + first
        + QStringLiteral(" AND id_zzvit<=") + last
        + QStringLiteral(" GROUP by PDV_A,DOD_A,PDV_B,DOD_B,PDV_V,DOD_V,PDV_G, DOD_G,PDV_D,DOD_D");
    if (!q.exec(sql))
        return failed(sql);
    struct Group { quint32 row[PRINTER_REPORT_FIGURES]; QDateTime closed; QString id; };
    QVector<Group> groups;
    while (q.next()) {
        Group g;
        int bad = 0;
        if (!readRow(q, g.row, &bad))
            return unreadable(sql, q.value(bad));
        // Index 37 is data_time and 38 is id_zzvit, the two columns appended after kPeriodSums'
        // figures.
        g.closed = q.value(37).toDateTime();
        g.id = q.value(38).toString();
        groups << g;
    }
    if (groups.isEmpty())
        return noData();
    const auto report = resolveAs<PrnReportPlainFn>("Report", tr("Помилка завантаження функції Report!"));
    if (!report)
        return DRIVER_ERROR;
    // Each report runs from its group's id to the next group's id, and the last to the period's
    // last id: group ids 5 and 9 with last 12 give "5 - 9" and "9 - 12".
    for (int i = 0; i < groups.size(); ++i) {
        const bool hasNext = i + 1 < groups.size();
        const QString title = QStringLiteral("Періодичний звіт ") + groups[i].id + QStringLiteral(" - ")
            + (hasNext ? groups[i + 1].id : last);
        const QString subtitle = QStringLiteral(" з ") + groups[i].closed.toString(Qt::ISODate)
            + QStringLiteral(" по ") + (hasNext ? groups[i + 1].closed.toString(Qt::ISODate) : lastDate);
        int figures[PRINTER_REPORT_FIGURES];
        reportFigures(groups[i].row, figures);
        // Every report is dated from the clock at its own printing.
        const QDateTime now = QDateTime::currentDateTime();
        if (callReport(report, title, subtitle, figures, now.toString(QStringLiteral("dd-MM-yyyy")),
                       now.toString(QStringLiteral("hh:mm:ss"))) != 0) {
            driverFailed(tr("Помилка друку звіту!"));
            return DRIVER_ERROR;
        }
    }
    return 0;
}

int QPrint::printPeriodReport(const QSqlDatabase &, int, int, bool)
{
    // Failure here is posted to the owner through ZUV_POST rather than shown by tell; otherwise
    // nothing is printed and 0 is returned.
    if (initFailed) {
        ZUV_POST(owner, MSG_CRITICAL, tr("Відбулася помилка при створенні обєкту! Подальша робота не можлива!"));
        return DRIVER_ERROR;
    }
    return 0;
}
