// Driver of the network fiscal register: receipts, cash documents and reports
// as JSON documents over the register's HTTP interface, answered with the
// register's Digest challenge.
#include "printerdriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QAuthenticator>
#include <QSettings>
#include <QTcpSocket>
#include <QTextDocumentFragment>
#include <QTimer>

#include "lfdocument.h"
#include "lferrors.h"
#include "qlogger.h"

namespace {

const char *const kTimeoutText = "Таймаут відповіді від РРО";
const int kConnectTimeoutMs = 3000;
const int kDefaultReplyTimeoutMs = 5000;

// Module state: one register per loaded library.
QString gerror;
QByteArray gerrorBuffer;
QString strhttp = QStringLiteral("http://");
QString strhost;
int port = 80;
// Documents and reports go through managers of their own: Qt answers a
// challenge from its credential cache, without asking us, when the URL
// differs from the last one it asked about; with one URL per manager every
// challenge of a document reaches our handler (see DocumentBody).
QNetworkAccessManager *nam = nullptr;
QNetworkAccessManager *reportNam = nullptr;
QJsonObject g_jobj;
QLogger *logger = nullptr;
QString pathLogFile;
QString settingsFolder;
QString regUser, regPassword;
int replyTimeoutMs = kDefaultReplyTimeoutMs;
bool isChekOpen = false;
bool isChekRetOpen = false;
QString strjsonch;
QString adverstrchek;
QString titlechek[4];
QString finallinechek[2];

#define LF_LOG(text)                                                                                     \
    do {                                                                                                 \
        if (logger)                                                                                      \
            logger->wlog(QLogger::LOG_DEBUG, QStringLiteral("lanfiscal"), QString::number(__LINE__), (text)); \
    } while (0)

QString txt(const char *p) { return p ? QString::fromUtf8(p) : QString(); }
QString num(qint64 n) { return QString::number(n); }

typedef QString (*CryptFn)(QString);

// The register's login from F_PRINTER of ZUV.ini in the application folder;
// the password passes through the password library as the database ones do.
bool readSettings(QString *error)
{
    const QString folder = settingsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : settingsFolder;
    QSettings ini(folder + "/ZUV.ini", QSettings::IniFormat);
    ini.beginGroup("F_PRINTER");
    regUser = ini.value("LOGIN", "service").toString();
    const int timeout = ini.value("REPLY_TIMEOUT_MS", kDefaultReplyTimeoutMs).toInt();
    replyTimeoutMs = timeout >= 100 && timeout <= 600000 ? timeout : kDefaultReplyTimeoutMs;
    const QVariant stored = ini.value("PASSWORD");
    if (!stored.isValid()) {
        regPassword = QStringLiteral("380915");
        return true;
    }
    QLibrary cloak(folder + "/libcloak");
    const CryptFn uncrypt = cloak.load() ? reinterpret_cast<CryptFn>(cloak.resolve("mucrypt")) : nullptr;
    // Without the library the settings store writes passwords in clear.
    if (!uncrypt) {
        regPassword = stored.toString();
        return true;
    }
    regPassword = uncrypt(stored.toString());
    if (regPassword.isNull()) {
        *error = QStringLiteral("Не вдалося розшифрувати пароль РРО (F_PRINTER у ZUV.ini).");
        return false;
    }
    return true;
}

// The body of a POST. Qt sends a request again on its own when a connection
// drops before the answer; for a fiscal document that would register it
// twice. The body rewinds only for the resend that answers a Digest
// challenge, which the register has not registered.
class DocumentBody : public QIODevice
{
public:
    explicit DocumentBody(const QByteArray &data) : m_data(data) { open(QIODevice::ReadOnly); }
    void allowOneResend() { m_resends = 1; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool reset() override
    {
        if (pos() == 0)
            return true;
        if (m_resends <= 0)
            return false;
        --m_resends;
        return QIODevice::reset();
    }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(m_data.size()) - pos());
        memcpy(out, m_data.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    int m_resends = 0;
};

QNetworkAccessManager *newManager()
{
    auto *m = new QNetworkAccessManager;
    // Credentials go once per request: a refused password ends the request
    // with the network layer's error instead of asking again forever.
    QObject::connect(m, &QNetworkAccessManager::authenticationRequired, m,
                     [](QNetworkReply *reply, QAuthenticator *auth) {
                         if (reply->property("lfAuthSent").toBool())
                             return;
                         reply->setProperty("lfAuthSent", true);
                         auth->setUser(regUser);
                         auth->setPassword(regPassword);
                         if (auto *body = reply->findChild<DocumentBody *>())
                             body->allowOneResend();
                     });
    return m;
}

QUrl urlOf(const QString &text)
{
    QUrl url(text, QUrl::TolerantMode);
    url.setPort(port);
    return url;
}

// Waits for the reply with user input held back, so that no second document
// can start while the register works; a reply late past the time-out is
// abandoned. Returns false on the time-out.
bool waitFor(QNetworkReply *reply)
{
    if (reply->isFinished())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
        loop.quit();
    });
    timer.start(replyTimeoutMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return !timedOut;
}

QString errorFromRRO(const QString &code, const QString &lang)
{
    LF_LOG("getErrorFromRRO param = " + code + " lang = " + lang);
    const QJsonValue text = g_jobj.value(lang).toObject().value("err").toObject().value(code);
    if (text.isString() && !text.toString().isEmpty())
        return text.toString();
    LF_LOG("getErrorFromList param = " + code + " lang = " + lang);
    return lf::errorFromList(code, lang);
}

// The "err" element of a parsed reply: absent or without a code is success.
int judgeErr(const QJsonObject &top)
{
    QString code, note;
    const QJsonValue err = top.value("err");
    if (err.isString()) {
        code = err.toString();
        LF_LOG("getReplyError= " + code);
    } else {
        const QJsonObject o = err.toObject();
        if (o.value("e").isString())
            code = o.value("e").toString();
        LF_LOG("getReplyError= " + code);
        if (o.contains("f")) {
            const QJsonValue f = o.value("f");
            note = QStringLiteral("Невірний параметр № ") + (f.isString() ? f.toString() : num(f.toInt()));
        }
        if (o.contains("p")) {
            QString text;
            for (const QJsonValue v : o.value("p").toArray())
                text += code + '\n' + num(v.toInt()) + ", ";
            gerror = text;
            return DRIVER_ERROR;
        }
        if (o.contains("line"))
            note = "line=" + num(o.value("line").toInt());
    }
    if (code.isEmpty())
        return 0;
    gerror = errorFromRRO(code, "uk") + "\nNumber: " + code + '\n' + note;
    LF_LOG("getReplyError= " + gerror);
    return DRIVER_ERROR;
}

// First judgement of a finished reply; *top and *bodyText receive the body.
int getReplyError(QNetworkReply *reply, bool timedOut, QJsonObject *top = nullptr, QString *bodyText = nullptr)
{
    LF_LOG("getReplyError");
    if (timedOut) {
        gerror = QString::fromUtf8(kTimeoutText);
        LF_LOG("getReplyError= " + gerror);
        return DRIVER_ERROR;
    }
    if (reply->error() == QNetworkReply::ContentReSendError) {
        gerror = QStringLiteral("Зв'язок з РРО обірвався до відповіді. Документ не надіслано вдруге: "
                                "перевірте на РРО, чи його зареєстровано.");
        LF_LOG("getReplyError= " + gerror);
        return DRIVER_ERROR;
    }
    if (reply->error() != QNetworkReply::NoError) {
        gerror = reply->errorString();
        LF_LOG("getReplyError= " + gerror);
        return DRIVER_ERROR;
    }
    QByteArray body = reply->readAll();
    const int nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    const QString text = QString::fromUtf8(body);
    if (bodyText)
        *bodyText = text;
    if (text.isEmpty()) {
        gerror = QString::fromUtf8(kTimeoutText);
        LF_LOG("getReplyError= " + gerror);
        return DRIVER_ERROR;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &pe);
    if (pe.error != QJsonParseError::NoError) {
        gerror = pe.errorString() + '\n' + QTextDocumentFragment::fromHtml(text).toPlainText();
        LF_LOG("getReplyError= " + gerror);
        return DRIVER_ERROR;
    }
    if (top)
        *top = doc.object();
    return judgeErr(doc.object());
}

// One exchange through a manager: POST of a body, or GET when body is null.
int exchange(QNetworkAccessManager *m, const QUrl &url, const QByteArray *body, QJsonObject *top = nullptr,
             QString *bodyText = nullptr)
{
    QNetworkRequest req(url);
    QNetworkReply *reply;
    if (body) {
        req.setRawHeader("Host", strhost.toUtf8());
        req.setRawHeader("User-Agent", "test");
        req.setRawHeader("Content-Type", "\"text/html\"");
        auto *device = new DocumentBody(*body);
        reply = m->post(req, device);
        device->setParent(reply);
    } else {
        reply = m->get(req);
    }
    const bool timedOut = !waitFor(reply);
    const int rc = getReplyError(reply, timedOut, top, bodyText);
    // Replies are released at once; keeping them until UnInit grew without bound.
    reply->deleteLater();
    return rc;
}

bool notConnected()
{
    if (nam)
        return false;
    gerror = QStringLiteral("No connection to the register: Init has not succeeded!");
    LF_LOG(gerror);
    return true;
}

int postChek(const QString &document)
{
    LF_LOG("getReplyError. pos = " + document);
    LF_LOG("postChek strhttp= " + strhttp + " pos= " + document);
    if (notConnected())
        return DRIVER_ERROR;
    const QByteArray body = document.toUtf8();
    return exchange(nam, urlOf(strhttp + "/cgi/chk HTTP/1.1"), &body);
}

bool isConnect(const QString &host, int p, int timeoutMs)
{
    LF_LOG("isConnect host= " + host + " port= " + num(p) + " timeout= " + num(timeoutMs));
    if (timeoutMs == 0 || p == 0)
        return false;
    QTcpSocket socket;
    socket.connectToHost(host, quint16(p));
    const bool ok = socket.waitForConnected(timeoutMs);
    if (ok)
        socket.abort();
    return ok;
}

QString InitErrorRRO()
{
    LF_LOG("InitErrorRRO");
    QNetworkAccessManager *own = newManager();
    QJsonObject top;
    QString text;
    const int rc = exchange(own, urlOf(strhttp + "/desc"), nullptr, &top, &text);
    delete own;
    if (rc != 0)
        return gerror;
    LF_LOG("Init RRO reply str= " + text);
    g_jobj = top;
    return QString();
}

int sendReport(const QString &url)
{
    if (notConnected())
        return DRIVER_ERROR;
    const int rc = exchange(reportNam, urlOf(url), nullptr);
    LF_LOG("Report url= " + url);
    return rc;
}

} // namespace

