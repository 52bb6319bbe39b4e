#include "namelookup.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <netdb.h>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "globallink.h"

namespace zuvlink {

namespace resolver {

long long steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A lookup's answer, handed by its thread to whoever waits for it: the
// thread outlives an abandoned wait.
struct Answer {
    int code; // getaddrinfo()'s
    std::vector<sockaddr_storage> addresses;
};

// Lookups whose thread still runs, abandoned ones too: a resolver that
// never answers must not pile up threads without end.
std::atomic<int> g_lookups{0};
const int kMaxLookups = 32;

// On the lookup's own thread: nothing of Qt, which may be gone by the
// time an abandoned lookup ends.
void resolve(std::promise<Answer> &told, const std::string &name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    Answer answer{::getaddrinfo(name.c_str(), nullptr, &hints, &list), {}};
    for (const addrinfo *a = answer.code == 0 ? list : nullptr; a; a = a->ai_next) {
        sockaddr_storage address{};
        std::memcpy(&address, a->ai_addr, std::min<size_t>(a->ai_addrlen, sizeof address));
        answer.addresses.push_back(address);
    }
    if (list)
        ::freeaddrinfo(list);
    // Counted off before the answer is told: whoever takes it may start the
    // next lookup at once.
    g_lookups.fetch_sub(1, std::memory_order_relaxed);
    told.set_value(std::move(answer));
}

// Why a lookup did not start, in the cashier's words; empty when it did and
// its answer is to come in answer.
QString startLookup(const std::string &name, std::future<Answer> *answer)
{
    if (g_lookups.fetch_add(1, std::memory_order_relaxed) >= kMaxLookups) {
        g_lookups.fetch_sub(1, std::memory_order_relaxed);
        return QStringLiteral("забагато пошуків ще не закінчено");
    }
    std::promise<Answer> told;
    std::future<Answer> coming = told.get_future();
    try {
        std::thread([told = std::move(told), name]() mutable { resolve(told, name); }).detach();
    } catch (const std::system_error &) {
        // No thread runs it, so none will count it off.
        g_lookups.fetch_sub(1, std::memory_order_relaxed);
        return QStringLiteral("система не дозволила запустити ще один потік");
    }
    *answer = std::move(coming);
    return QString();
}

// The answer of a finished lookup.
void takeAnswer(const Answer &r, Lookup &out)
{
    switch (r.code) {
    case 0:
        break;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
        out.result = Lookup::NoSuchName;
        return;
    case EAI_AGAIN:
        out.result = Lookup::Failed;
        out.why = QStringLiteral("служба імен зараз не відповідає");
        return;
    default:
        out.result = Lookup::Failed;
        out.why = QStringLiteral("служба імен відповіла помилкою (%1)").arg(QString::fromLocal8Bit(gai_strerror(r.code)));
        return;
    }
    for (const sockaddr_storage &a : r.addresses) {
        const QString address = QHostAddress(reinterpret_cast<const sockaddr *>(&a)).toString();
        if (!address.isEmpty() && !out.addresses.contains(address))
            out.addresses << address;
    }
    out.result = out.addresses.isEmpty() ? Lookup::NoSuchName : Lookup::Found;
}

// Seconds as the cashier reads them: whole, else to a tenth with a comma.
QString secondsText(long long ms)
{
    const long long tenths = (std::max(ms, 0LL) + 50) / 100;
    QString text = QString::number(tenths / 10);
    if (tenths % 10 != 0)
        text += QLatin1Char(',') + QString::number(tenths % 10);
    return text;
}

} // namespace resolver

Lookup lookUp(const QString &host, int timeoutMs)
{
    using namespace resolver;
    Lookup out;
    if (cutNow()) {
        out.result = Lookup::Cut;
        return out;
    }
    if (attemptEnded()) {
        out.result = Lookup::Ended;
        return out;
    }
    const QHostAddress numeric(host);
    if (!numeric.isNull()) {
        out.result = Lookup::Found;
        out.addresses << numeric.toString();
        return out;
    }
    const std::string name = QUrl::toAce(host).toStdString();
    if (name.empty()) {
        out.result = Lookup::NoSuchName;
        return out;
    }
    // As every wait on a server: the bound, the cut and the attempt looked
    // at in slices. A bound already spent asks the resolver nothing.
    const long long start = steadyMs();
    const long long bound = start + std::max(timeoutMs, 0);
    std::future<Answer> answer;
    for (;;) {
        const WaitStop stop = waitStop();
        if (stop != WaitStop::None) {
            out.result = stop == WaitStop::Cut ? Lookup::Cut : stop == WaitStop::Ended ? Lookup::Ended : Lookup::OutOfTime;
            break;
        }
        const long long now = steadyMs();
        if (now >= bound) {
            out.result = Lookup::OutOfTime;
            break;
        }
        if (!answer.valid()) {
            const QString notStarted = startLookup(name, &answer);
            if (!notStarted.isEmpty()) {
                out.why = QStringLiteral("пошук адрес не вдалося почати: ") + notStarted;
                return out;
            }
        }
        // A cut or the deadline met within the slice is seen at its end; a
        // slice of 0 means one of them has come, seen above at once.
        const long long slice = std::min<long long>(kWaitSliceMs, leftMs(int(bound - now)));
        if (answer.wait_for(std::chrono::milliseconds(slice)) == std::future_status::ready) {
            takeAnswer(answer.get(), out);
            break;
        }
    }
    out.waitedMs = steadyMs() - start;
    return out;
}

QString lookupFailure(const Lookup &lookup, const QString &server)
{
    switch (lookup.result) {
    case Lookup::Found:
        return QString();
    case Lookup::NoSuchName:
        return QStringLiteral("Адресу сервера %1 не знайдено.").arg(server);
    case Lookup::OutOfTime:
        return QStringLiteral("Адресу сервера %1 не знайдено за %2 с.").arg(server, resolver::secondsText(lookup.waitedMs));
    case Lookup::Cut:
        return cutText();
    case Lookup::Ended:
        return endedText();
    case Lookup::Failed:
        break;
    }
    return QStringLiteral("Адресу сервера %1 не знайдено: %2.").arg(server, lookup.why);
}

} // namespace zuvlink
