// The contract between the cash desk and a receipt-printer driver library.
//
// A driver is a shared library in the application's printer/ folder that
// exports the functions below under plain C names. The cash desk resolves
// them by name at run time (the *Fn types); a driver defines them with
// PRINTER_DRIVER_EXPORT so that the compiler checks its signatures against
// the declarations here.
//
// Texts: every const char* is NUL-terminated UTF-8 owned by the caller and
// valid for the call only; a null pointer reads as an empty text. A driver
// copies what it keeps. getError() returns a buffer owned by the driver that
// stays valid and unchanged until the next call into the same driver.
//
// Money is whole kopecks, quantities are thousandths, dates "dd-MM-yyyy",
// times "hh:mm:ss". Operations returning int answer 0 on success; any other
// value is a failure whose reason is getError().
#ifndef ZUV_PRINTERDRIVER_H
#define ZUV_PRINTERDRIVER_H

#include <limits.h>

#define DRIVER_ERROR       INT_MAX         // 2147483647: failure, see getError()
#define DRIVER_ERROR_COUNT (INT_MAX - 1)   // LineChek of a plain printer: quantity 0
#define DRIVER_ERROR_PRICE (INT_MAX - 2)   // LineChek of a plain printer: price 0

// Number of shift figures the plain-printer Report takes between its
// subtitle and its date.
#define PRINTER_REPORT_FIGURES 37
// The 37 figure parameters of the plain-printer Report, and the same names
// as a list (for example to fill an array in a driver).
#define PRINTER_REPORT_FIGURE_PARAMS \
    int f1, int f2, int f3, int f4, int f5, int f6, int f7, int f8, int f9, int f10, \
    int f11, int f12, int f13, int f14, int f15, int f16, int f17, int f18, int f19, int f20, \
    int f21, int f22, int f23, int f24, int f25, int f26, int f27, int f28, int f29, int f30, \
    int f31, int f32, int f33, int f34, int f35, int f36, int f37
#define PRINTER_REPORT_FIGURE_LIST \
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12, f13, f14, f15, f16, f17, f18, f19, \
    f20, f21, f22, f23, f24, f25, f26, f27, f28, f29, f30, f31, f32, f33, f34, f35, f36, f37

#ifdef __cplusplus
#define PRINTER_DRIVER_C extern "C"
#else
#define PRINTER_DRIVER_C
#endif
#define PRINTER_DRIVER_EXPORT PRINTER_DRIVER_C __attribute__((visibility("default")))

// Function types, for the host's lookups by name.
typedef void (*PrnSetPathLogFileFn)(const char* folder);
typedef bool (*PrnIsFiscalPrinterFn)();
typedef bool (*PrnIsEthernetFn)();
// device, number, extra: address/port/0 (network register), port/baud/0
// (serial register), printer name/paper width mm/font points (plain printer)
typedef int (*PrnInitFn)(const char* device, int number, int extra);
typedef void (*PrnUnInitFn)();
typedef void (*PrnSetTitleFn)(const char* line1, const char* line2,
                              const char* line3, const char* line4);
typedef void (*PrnSetAdvertisingFn)(const char* text);
typedef void (*PrnSetFinalLineFn)(const char* line1, const char* line2);
typedef const char* (*PrnGetErrorFn)();
typedef int (*PrnStartChekFn)();
typedef int (*PrnLineChekFn)(unsigned int code, const char* name, bool pieceGoods,
                             unsigned int count1000, unsigned int price100,
                             unsigned int tax, unsigned int discount100);
typedef int (*PrnNoFiscalLineChekFn)(const char* text);
typedef int (*PrnEndChekFn)(unsigned int receiptNo, int cash, int card, int certificate,
                            int nonCash, int receiptDiscount, const char* date,
                            const char* time, const char* cardLast4, const char* authCode);
typedef int (*PrnPrintNullChekFn)();
typedef int (*PrnCashFn)(int sum, unsigned int receiptNo, const char* date, const char* time);
typedef int (*PrnReportXFn)();
typedef int (*PrnReportZFn)();
// Report of a plain printer: title, subtitle, 37 shift figures, date, time.
typedef int (*PrnReportPlainFn)(const char* title, const char* subtitle,
    PRINTER_REPORT_FIGURE_PARAMS,
    const char* date, const char* time);
