#include "lfjson.h"

#include <QSet>
#include <QVector>

namespace lf {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The string whose opening quote is at s[i]; i ends after its closing quote.
// Escapes are decoded (\u0065 and e are one key to the parser). False when
// the string does not end or holds an escape JSON does not know.
bool readString(const QByteArray &s, int &i, QString *out)
{
    const int n = s.size();
    ++i;
    int run = i;
    QString text;
    while (i < n && s[i] != '"') {
        if (s[i] != '\\') {
            ++i;
            continue;
        }
        if (out)
            text += QString::fromUtf8(s.constData() + run, i - run);
        if (i + 1 >= n)
            return false;
        const char e = s[i + 1];
        i += 2;
        switch (e) {
        case '"': text += QLatin1Char('"'); break;
        case '\\': text += QLatin1Char('\\'); break;
        case '/': text += QLatin1Char('/'); break;
        case 'b': text += QLatin1Char('\b'); break;
        case 'f': text += QLatin1Char('\f'); break;
        case 'n': text += QLatin1Char('\n'); break;
        case 'r': text += QLatin1Char('\r'); break;
        case 't': text += QLatin1Char('\t'); break;
        case 'u': {
            if (i + 4 > n)
                return false;
            int code = 0;
            for (int k = 0; k < 4; ++k) {
                const int h = hexValue(s[i + k]);
                if (h < 0)
                    return false;
                code = code * 16 + h;
            }
            i += 4;
            // A surrogate pair is two escapes; each half is one code unit.
            text += QChar(ushort(code));
            break;
        }
        default:
            return false;
        }
        run = i;
    }
    if (i >= n)
        return false;
    if (out)
        *out = text + QString::fromUtf8(s.constData() + run, i - run);
    ++i;
    return true;
}

} // namespace

bool repeatedKey(const QByteArray &json, QString *repeated)
{
    struct Container {
        bool object;
        bool expectKey;
        QSet<QString> keys;
    };
    QVector<Container> open;
    const int n = json.size();
    int i = 0;
    // Deeper than the parser goes (it refuses such a text): the look ends.
    const int kMaxDepth = 1024;
    while (i < n && open.size() <= kMaxDepth) {
        const char c = json[i];
        switch (c) {
        case '{':
            open.append(Container{true, true, {}});
            ++i;
            break;
        case '[':
            open.append(Container{false, false, {}});
            ++i;
            break;
        case '}':
        case ']':
            if (open.isEmpty() || open.last().object != (c == '}'))
                return false;
            open.removeLast();
            ++i;
            break;
        case ',':
            if (!open.isEmpty() && open.last().object)
                open.last().expectKey = true;
            ++i;
            break;
        case '"': {
            const bool isKey = !open.isEmpty() && open.last().object && open.last().expectKey;
            QString key;
            if (!readString(json, i, isKey ? &key : nullptr))
                return false;
            if (isKey) {
                Container &o = open.last();
                o.expectKey = false;
                if (o.keys.contains(key)) {
                    *repeated = key;
                    return true;
                }
                o.keys.insert(key);
            }
            break;
        }
        default:
            ++i;
        }
    }
    return false;
}

} // namespace lf
