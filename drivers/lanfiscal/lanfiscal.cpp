// Driver of the network fiscal register: receipts, cash documents and reports
// as JSON documents over the register's HTTP interface; the register's Digest
// challenge is answered here, never by a library behind our back.
#include "printerdriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QSettings>
#include "ownfiles.h"
#include <QTcpSocket>
#include <QTextDocumentFragment>
#include <QUrl>

#include <algorithm>

#include "lfdigest.h"
#include "lfdocument.h"
#include "lferrors.h"
#include "lfhttp.h"
#include "lfjson.h"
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
// A challenge we must not answer: Basic (or any scheme but Digest) puts the
// password on the line as it is.
const char *const kUnsafeLogin = "РРО просить небезпечний спосіб входу, за якого пароль видно в мережі: пароль "
                                 "не надіслано. Увімкніть на РРО вхід Digest.";
// A stale refusal takes nothing, so it is answered again for as long as the
// reply time-out allows; this is the end when it never stops.
const char *const kStaleToTheEnd =
    "РРО до кінця часу очікування відхиляв вхід як застарілий: повторіть операцію.";
const char *const kNoConnection = "Немає зв'язку з РРО.";
const char *const kNotRegistered = " Документ не зареєстровано.";
const int kConnectTimeoutMs = 3000;
const int kDefaultReplyTimeoutMs = 5000;
// Far above any real answer (the error descriptions are a few kilobytes).
const int kMaxReplyBytes = 256 * 1024;
// How much of any piece of an answer (a body, a code, a list) a text or a
// log line may carry.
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
// Requests sent with each nonce the register gave us (RFC 7616 "nc").
QHash<QByteArray, quint32> nonceCounts;
int replyTimeoutMs = kDefaultReplyTimeoutMs;
bool isChekOpen = false;
bool isChekRetOpen = false;
QString strjsonch;
QString adverstrchek;
QString titlechek[4];
QString finallinechek[2];

