// Recording printer driver for the tests: offers every export of the
// printer-driver contract (the plain-printer form of Report) and appends one
// line per call to the file named by ZUV_RECPRINTER_LOG, for example
//   LineChek(12, "Хліб", true, 1000, 1250, 1, 0)
// Texts are quoted (newlines as \n), a null pointer is written as null.
// ZUV_RECPRINTER_FISCAL=1 / ZUV_RECPRINTER_ETHERNET=1 set the answers of
// isFiscalPrinter / isEthernet. ZUV_RECPRINTER_FAIL="Export[@n],..." makes
// that export fail with DRIVER_ERROR and the text "<Export> failed" on
// every call, or on its n-th call only (counted since loading or UnInit).
// The environment is read at each call.
#define PRINTER_DRIVER_PLAIN_REPORT
#include "printerdriver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// getError() returns this text. Init() resets it to "No error" and a configured failure overwrites
// it; nothing else changes it.
std::string errorText;
// Calls per export name since loading or the last UnInit; the "@n" form of ZUV_RECPRINTER_FAIL
// compares against these counts.
std::map<std::string, int> callCounts;

// Only newlines are escaped; quotes and backslashes inside the text are written as they are. A
// null pointer is written as null without quotes.
std::string quoted(const char *s)
{
    if (!s)
        return "null";
    std::string out = "\"";
    for (; *s; ++s) {
        if (*s == '\n')
            out += "\\n";
        else
            out += *s;
    }
    return out + "\"";
}

struct Call
{
    std::string line;
    const char *name;
    explicit Call(const char *n) : line(std::string(n) + "("), name(n) {}
    Call &arg(const char *s) { return add(quoted(s)); }
    Call &arg(long long v) { return add(std::to_string(v)); }
    Call &arg(bool b) { return add(b ? "true" : "false"); }
    Call &add(const std::string &text)
    {
        // The first argument follows '(' directly and each later one gets ", " before it. A call
        // with no arguments is logged as "Name()".
        if (line.back() != '(')
            line += ", ";
        line += text;
        return *this;
    }
    // Writes the line; answers the configured failure or 0.
    int done()
    {
        line += ")\n";
        // Without ZUV_RECPRINTER_LOG, or when the file cannot be opened, nothing is written, but
        // the call is still counted and can still fail.
        if (const char *path = getenv("ZUV_RECPRINTER_LOG")) {
            if (FILE *f = fopen(path, "a")) {
                fputs(line.c_str(), f);
                fclose(f);
            }
        }
        // The count is raised before the failure check, so the first call has n = 1.
        const int n = ++callCounts[name];
        const char *shape = getenv("ZUV_RECPRINTER_FAIL");
        if (!shape)
            return 0;
        std::string s(shape);
        size_t pos = 0;
        // The items are separated by commas. For "LineChek@2,EndChek", only the second LineChek
        // call fails, while every EndChek call fails. Setting pos past the end stops the loop.
        while (pos <= s.size()) {
            size_t end = s.find(',', pos);
            if (end == std::string::npos)
                end = s.size();
            std::string item = s.substr(pos, end - pos);
            pos = end + 1;
            int nth = 0;
            const size_t at = item.find('@');
            if (at != std::string::npos) {
                // A missing or non-numeric number after '@' gives 0 from atoi, which makes every
                // call fail.
                nth = atoi(item.c_str() + at + 1);
                item.resize(at);
            }
            if (item == name && (nth == 0 || nth == n)) {
                errorText = std::string(name) + " failed";
                return DRIVER_ERROR;
            }
        }
        return 0;
    }
};

bool envFlag(const char *var)
{
    const char *v = getenv(var);
    // Only the exact value "1" counts as set; "true" or "yes" do not.
    return v && strcmp(v, "1") == 0;
}

} // namespace

void SetPathLogFile(const char *folder) { Call("SetPathLogFile").arg(folder).done(); }
bool isFiscalPrinter() { Call("isFiscalPrinter").done(); return envFlag("ZUV_RECPRINTER_FISCAL"); }
bool isEthernet() { Call("isEthernet").done(); return envFlag("ZUV_RECPRINTER_ETHERNET"); }