PRINTER_DRIVER_EXPORT void SetPathLogFile(const char *folder)
{
    settingsFolder = txt(folder);
    pathLogFile = settingsFolder + QDir::separator() + "lanfiscal.log";
    delete logger;
    logger = new QLogger(pathLogFile, true, QLogger::LOG_DEBUG);
}

PRINTER_DRIVER_EXPORT bool isFiscalPrinter()
{
    LF_LOG("isFiscalPrinter");
    return true;
}

PRINTER_DRIVER_EXPORT bool isEthernet()
{
    LF_LOG("isEthernet");
    return true;
}

PRINTER_DRIVER_EXPORT int Init(const char *device, int number, int)
{
    LF_LOG("Init");
    const QString address = txt(device);
    QHostAddress ip;
    if (!ip.setAddress(address)) {
        LF_LOG("In Init. IP address is not valid! IP = " + address);
        gerror = QStringLiteral("IP address is not valid!");
        return DRIVER_ERROR;
    }
    if (number < 1 || number > 65535) {
        LF_LOG("In Init. IP port is not valid! port = " + num(number));
        gerror = QStringLiteral("IP port is not valid!");
        return DRIVER_ERROR;
    }
    QString settingsError;
    if (!readSettings(&settingsError)) {
        LF_LOG("In Init. " + settingsError);
        gerror = settingsError;
        return DRIVER_ERROR;
    }
    if (!isConnect(address, number, kConnectTimeoutMs)) {
        LF_LOG("In Init. Timeout connect to MG707! host = " + address + " port = " + num(number));
        gerror = QStringLiteral("Timeout connect to MG707!");
        return DRIVER_ERROR;
    }
    gerror = QStringLiteral("No Error");
    // A second Init replaces the connection instead of appending a second address.
    delete nam;
    delete reportNam;
    nam = newManager();
    reportNam = newManager();
    const QString hostPart = ip.protocol() == QAbstractSocket::IPv6Protocol ? '[' + address + ']' : address;
    strhttp = "http://" + hostPart;
    strhost = address;
    port = number;
    LF_LOG("Init strhttp= " + strhttp + " strhost= " + strhost + " port= " + num(port));
    const QString descError = InitErrorRRO();
    if (!descError.isEmpty()) {
        gerror = descError;
        return DRIVER_ERROR;
    }
    return 0;
}

