// The plain printer driver "default": receipts, cash documents and reports
// as HTML documents on a system printer, chosen by its exact name.
#define PRINTER_DRIVER_PLAIN_REPORT
#include "printerdriver.h"
#include "defaultdoc.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>
#include <memory>

namespace {

// One state per loaded library (the contract has no handles).
PlainDocuments docs;
// getError() hands out the bytes of this array, so the pointer it returns stays valid only until
// the next setError().
QByteArray errorText;
// Init sets the printer and the document together and UnInit clears them together; ready() needs
// both of them.
std::unique_ptr<QPrinter> systemPrinter;
std::unique_ptr<QTextDocument> printDocument;

void setError(const QString &text) { errorText = text.toUtf8(); }
void resetError() { setError(QStringLiteral("No error")); }

bool ready()
{
    if (systemPrinter && printDocument)
        return true;
    setError(QStringLiteral("You must first call function Init!"));
    return false;
}

// The HTML is laid out on the page size that Init set. The document is cleared afterwards, so the
// next print starts empty. A failure is seen only through printerState() once printing is done.
int print(const QString &html)
{
    printDocument->setHtml(html);
    printDocument->print(systemPrinter.get());
    printDocument->clear();
    if (systemPrinter->printerState() == QPrinter::Error) {
        setError(QStringLiteral("Printer ") + systemPrinter->printerName() + QStringLiteral(" failed"));
        return DRIVER_ERROR;
    }
    return 0;
}

} // namespace

void SetPathLogFile(const char *) {}
bool isFiscalPrinter() { return false; }
bool isEthernet() { return false; }

// device is the printer's name, number is the page width in millimetres, and extra, when positive,
// is the font's point size. Example: Init(name, 80, 9) gives an 80×60 mm page in 9-point
// monospace.
int Init(const char *device, int number, int extra)
{
    setError(QStringLiteral("No Error"));
    const QString name = plaindoc::text(device);
    // Only an installed printer of exactly this name: a receipt must never
    // count as printed on a printer that is not there.
    if (name.isEmpty() || !QPrinterInfo::availablePrinterNames().contains(name)) {
        // The early return leaves any printer and document from an earlier Init in place.
        setError(QStringLiteral("Printer ") + name + QStringLiteral(" not found"));
        return DRIVER_ERROR;
    }
    auto printer = std::make_unique<QPrinter>(QPrinterInfo::printerInfo(name), QPrinter::ScreenResolution);
    printer->setPageSize(QPageSize(QSizeF(number, 60), QPageSize::Millimeter));
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    auto doc = std::make_unique<QTextDocument>();
    // The document's page is the printer's page rect in points, so lines wrap at the paper width
    // set above.
    doc->setPageSize(printer->pageRect(QPrinter::Point).size());
    doc->setDocumentMargin(0);
    QFont font(QStringLiteral("monospace"));
    if (extra > 0)
        font.setPointSize(extra);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    doc->setDefaultFont(font);
    // Assigned only after both objects are built, so the state changes all at once.
    systemPrinter = std::move(printer);
    printDocument = std::move(doc);
    return 0;
}

void UnInit()
{
    // The document goes before the printer; after this, every printing call fails in ready().
    printDocument.reset();
    systemPrinter.reset();
}

void SetTitle(const char *l1, const char *l2, const char *l3, const char *l4)
{
    docs.setTitle(l1, l2, l3, l4);
}

void SetAdvertising(const char *text) { docs.setAdvertising(text); }
void SetFinalLine(const char *l1, const char *l2) { docs.setFinalLine(l1, l2); }

const char *getError() { return errorText.constData(); }

int StartChek()
{
    resetError();
    if (!ready())
        return DRIVER_ERROR;
    // Begins a new receipt and sets its running total to zero, dropping any receipt that was still
    // open.
    docs.startChek();
    return 0;
}

int LineChek(unsigned int, const char *name, bool pieceGoods, unsigned int count1000,
             unsigned int price100, unsigned int, unsigned int discount100)
{
    resetError();
    // Count and price are checked before ready(), so a zero count or zero price is reported even
    // when Init was never called.
    if (count1000 == 0) {
        setError(QStringLiteral("Parametr 'count' can not be 0"));
        return DRIVER_ERROR_COUNT;
    }
    if (price100 == 0) {
        setError(QStringLiteral("Parametr 'price' can not be 0"));
        return DRIVER_ERROR_PRICE;
    }
    if (!ready())
        return DRIVER_ERROR;
    // Count and price are already known to be non-zero here, so a failure can only mean no receipt
    // is open.
    if (docs.lineChek(name, pieceGoods, count1000, price100, discount100) != PlainDocuments::LineOk) {
        setError(QStringLiteral("Chek is not open!"));
        return DRIVER_ERROR;
    }
    return 0;
}

// Checks that a receipt is open; nothing is added to it and nothing is printed.
int LineChekRet()
{
    resetError();
    if (!ready())
        return DRIVER_ERROR;
    if (!docs.isOpen()) {
        setError(QStringLiteral("Chek is not open!"));
        return DRIVER_ERROR;
    }
    return 0;
}

int NoFiscalLineChek(const char *text)
{
    resetError();
    if (!ready())
        return DRIVER_ERROR;
    docs.noFiscalLine(text);
    return 0;
}

int EndChek(unsigned int receiptNo, int cash, int card, int certificate, int nonCash,
            int receiptDiscount, const char *date, const char *time, const char *, const char *)
{
    resetError();
    if (!ready())
        return DRIVER_ERROR;
    // endChek closes the receipt before printing, so a failed print still leaves it closed. The
    // last two strings are ignored.
    return print(docs.endChek(receiptNo, cash, card, certificate, nonCash, receiptDiscount, date, time));
}

int PrintNullChek()
{
    resetError();
    if (!ready())
        return DRIVER_ERROR;
    return print(docs.nullChek(QDateTime::currentDateTime()));
}

int CashIn(int sum, unsigned int receiptNo, const char *date, const char *time)
{
    resetError();
    if (!ready())
        return DRIVER_ERROR;
    return print(docs.cashIn(sum, receiptNo, date, time));
}

int CashOut(int sum, unsigned int receiptNo, const char *date, const char *time)
{
    resetError();
    if (!ready())
        return DRIVER_ERROR;
    return print(docs.cashOut(sum, receiptNo, date, time));
}

int Report(const char *title, const char *subtitle,
    PRINTER_REPORT_FIGURE_PARAMS,
    const char *date, const char *time)
{
    resetError();
    if (!ready())
        return DRIVER_ERROR;
    // The report reads these figures by 1-based number, so the order of PRINTER_REPORT_FIGURE_LIST
    // fixes what each row shows.
    const int figures[PRINTER_REPORT_FIGURES] = {PRINTER_REPORT_FIGURE_LIST};
    return print(docs.report(title, subtitle, figures, date, time));
}

int PrintHtmlStr(const char *html)
{
    resetError();
    if (!ready())
        return DRIVER_ERROR;
    // The caller's text is printed as HTML, without escaping.
    return print(plaindoc::text(html));
}