int Init(const char *device, int number, int extra)
{
    // The error text is reset before the call is logged, so a failing Init leaves "Init failed"
    // behind.
    errorText = "No error";
    return Call("Init").arg(device).arg((long long)number).arg((long long)extra).done();
}

void UnInit()
{
    Call("UnInit").done();
    // UnInit's own call is counted and then cleared, so the next "@n" count starts again at 1.
    callCounts.clear();
}

void SetTitle(const char *l1, const char *l2, const char *l3, const char *l4)
{
    Call("SetTitle").arg(l1).arg(l2).arg(l3).arg(l4).done();
}

void SetAdvertising(const char *text) { Call("SetAdvertising").arg(text).done(); }
void SetFinalLine(const char *l1, const char *l2) { Call("SetFinalLine").arg(l1).arg(l2).done(); }
const char *getError() { return errorText.c_str(); }

int StartChek() { return Call("StartChek").done(); }

int LineChek(unsigned int code, const char *name, bool pieceGoods, unsigned int count1000,
             unsigned int price100, unsigned int tax, unsigned int discount100)
{
    // The casts pick the integer overload; a bare unsigned int would be ambiguous between the long
    // long and bool overloads of arg().
    return Call("LineChek").arg((long long)code).arg(name).arg(pieceGoods).arg((long long)count1000)
        .arg((long long)price100).arg((long long)tax).arg((long long)discount100).done();
}

int NoFiscalLineChek(const char *text) { return Call("NoFiscalLineChek").arg(text).done(); }

int EndChek(unsigned int receiptNo, int cash, int card, int certificate, int nonCash,
            int receiptDiscount, const char *date, const char *time, const char *cardLast4,
            const char *authCode)
{
    return Call("EndChek").arg((long long)receiptNo).arg((long long)cash).arg((long long)card)
        .arg((long long)certificate).arg((long long)nonCash).arg((long long)receiptDiscount)
        .arg(date).arg(time).arg(cardLast4).arg(authCode).done();
}

int PrintNullChek() { return Call("PrintNullChek").done(); }

int CashIn(int sum, unsigned int receiptNo, const char *date, const char *time)
{
    return Call("CashIn").arg((long long)sum).arg((long long)receiptNo).arg(date).arg(time).done();
}

int CashOut(int sum, unsigned int receiptNo, const char *date, const char *time)
{
    return Call("CashOut").arg((long long)sum).arg((long long)receiptNo).arg(date).arg(time).done();
}

int ReportX() { return Call("ReportX").done(); }
int ReportZ() { return Call("ReportZ").done(); }

int Report(const char *title, const char *subtitle,
    PRINTER_REPORT_FIGURE_PARAMS,
    const char *date, const char *time)
{
    // The figures are logged as numbers between the subtitle and the date, in the order the list
    // macro gives them.
    const int figures[PRINTER_REPORT_FIGURES] = {PRINTER_REPORT_FIGURE_LIST};
    Call c("Report");
    c.arg(title).arg(subtitle);
    for (int v : figures)
        c.arg((long long)v);
    return c.arg(date).arg(time).done();
}

int EndChekRet(int a1, int a2, int a3, int a4, int a5, const char *s1, const char *s2,
               const char *s3, const char *s4)
{
    return Call("EndChekRet").arg((long long)a1).arg((long long)a2).arg((long long)a3)
        .arg((long long)a4).arg((long long)a5).arg(s1).arg(s2).arg(s3).arg(s4).done();
}

int StartChekRet() { return Call("StartChekRet").done(); }
int LineChekRet() { return Call("LineChekRet").done(); }

int ReportPeroidNum(const char *start, const char *end, bool shortForm)
{
    return Call("ReportPeroidNum").arg(start).arg(end).arg(shortForm).done();
}

int ReportPeroidDat(const char *start, const char *end, bool shortForm)
{
    return Call("ReportPeroidDat").arg(start).arg(end).arg(shortForm).done();
}

int PrintHtmlStr(const char *html) { return Call("PrintHtmlStr").arg(html).done(); }
