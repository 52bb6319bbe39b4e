// A resolver that answers late, preloaded into a test program: names
// ending in ".slowdns.test" wait ZUV_TEST_LOOKUP_DELAY_MS milliseconds, are
// written as a line to the file ZUV_TEST_LOOKUP_LOG (when set) and are then
// answered as the system's resolver answers: no such name for those ending
// in ".nx.slowdns.test", 127.0.0.2 and then 127.0.0.1 for those ending in
// ".two.slowdns.test", 127.0.0.2, 127.0.0.3 and then 127.0.0.1 for those
// ending in ".three.slowdns.test", 127.0.0.1 twice (as a name listed twice
// is answered) for those ending in ".dup.slowdns.test", else the loopback
// address. Every other name goes to the system's resolver.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <dlfcn.h>
#include <netdb.h>
#include <string>

namespace {

using GetAddrInfo = int (*)(const char *, const char *, const addrinfo *, addrinfo **);

bool endsWith(const char *text, const char *tail)
{
    const size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

GetAddrInfo systemResolver()
{
    static const GetAddrInfo next = reinterpret_cast<GetAddrInfo>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return next;
}

void sleepMs(long ms)
{
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// A name of several addresses, in the order given: the system's own lists,
// chained as its resolver chains one.
int chained(GetAddrInfo next, std::initializer_list<const char *> addresses, const char *service,
            const addrinfo *hints, addrinfo **res)
{
    addrinfo *head = nullptr;
    addrinfo **tail = &head;
    for (const char *address : addresses) {
        const int code = next(address, service, hints, tail);
        if (code != 0) {
            if (head)
                freeaddrinfo(head);
            return code;
        }
        while (*tail)
            tail = &(*tail)->ai_next;
    }
    *res = head;
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int getaddrinfo(const char *node, const char *service,
                                                                   const addrinfo *hints, addrinfo **res)
{
    const GetAddrInfo next = systemResolver();
    if (!next)
        return EAI_SYSTEM;
    if (!node || !endsWith(node, ".slowdns.test"))
        return next(node, service, hints, res);
    // Both read as the call starts: a test sets them for its next lookups
    // while earlier ones may still be waiting.
    const char *delay = std::getenv("ZUV_TEST_LOOKUP_DELAY_MS");
    const char *logPath = std::getenv("ZUV_TEST_LOOKUP_LOG");
    const long ms = delay ? std::strtol(delay, nullptr, 10) : 0;
    const std::string log = logPath ? logPath : "";
    if (ms > 0)
        sleepMs(ms);
    if (!log.empty()) {
        if (FILE *f = std::fopen(log.c_str(), "a")) {
            std::fprintf(f, "%s\n", node);
            std::fclose(f);
        }
    }
    if (endsWith(node, ".nx.slowdns.test"))
        return EAI_NONAME;
    if (endsWith(node, ".two.slowdns.test"))
        return chained(next, {"127.0.0.2", "127.0.0.1"}, service, hints, res);
    if (endsWith(node, ".three.slowdns.test"))
        return chained(next, {"127.0.0.2", "127.0.0.3", "127.0.0.1"}, service, hints, res);
    if (endsWith(node, ".dup.slowdns.test"))
        return chained(next, {"127.0.0.1", "127.0.0.1"}, service, hints, res);
    return next("127.0.0.1", service, hints, res);
}