PRINTER_DRIVER_EXPORT void UnInit()
{
    LF_LOG("UnInit");
    delete nam;
    nam = nullptr;
    delete reportNam;
    reportNam = nullptr;
    delete logger;
    logger = nullptr;
}

PRINTER_DRIVER_EXPORT const char *getError()
{
    LF_LOG("getError gerror = " + gerror);
    gerrorBuffer = gerror.toUtf8();
    return gerrorBuffer.constData();
}

PRINTER_DRIVER_EXPORT void SetTitle(const char *line1, const char *line2, const char *line3, const char *line4)
{
    LF_LOG("SetTitle");
    gerror = QStringLiteral("No error");
    titlechek[0] = txt(line1);
    titlechek[1] = txt(line2);
    titlechek[2] = txt(line3);
    titlechek[3] = txt(line4);
}

PRINTER_DRIVER_EXPORT void SetFinalLine(const char *line1, const char *line2)
{
    LF_LOG("SetFinalLine");
    gerror = QStringLiteral("No error");
    finallinechek[0] = txt(line1);
    finallinechek[1] = txt(line2);
}

PRINTER_DRIVER_EXPORT void SetAdvertising(const char *text)
{
    gerror.clear();
    adverstrchek = txt(text);
    LF_LOG("SetAdvertising = " + adverstrchek);
}

