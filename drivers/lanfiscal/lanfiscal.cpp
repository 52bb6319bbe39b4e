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

#include <algorithm>

#include "lfdocument.h"
#include "lferrors.h"
#include "qlogger.h"

namespace {

const char *const kTimeoutText = "Таймаут відповіді від РРО";
// After the document left the till and no verdict came back: the one text of
// every such end, whether the line dropped or the time ran out.
const char *const kMayBeRegistered =
    "Зв'язок з РРО перервався після надсилання документа, відповіді немає: РРО міг його зареєструвати. "
    "Перевірте на РРО, чи зареєстровано цей документ, перш ніж повторювати.";
const char *const kNotUnderstood = "Відповідь РРО не зрозуміла.";
const char *const kNotCounted = " Документ не вважається надрукованим: перевірте на РРО, чи його зареєстровано, "
                                "перш ніж повторювати.";
const char *const kLoginRefused =
    "РРО не прийняв логін або пароль: перевірте ключі LOGIN і PASSWORD групи F_PRINTER у ZUV.ini.";
const char *const kNoConnection = "Немає зв'язку з РРО.";
const char *const kNotRegistered = " Документ не зареєстровано.";
const int kConnectTimeoutMs = 3000;
const int kDefaultReplyTimeoutMs = 5000;
// Far above any real answer (the error descriptions are a few kilobytes).
const int kMaxReplyBytes = 256 * 1024;
// How much of an answer the cashier's text and a log line may carry.
const int kExcerptChars = 200;
// The longest error text: the register's own texts and codes included.
const int kMaxErrorChars = 600;

// Module state: one register per loaded library.
QString gerror;
QByteArray gerrorBuffer;
QString strhttp = QStringLiteral("http://");
QString strhost;
int port = 80;
// Init succeeded in reaching the register; each exchange has a network
// manager of its own (see exchange()).
bool connected = false;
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

// The body of a request (empty for a GET). Qt sends a request again by
// itself when the connection drops before the answer; for a fiscal document
// or report that would register it twice, so the body refuses to rewind.
// The one resend it allows answers a Digest challenge: a 401 means the
// register has not taken the request.
class RequestBody : public QIODevice
{
    // Qt 5.15 rewinds a body three times for one resend, before sending
    // anything; the tests of a challenged GET and of a dropped one pin it.
    static const int kRewindsPerResend = 3;

public:
    explicit RequestBody(const QByteArray &data) : m_data(data) { open(QIODevice::ReadOnly); }
    void allowOneResend() { m_resends = 1; }
    // Bytes handed to the network so far.
    qint64 handedOut() const { return m_handedOut; }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool reset() override
    {
        if (m_resends > 0) {
            --m_resends;
            m_freeRewinds = kRewindsPerResend - 1;
            m_sinceRewind = 0;
            return QIODevice::reset();
        }
        if (m_freeRewinds > 0 && m_sinceRewind == 0) {
            --m_freeRewinds;
            return QIODevice::reset();
        }
        return false;
    }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = qMin(max, qint64(m_data.size()) - pos());
        memcpy(out, m_data.constData() + pos(), size_t(n));
        m_handedOut += n;
        m_sinceRewind += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    int m_resends = 0;
    qint64 m_handedOut = 0;
    qint64 m_sinceRewind = 0;
    int m_freeRewinds = 0;
};

// Credentials go once per exchange: a second challenge means the register
// refused them, and the exchange ends instead of asking again.
void answerChallenge(QNetworkReply *reply, QAuthenticator *auth)
{
    const int asked = reply->property("lfAsked").toInt() + 1;
    reply->setProperty("lfAsked", asked);
    if (asked > 1)
        return;
    auth->setUser(regUser);
    auth->setPassword(regPassword);
    if (auto *body = reply->findChild<RequestBody *>())
        body->allowOneResend();
}

QUrl urlOf(const QString &text)
{
    QUrl url(text, QUrl::TolerantMode);
    url.setPort(port);
    return url;
}

// The start of an answer as one short line of plain text.
QString excerpt(const QByteArray &body)
{
    QString t = QString::fromUtf8(body.left(4 * kExcerptChars + 2048));
    if (t.contains(QLatin1Char('<')))
        t = QTextDocumentFragment::fromHtml(t).toPlainText();
    t = t.simplified();
    for (QChar &c : t)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QChar(QChar::ReplacementCharacter);
    if (t.size() > kExcerptChars || body.size() > 4 * kExcerptChars + 2048)
        t = t.left(kExcerptChars) + QStringLiteral("…");
    return t;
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

// What an exchange is for: a document or report changes the register's
// fiscal memory; the description does not.
enum class Kind { Fiscal, Description };

int fail(const QString &text)
{
    gerror = text.size() > kMaxErrorChars ? text.left(kMaxErrorChars) + QStringLiteral("…") : text;
    LF_LOG("getReplyError= " + gerror);
    return DRIVER_ERROR;
}

int notUnderstood(Kind kind, const QString &detail)
{
    return fail(QString::fromUtf8(kNotUnderstood) + (kind == Kind::Fiscal ? QString::fromUtf8(kNotCounted) : QString())
                + '\n' + detail);
}

// The "err" element of a reply object, in the register's documented forms
// only: absent, "" or {} (or an empty "e") is success; a code as a string,
// or an object of "e" (string), "f" (number or string), "p" (numbers) and
// "line" (number), is the register's refusal; any other shape is not
// understood and never counts as printed.
int judgeErr(Kind kind, const QJsonObject &top)
{
    if (!top.contains("err"))
        return 0;
    const QJsonValue err = top.value("err");
    const auto odd = [&] {
        // Any JSON value as text: the one element of a list, its brackets cut.
        const QByteArray shown = QJsonDocument(QJsonArray{err}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
        return notUnderstood(kind, "\"err\": " + excerpt(shown));
    };
    const auto numbers = [](const QJsonValue &v) {
        const QJsonArray list = v.toArray();
        return v.isArray() && std::all_of(list.begin(), list.end(), [](const QJsonValue &e) { return e.isDouble(); });
    };
    QString code, note;
    if (err.isString()) {
        code = err.toString();
        LF_LOG("getReplyError= " + excerpt(code.toUtf8()));
    } else if (err.isObject()) {
        const QJsonObject o = err.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QJsonValue v = it.value();
            const bool documented = (it.key() == "e" && v.isString())
                                    || (it.key() == "f" && (v.isDouble() || v.isString()))
                                    || (it.key() == "line" && v.isDouble())
                                    || (it.key() == "p" && numbers(v));
            if (!documented)
                return odd();
        }
        code = o.value("e").toString();
        LF_LOG("getReplyError= " + excerpt(code.toUtf8()));
        if (o.contains("f")) {
            const QJsonValue f = o.value("f");
            note = QStringLiteral("Невірний параметр № ") + (f.isString() ? f.toString() : num(f.toInt()));
        }
        if (o.contains("p")) {
            QString text;
            for (const QJsonValue v : o.value("p").toArray()) {
                if (text.size() > kMaxErrorChars)
                    break;
                text += code + '\n' + num(v.toInt()) + ", ";
            }
            return fail(text);
        }
        if (o.contains("line"))
            note = "line=" + num(o.value("line").toInt());
        // A note without a code says something went wrong without saying what.
        if (code.isEmpty() && !note.isEmpty())
            return odd();
    } else {
        return odd();
    }
    if (code.isEmpty())
        return 0;
    return fail(errorFromRRO(code, "uk") + "\nNumber: " + code + '\n' + note);
}

// What came back from one exchange, before it is judged.
struct Answer {
    bool timedOut = false;
    bool tooLong = false;
    bool left = false; // the request (a document's body) reached the network
    int asked = 0;     // challenges Qt asked us to answer
    int status = 0;    // HTTP status, 0 when none arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText; // Qt's own text, for the log only
    QByteArray body;
};

// The judgement of an answer: 0 only for HTTP 200 with a JSON object whose
// "err" says success; *top receives that object.
int judge(Kind kind, const Answer &a, QJsonObject *top)
{
    LF_LOG("getReplyError");
    if (a.error != QNetworkReply::NoError || a.status != 200)
        LF_LOG("getReplyError network= " + a.errorText + " status= " + num(a.status) + " body= " + excerpt(a.body));
    const bool fiscal = kind == Kind::Fiscal;
    if (a.timedOut)
        return fail(fiscal && a.left ? QString::fromUtf8(kMayBeRegistered) : QString::fromUtf8(kTimeoutText));
    if (a.tooLong)
        return notUnderstood(kind, QStringLiteral("Відповідь довша за %1 КБ: ").arg(kMaxReplyBytes / 1024)
                                       + excerpt(a.body));
    if (a.error == QNetworkReply::AuthenticationRequiredError && a.asked > 1)
        return fail(QString::fromUtf8(kLoginRefused) + (fiscal ? QString::fromUtf8(kNotRegistered) : QString()));
    if (a.status == 0 && a.error != QNetworkReply::NoError) {
        const bool notSent = a.error == QNetworkReply::ConnectionRefusedError
                             || a.error == QNetworkReply::HostNotFoundError
                             || a.error == QNetworkReply::NetworkSessionFailedError;
        if (fiscal && a.left && !notSent)
            return fail(QString::fromUtf8(kMayBeRegistered));
        return fail(QString::fromUtf8(kNoConnection) + (fiscal ? QString::fromUtf8(kNotRegistered) : QString()));
    }
    if (a.status != 200)
        return notUnderstood(kind, "HTTP " + num(a.status) + (a.body.isEmpty() ? QString() : ": " + excerpt(a.body)));
    // The status came, the body broke off: the verdict is lost.
    if (a.error != QNetworkReply::NoError)
        return fail(fiscal ? QString::fromUtf8(kMayBeRegistered) : QString::fromUtf8(kNoConnection));
    QByteArray body = a.body;
    const int nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    if (body.isEmpty())
        return notUnderstood(kind, QStringLiteral("Порожня відповідь."));
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &pe);
    if (pe.error != QJsonParseError::NoError) {
        LF_LOG("getReplyError json= " + pe.errorString());
        return notUnderstood(kind, excerpt(body));
    }
    if (!doc.isObject())
        return notUnderstood(kind, excerpt(body));
    if (top)
        *top = doc.object();
    return judgeErr(kind, doc.object());
}

// One exchange from nothing: a network manager of its own, so a new
// connection and no remembered nonce (a register may honour a nonce once,
// or forget it when it restarts); each challenge is answered once. A POST
// of the body, or a GET when body is null. Connecting, sending, waiting and
// reading all end within the reply time-out; at most kMaxReplyBytes are read.
Answer exchange(const QUrl &url, const QByteArray *body)
{
    Answer a;
    auto *manager = new QNetworkAccessManager;
    QObject::connect(manager, &QNetworkAccessManager::authenticationRequired, manager, &answerChallenge);
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    auto *device = new RequestBody(body ? *body : QByteArray());
    QNetworkReply *reply;
    if (body) {
        req.setRawHeader("Host", strhost.toUtf8());
        req.setRawHeader("User-Agent", "test");
        req.setRawHeader("Content-Type", "\"text/html\"");
        reply = manager->post(req, device);
    } else {
        // A GET with an empty body of ours, so that Qt cannot repeat it by itself.
        reply = manager->sendCustomRequest(req, "GET", device);
    }
    device->setParent(reply);
    {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        const auto take = [&] {
            a.body += reply->read(kMaxReplyBytes + 1 - a.body.size());
            if (a.body.size() > kMaxReplyBytes || reply->bytesAvailable() > 0) {
                a.tooLong = true;
                reply->abort();
            }
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxReplyBytes) {
                a.tooLong = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            a.timedOut = true;
            reply->abort();
            loop.quit();
        });
        timer.start(replyTimeoutMs);
        if (!reply->isFinished())
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        if (!a.timedOut && !a.tooLong && reply->bytesAvailable() > 0)
            take();
    }
    // A GET carries no body to count: once sent it may have been acted on.
    a.left = body ? device->handedOut() > 0 : true;
    a.asked = reply->property("lfAsked").toInt();
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.error = reply->error();
    a.errorText = reply->errorString();
    // Both go now, not later: they hold code of this library, which the host
    // may unload next. Deleting the reply also releases the network thread
    // should it wait on us, so the manager's thread ends at once.
    delete reply;
    delete manager;
    return a;
}

bool notConnected()
{
    if (connected)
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
    return judge(Kind::Fiscal, exchange(urlOf(strhttp + "/cgi/chk HTTP/1.1"), &body), nullptr);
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
    const Answer a = exchange(urlOf(strhttp + "/desc"), nullptr);
    QJsonObject top;
    if (judge(Kind::Description, a, &top) != 0)
        return gerror;
    LF_LOG("Init RRO reply str= " + excerpt(a.body));
    g_jobj = top;
    return QString();
}

int sendReport(const QString &url)
{
    if (notConnected())
        return DRIVER_ERROR;
    const int rc = judge(Kind::Fiscal, exchange(urlOf(url), nullptr), nullptr);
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
    connected = true;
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
    connected = false;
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