// A text as one log line: what the cashier typed or the register answered
// never starts a line of its own, nor a field (TAB) of the log.
QString oneLine(const QString &t)
{
    QString out;
    out.reserve(t.size());
    for (const QChar c : t) {
        if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

#define LF_LOG(text)                                                                                     \
    do {                                                                                                 \
        if (logger)                                                                                      \
            logger->wlog(QLogger::LOG_DEBUG, QStringLiteral("lanfiscal"), QString::number(__LINE__), oneLine(text)); \
    } while (0)

QString txt(const char *p) { return p ? QString::fromUtf8(p) : QString(); }
QString num(qint64 n) { return QString::number(n); }

typedef QString (*CryptFn)(QString);

// The register's login from F_PRINTER of ZUV.ini in the application folder;
// the password passes through the password library as the database ones do.
bool readSettings(QString *error)
{
    const QString folder = settingsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : settingsFolder;
    QSettings ini(folder + "/" + OwnFiles::kSettings, QSettings::IniFormat);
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

// The request target of a URL text as it goes on the line: the document
// path's blank percent-encoded, as the register has always received it.
QByteArray targetOf(const QString &text)
{
    return QUrl(text, QUrl::TolerantMode).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
}

quint32 nextCount(const QByteArray &nonce)
{
    // A register hands out a few nonces an hour; this only bounds a hostile one.
    if (!nonceCounts.contains(nonce) && nonceCounts.size() >= 64)
        nonceCounts.clear();
    return ++nonceCounts[nonce];
}

QString cut(const QString &t)
{
    return t.size() > kExcerptChars ? t.left(kExcerptChars) + QStringLiteral("…") : t;
}

// Control and format characters of the peer's (line ends, terminal escapes,
// direction marks) replaced: a piece of an answer can neither start a line
// of its own in the log nor change how the cashier's text reads.
QString plain(QString t)
{
    for (QChar &c : t) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            c = QLatin1Char(' ');
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QChar(QChar::ReplacementCharacter);
    }
    return t;
}

// Any piece of an answer as it may appear in a text or a log line.
QString shown(const QString &t)
{
    return cut(plain(t));
}

// The start of an answer as one short line of plain text.
QString excerpt(const QByteArray &body)
{
    QString t = QString::fromUtf8(body.left(4 * kExcerptChars + 2048));
    if (t.contains(QLatin1Char('<')))
        t = QTextDocumentFragment::fromHtml(t).toPlainText();
    t = plain(t.simplified());
    if (t.size() > kExcerptChars || body.size() > 4 * kExcerptChars + 2048)
        t = t.left(kExcerptChars) + QStringLiteral("…");
    return t;
}

QString errorFromRRO(const QString &code, const QString &lang)
{
    LF_LOG("getErrorFromRRO param = " + code + " lang = " + lang);
    const QJsonValue text = g_jobj.value(lang).toObject().value("err").toObject().value(code);
    if (text.isString() && !text.toString().isEmpty())
        return shown(text.toString());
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
                + ' ' + detail);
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
        code = shown(err.toString());
        LF_LOG("getReplyError= " + code);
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
        code = shown(o.value("e").toString());
        LF_LOG("getReplyError= " + code);
        if (o.contains("f")) {
            const QJsonValue f = o.value("f");
            note = QStringLiteral("Невірний параметр № ") + (f.isString() ? shown(f.toString()) : num(f.toInt()));
        }
        if (o.contains("p")) {
            QString text;
            for (const QJsonValue v : o.value("p").toArray()) {
                if (text.size() > kExcerptChars)
                    break;
                text += code + '\n' + num(v.toInt()) + ", ";
            }
            return fail(cut(text));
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

// The judgement of a final answer (never a 401: the handshake ends those):
// 0 only for HTTP 200 with a JSON object whose "err" says success; *top
// receives that object.
int judge(Kind kind, const lf::HttpReply &a, QJsonObject *top)
{
    LF_LOG("getReplyError");
    if (!a.complete || a.status != 200)
        LF_LOG("getReplyError network= " + a.error + " status= " + num(a.status) + " body= " + excerpt(a.body));
    const bool fiscal = kind == Kind::Fiscal;
    const QString notRegistered = fiscal ? QString::fromUtf8(kNotRegistered) : QString();
    // The document left the till and no verdict came back.
    const bool mayBeTaken = fiscal && a.sent;
    if (a.tooLong && a.status == 0)
        return notUnderstood(kind, QStringLiteral("Заголовок відповіді довший за %1 КБ.").arg(lf::kMaxHeadBytes / 1024));
    if (a.tooLong)
        return notUnderstood(kind, QStringLiteral("Відповідь довша за %1 КБ: ").arg(kMaxReplyBytes / 1024)
                                       + excerpt(a.body));
    // Its framing broke HTTP's rules: where its body ends is not known.
    if (a.malformed)
        return notUnderstood(kind, QStringLiteral("Відповідь порушує правила HTTP.")
                                       + (a.status ? " HTTP " + num(a.status) : QString()));
    if (a.timedOut)
        return fail(mayBeTaken ? QString::fromUtf8(kMayBeRegistered) : QString::fromUtf8(kTimeoutText));
    if (!a.sent)
        return fail(QString::fromUtf8(kNoConnection) + notRegistered);
    if (a.status == 0)
        return fail(mayBeTaken ? QString::fromUtf8(kMayBeRegistered) : QString::fromUtf8(kNoConnection));
    if (a.status != 200)
        return notUnderstood(kind, "HTTP " + num(a.status) + (a.body.isEmpty() ? QString() : ": " + excerpt(a.body)));
    // The status came, the body broke off: the verdict is lost.
    if (!a.complete)
        return fail(mayBeTaken ? QString::fromUtf8(kMayBeRegistered) : QString::fromUtf8(kNoConnection));
    QByteArray body = a.body;
    const int nul = body.indexOf('\0');
    if (nul >= 0)
        body.truncate(nul);
    if (body.isEmpty())
        return notUnderstood(kind, QStringLiteral("Порожня відповідь."));
    // Judged in the very bytes the parser reads.
    const QByteArray json = lf::forParser(body);
    QString key;
    switch (lf::checkJson(json, &key)) {
    case lf::JsonCheck::RepeatedKey:
        LF_LOG("getReplyError json= repeated key");
        return notUnderstood(kind, "Ключ \"" + shown(key) + "\" повторюється: " + excerpt(body));
    case lf::JsonCheck::Invalid:
        LF_LOG("getReplyError json= not strict JSON");
        return notUnderstood(kind, excerpt(body));
    case lf::JsonCheck::Valid:
        break;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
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

// One request on a connection of its own; authorization is our Digest
// answer, or empty.
lf::HttpReply request(const QByteArray &method, const QByteArray &target, const QByteArray *body,
                      const QByteArray &authorization, const QDeadlineTimer &deadline)
{
    lf::HttpRequest req;
    req.address = strhost;
    req.port = quint16(port);
    req.method = method;
    req.target = target;
    // An IPv6 address goes in brackets (RFC 9110 7.2), as in the URL.
    const bool v6 = strhost.contains(QLatin1Char(':'));
    req.headers << qMakePair(QByteArray("Host"), (v6 ? '[' + strhost + ']' : strhost).toUtf8());
    if (body) {
        req.headers << qMakePair(QByteArray("User-Agent"), QByteArray("test"))
                    << qMakePair(QByteArray("Content-Type"), QByteArray("\"text/html\""));
        req.body = *body;
    }
    if (!authorization.isEmpty())
        req.headers << qMakePair(QByteArray("Authorization"), authorization);
    return lf::httpExchange(req, deadline, kMaxReplyBytes);
}

// One exchange: the request as it is; a Digest challenge answered by the
// same request once more, and again each time the register calls our answer
// stale, with the nonce of its new challenge: a 401 means it took nothing,
// and a nonce may have gone stale because another till used it up. A POST
// of the body, or a GET when body is null. All of it ends within the reply
// time-out.
int exchange(Kind kind, const QString &url, const QByteArray *body, QJsonObject *top)
{
    const QByteArray method = body ? "POST" : "GET";
    const QByteArray target = targetOf(url);
    const QDeadlineTimer deadline(replyTimeoutMs);
    const QString notRegistered = kind == Kind::Fiscal ? QString::fromUtf8(kNotRegistered) : QString();
    QElapsedTimer first;
    first.start();
    lf::HttpReply reply = request(method, target, body, QByteArray(), deadline);
    qint64 roundTripMs = first.elapsed();
    int answers = 0;
    while (reply.complete && reply.status == 401) {
        const QVector<lf::Challenge> offered = lf::parseChallenges(reply.values("www-authenticate"));
        QStringList schemes;
        for (const lf::Challenge &c : offered)
            schemes << QString::fromLatin1(c.scheme) + (lf::isStale(c) ? QStringLiteral(" stale") : QString());
        LF_LOG("getReplyError 401 schemes= " + cut(schemes.join(", ")) + " answers= " + num(answers));
        const lf::Challenge *digest = lf::pickDigest(offered);
        if (answers > 0 && !(digest && lf::isStale(*digest)))
            return fail(QString::fromUtf8(kLoginRefused) + notRegistered);
        if (!digest)
            return fail(QString::fromUtf8(kUnsafeLogin) + notRegistered);
        // Answered at once: a stale refusal means another till's request
        // took the nonce, and a moment's wait only hands it the next one too.
        // Not at the last moment, though: an answer cut off by the time-out
        // would leave the cashier not knowing whether it was registered.
        if (answers > 0 && deadline.remainingTime() < qMax<qint64>(replyTimeoutMs / 10, 4 * roundTripMs))
            return fail(QString::fromUtf8(kStaleToTheEnd) + notRegistered);
        const QByteArray nonce = digest->params.value("nonce");
        const QByteArray authorization = lf::digestAuthorization(
            *digest, regUser.toUtf8(), regPassword.toUtf8(), method, target, nextCount(nonce), lf::newCnonce());
        ++answers;
        QElapsedTimer roundTrip;
        roundTrip.start();
        reply = request(method, target, body, authorization, deadline);
        roundTripMs = roundTrip.elapsed();
    }
    return judge(kind, reply, top);
}

bool notConnected()
{
    if (connected)
        return false;
    gerror = QStringLiteral("No connection to the register: Init has not succeeded!");
    LF_LOG(gerror);
    return true;
}

// logged: the document as the log may hold it (no card data).
int postChek(const QString &document, const QString &logged)
{
    LF_LOG("getReplyError. pos = " + logged);
    LF_LOG("postChek strhttp= " + strhttp + " pos= " + logged);
    if (notConnected())
        return DRIVER_ERROR;
    const QByteArray body = document.toUtf8();
    return exchange(Kind::Fiscal, strhttp + "/cgi/chk HTTP/1.1", &body, nullptr);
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
    QJsonObject top;
    if (exchange(Kind::Description, strhttp + "/desc", nullptr, &top) != 0)
        return gerror;
    LF_LOG("Init RRO reply str= " + excerpt(QJsonDocument(top).toJson(QJsonDocument::Compact)));
    g_jobj = top;
    return QString();
}

int sendReport(const QString &url)
{
    if (notConnected())
        return DRIVER_ERROR;
    const int rc = exchange(Kind::Fiscal, url, nullptr, nullptr);
    LF_LOG("Report url= " + url);
    return rc;
}

} // namespace

PRINTER_DRIVER_EXPORT void SetPathLogFile(const char *folder)
{
    settingsFolder = txt(folder);
    pathLogFile = settingsFolder + QDir::separator() + OwnFiles::kRegisterLog;
    // QLogger makes the file its owner's only.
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
    // The log gets the receipt with the card's digits and the payment's
    // authorisation code masked.
    QString logged = strjsonch;
    if (card > 0) {
        strjsonch += lf::cardPayment(card, txt(cardLast4), txt(authCode));
        logged += lf::cardPayment(card, QLogger::masked(txt(cardLast4)), QLogger::masked(txt(authCode)));
    }
    QString rest;
    if (certificate > 0)
        rest += lf::certificatePayment(certificate);
    if (nonCash > 0)
        rest += lf::otherPayment(nonCash);
    if (cash > 0)
        rest += lf::cashPayment(cash);
    strjsonch += rest;
    logged += rest;
    strjsonch.chop(1);
    strjsonch += "]}";
    logged.chop(1);
    logged += "]}";
    LF_LOG("EndChek id_chek= " + num(receiptNo) + " cash= " + num(cash) + " sumdisk= " + num(receiptDiscount)
           + " bezn1= " + num(card) + " bezn2= " + num(certificate) + " bezn3= " + num(nonCash)
           + " strjsonch= " + logged);
    return postChek(strjsonch, logged);
}

static int cashDocument(const char *name, qint64 sum, int amount, unsigned int receiptNo)
{
    LF_LOG(QString::fromLatin1(name) + " summ = " + num(amount) + " chekid = " + num(receiptNo));
    gerror = QStringLiteral("No error");
    const QString doc = lf::cashDocument(sum, receiptNo, adverstrchek);
    LF_LOG(QString::fromLatin1(name) + " json= " + doc);
    return postChek(doc, doc);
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
    return postChek(QStringLiteral("(0)"), QStringLiteral("(0)"));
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
    return postChek(QString::fromUtf8(lf::kTestReturnReceipt), QString::fromUtf8(lf::kTestReturnReceipt));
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