PRINTER_DRIVER_EXPORT int StartChek()
{
    LF_LOG("StartChek");
    gerror = QStringLiteral("No error");
    isChekOpen = true;
    strjsonch = "{\"F\":[" + (adverstrchek.isEmpty() ? QString() : lf::comment(adverstrchek));
    LF_LOG("StartChek strjsonch= " + strjsonch);
    return 0;
}

static bool checkOpen()
{
    if (isChekOpen)
        return true;
    gerror = QStringLiteral("Chek is not open!");
    return false;
}

PRINTER_DRIVER_EXPORT int LineChek(unsigned int code, const char *name, bool pieceGoods, unsigned int count1000,
                                   unsigned int price100, unsigned int tax, unsigned int discount100)
{
    const QString goods = txt(name);
    LF_LOG("LineChek. idgood = " + num(code) + " name = " + goods + " isNoWeight = " + num(pieceGoods ? 1 : 0)
           + " count = " + num(count1000) + " price = " + num(price100) + " tax = " + num(tax)
           + " disk = " + num(discount100));
    if (!checkOpen())
        return DRIVER_ERROR;
    gerror = QStringLiteral("No error");
    strjsonch += lf::goodsLine(code, goods, pieceGoods, count1000, price100, tax);
    if (discount100 != 0)
        strjsonch += lf::lineDiscount(discount100);
    LF_LOG("LineChek strjsonch= " + strjsonch);
    return 0;
}

PRINTER_DRIVER_EXPORT int NoFiscalLineChek(const char *text)
{
    const QString line = txt(text);
    LF_LOG("NoFiscalLineChek name= " + line);
    if (!checkOpen())
        return DRIVER_ERROR;
    gerror = QStringLiteral("No error");
    strjsonch += lf::comment(line);
    LF_LOG("NoFiscalLineChek name= " + line + " strjsonch= " + strjsonch);
    return 0;
}

PRINTER_DRIVER_EXPORT int EndChek(unsigned int receiptNo, int cash, int card, int certificate, int nonCash,
                                  int receiptDiscount, const char *, const char *, const char *cardLast4,
                                  const char *authCode)
{
    LF_LOG("EndChek");
    if (!checkOpen())
        return DRIVER_ERROR;
    gerror = QStringLiteral("No error");
    // Closed whatever the exchange gives: a retry starts a new receipt.
    isChekOpen = false;
    strjsonch += lf::receiptNumber(receiptNo);
    if (receiptDiscount != 0)
        strjsonch += lf::receiptDiscount(receiptDiscount);
    if (card > 0)
        strjsonch += lf::cardPayment(card, txt(cardLast4), txt(authCode));
    if (certificate > 0)
        strjsonch += lf::certificatePayment(certificate);
    if (nonCash > 0)
        strjsonch += lf::otherPayment(nonCash);
    if (cash > 0)
        strjsonch += lf::cashPayment(cash);
    strjsonch.chop(1);
    strjsonch += "]}";
    LF_LOG("EndChek id_chek= " + num(receiptNo) + " cash= " + num(cash) + " sumdisk= " + num(receiptDiscount)
           + " bezn1= " + num(card) + " bezn2= " + num(certificate) + " bezn3= " + num(nonCash)
           + " strjsonch= " + strjsonch);
    return postChek(strjsonch);
}