// Report of a fiscal register: period start, period end, report type.
typedef int (*PrnReportFiscalFn)(const char* start, const char* end, unsigned int type);
typedef int (*PrnEndChekRetFn)(int a1, int a2, int a3, int a4, int a5,
                               const char* s1, const char* s2, const char* s3, const char* s4);
typedef int (*PrnStartChekRetFn)();
typedef int (*PrnLineChekRetFn)();
typedef int (*PrnReportPeriodFn)(const char* start, const char* end, bool shortForm);
typedef int (*PrnPrintHtmlStrFn)(const char* html);

// Exports, declared for driver builds only (PRINTER_DRIVER_BUILD) so that
// the host sees none of these names. Every driver defines the common ones; the driver's own notes say
// which of the optional ones (ReportX, ReportZ, EndChekRet, StartChekRet,
// ReportPeroidNum, ReportPeroidDat, PrintHtmlStr) it offers. Report has two
// forms: a driver defines PRINTER_DRIVER_PLAIN_REPORT or
// PRINTER_DRIVER_FISCAL_REPORT before including this header to get the
// declaration of its own form.
#ifdef PRINTER_DRIVER_BUILD
PRINTER_DRIVER_EXPORT void SetPathLogFile(const char* folder);
PRINTER_DRIVER_EXPORT bool isFiscalPrinter();
PRINTER_DRIVER_EXPORT bool isEthernet();
PRINTER_DRIVER_EXPORT int Init(const char* device, int number, int extra);
PRINTER_DRIVER_EXPORT void UnInit();
PRINTER_DRIVER_EXPORT void SetTitle(const char* line1, const char* line2,
                               const char* line3, const char* line4);
PRINTER_DRIVER_EXPORT void SetAdvertising(const char* text);
PRINTER_DRIVER_EXPORT void SetFinalLine(const char* line1, const char* line2);
PRINTER_DRIVER_EXPORT const char* getError();
PRINTER_DRIVER_EXPORT int StartChek();
PRINTER_DRIVER_EXPORT int LineChek(unsigned int code, const char* name, bool pieceGoods,
                              unsigned int count1000, unsigned int price100,
                              unsigned int tax, unsigned int discount100);
PRINTER_DRIVER_EXPORT int NoFiscalLineChek(const char* text);
PRINTER_DRIVER_EXPORT int EndChek(unsigned int receiptNo, int cash, int card, int certificate,
                             int nonCash, int receiptDiscount, const char* date,
                             const char* time, const char* cardLast4, const char* authCode);
PRINTER_DRIVER_EXPORT int PrintNullChek();
PRINTER_DRIVER_EXPORT int CashIn(int sum, unsigned int receiptNo, const char* date, const char* time);
PRINTER_DRIVER_EXPORT int CashOut(int sum, unsigned int receiptNo, const char* date, const char* time);
PRINTER_DRIVER_EXPORT int ReportX();
PRINTER_DRIVER_EXPORT int ReportZ();
PRINTER_DRIVER_EXPORT int EndChekRet(int a1, int a2, int a3, int a4, int a5,
                                const char* s1, const char* s2, const char* s3, const char* s4);
PRINTER_DRIVER_EXPORT int StartChekRet();
PRINTER_DRIVER_EXPORT int LineChekRet();
PRINTER_DRIVER_EXPORT int ReportPeroidNum(const char* start, const char* end, bool shortForm);
PRINTER_DRIVER_EXPORT int ReportPeroidDat(const char* start, const char* end, bool shortForm);
PRINTER_DRIVER_EXPORT int PrintHtmlStr(const char* html);
#if defined(PRINTER_DRIVER_PLAIN_REPORT)
PRINTER_DRIVER_EXPORT int Report(const char* title, const char* subtitle,
    PRINTER_REPORT_FIGURE_PARAMS,
    const char* date, const char* time);
#elif defined(PRINTER_DRIVER_FISCAL_REPORT)
PRINTER_DRIVER_EXPORT int Report(const char* start, const char* end, unsigned int type);
#endif
#endif // PRINTER_DRIVER_BUILD

#endif