static int cashDocument(const char *name, qint64 sum, int amount, unsigned int receiptNo)
{
    LF_LOG(QString::fromLatin1(name) + " summ = " + num(amount) + " chekid = " + num(receiptNo));
    gerror = QStringLiteral("No error");
    const QString doc = lf::cashDocument(sum, receiptNo, adverstrchek);
    LF_LOG(QString::fromLatin1(name) + " json= " + doc);
    return postChek(doc);
}

PRINTER_DRIVER_EXPORT int CashIn(int sum, unsigned int receiptNo, const char *, const char *)
{
    return cashDocument("CashIn", sum, sum, receiptNo);
}

PRINTER_DRIVER_EXPORT int CashOut(int sum, unsigned int receiptNo, const char *, const char *)
{
    return cashDocument("CashOut", -qint64(sum), sum, receiptNo);
}

PRINTER_DRIVER_EXPORT int PrintNullChek()
{
    LF_LOG("PrintNullChek");
    gerror = QStringLiteral("No error");
    return postChek(QStringLiteral("(0)"));
}

PRINTER_DRIVER_EXPORT int StartChekRet()
{
    gerror = QStringLiteral("No error");
    LF_LOG("StartChekRet strjsonch= " + strjsonch);
    return 0;
}

PRINTER_DRIVER_EXPORT int LineChekRet()
{
    if (!isChekRetOpen) {
        gerror = QStringLiteral("Chek is not open!");
        return DRIVER_ERROR;
    }
    gerror = QStringLiteral("No error");
    LF_LOG("LineChekRet strjsonch= " + strjsonch);
    return 0;
}

PRINTER_DRIVER_EXPORT int EndChekRet(int a1, int a2, int a3, int a4, int a5, const char *, const char *,
                                     const char *, const char *)
{
    gerror = QStringLiteral("No error");
    LF_LOG("EndChekRet id_chek= " + num(a1) + " cash= " + num(a2) + " bezn1= " + num(a3) + " bezn2= " + num(a4)
           + " bezn3= " + num(a5) + " strjsonch= " + strjsonch);
    return postChek(QString::fromUtf8(lf::kTestReturnReceipt));
}

PRINTER_DRIVER_EXPORT int Report(const char *start, const char *end, unsigned int type)
{
    const QString s = txt(start), e = txt(end);
    gerror = QStringLiteral("No error");
    LF_LOG("Report num_dat_start= " + s + " num_dat_end= " + e + " type= " + num(type));
    const QString url = type < 30 ? strhttp + "/cgi/proc/printreport?" + num(type)
                                  : strhttp + "/cgi/proc/printfmreport?" + num(type - 30) + '&' + s + '&' + e
                                        + '&' + s + '&' + e;
    return sendReport(url);
}

PRINTER_DRIVER_EXPORT int ReportX()
{
    LF_LOG("ReportX");
    return Report("", "", 10);
}

PRINTER_DRIVER_EXPORT int ReportZ()
{
    LF_LOG("ReportZ");
    return Report("", "", 0);
}

static int periodReport(const char *name, const char *start, const char *end, bool shortForm)
{
    LF_LOG(QString::fromLatin1(name) + ". start = " + txt(start) + " end = " + txt(end)
           + " isShort = " + num(shortForm ? 1 : 0));
    return 0;
}

PRINTER_DRIVER_EXPORT int ReportPeroidNum(const char *start, const char *end, bool shortForm)
{
    return periodReport("ReportPeroidNum", start, end, shortForm);
}

PRINTER_DRIVER_EXPORT int ReportPeroidDat(const char *start, const char *end, bool shortForm)
{
    return periodReport("ReportPeroidDat", start, end, shortForm);
}
