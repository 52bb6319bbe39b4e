/*
 * Validates JSON bytes in one forward pass before Qt's parser reads them, and rewrites raw
 * byte-order marks inside strings as escapes. checkJson builds a Checker over the text and runs
 * it. run keeps a stack of open containers and alternates between expecting a value and expecting
 * a separator or closer. It calls member, string, number and literal, which each advance the
 * shared position m_i or report failure. Object keys are decoded and kept per open object, so a
 * repeat stops the walk with RepeatedKey. forParser works on its own and tracks only whether it is
 * inside a string.
 */
#include "lfjson.h"

#include <QSet>
#include <QTextCodec>
#include <QVector>

#include <cstring>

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

// The length of the UTF-8 sequence at s[i], 0 when it is not a valid one
// (an overlong form, a surrogate, past U+10FFFF, cut short).
int utf8Length(const QByteArray &s, int i)
{
    const int n = s.size();
    const uchar c = uchar(s[i]);
    // cont(k, lo, hi) tests the k-th byte after the lead against a range. The default 0x80..0xBF
    // accepts any continuation byte, and the narrowed ranges on the second byte exclude overlong
    // forms, surrogates and code points past U+10FFFF. A byte beyond the end fails, so a sequence
    // cut short gives 0.
    const auto cont = [&](int k, uchar lo = 0x80, uchar hi = 0xBF) {
        return i + k < n && uchar(s[i + k]) >= lo && uchar(s[i + k]) <= hi;
    };
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 fall through to 0, since they could only start overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c == 0xE0)
        return cont(1, 0xA0) && cont(2) ? 3 : 0;
    // 0xED must be tested before the general E1..EF range, which also contains it. Its second byte
    // is held to 80..9F so that the surrogate range ED A0..ED BF is refused.
    if (c == 0xED)
        return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c >= 0xE1 && c <= 0xEF)
        return cont(1) && cont(2) ? 3 : 0;
    // After F0 the second byte starts at 90, which refuses overlong four-byte forms: F0 9F 98 80
    // has length 4, while F0 8F 80 80 gives 0.
    if (c == 0xF0)
        return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3)
        return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4)
        return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    // A continuation byte 80..BF used as a lead, and F5..FF, end here.
    return 0;
}

// Checked UTF-8 as the parser reads it: a byte-order mark is a character
// like any other (QString::fromUtf8 would drop one that opens the run).
QString utf8(const char *p, int n)
{
    // IgnoreHeader keeps a leading byte-order mark as U+FEFF instead of dropping it, so a key that
    // begins with the mark stays distinct from the same key without it.
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(106)->toUnicode(p, n, &state);
}

// Walks the text once, without recursion; holds the keys of the objects
// still open, so at most the text's own size.
class Checker
{
public:
    explicit Checker(const QByteArray &s) : m_s(s), m_n(s.size()) {}

    // Returns Valid only if exactly one value, with only white space around it, reaches the end of
    // the text; *repeated is written only on RepeatedKey. needValue says whether a value is due
    // next. Example: for [1,{}] it pushes the array and reads 1, then takes the comma. It pushes
    // the object and closes it at once, then takes ]. With the stack empty and m_i at the end, it
    // returns Valid.
    JsonCheck run(QString *repeated)
    {
        struct Open {
            bool object;
            QSet<QString> keys;
        };
        QVector<Open> open;
        space();
        bool needValue = true;
        for (;;) {
            if (needValue) {
                if (m_i >= m_n)
                    return JsonCheck::Invalid;
                const char c = m_s[m_i];
                if (c == '{' || c == '[') {
                    // Checked before the push, so at most kMaxJsonDepth containers are ever open
                    // and the stack's memory stays bounded.
                    if (open.size() >= kMaxJsonDepth)
                        return JsonCheck::Invalid;
                    open.append(Open{c == '{', {}});
                    ++m_i;
                    space();
                    // An empty container closes at once. Otherwise an object must begin with a
                    // member here, while an array loops back with needValue still true to read its
                    // first element.
                    if (m_i < m_n && m_s[m_i] == (c == '{' ? '}' : ']')) {
                        ++m_i;
                        open.removeLast();
                        needValue = false;
                    } else if (c == '{') {
                        const JsonCheck k = member(open.last().keys, repeated);
                        if (k != JsonCheck::Valid)
                            return k;
                    }
                    continue;
                }
                // The first character alone picks the reader, so a leading '+', '.' or any other
                // byte is Invalid; each reader advances m_i past the value or returns false.
                const bool ok = c == '"'                       ? string(nullptr)
                                : c == '-' || (c >= '0' && c <= '9') ? number()
                                : c == 't'                     ? literal("true")
                                : c == 'f'                     ? literal("false")
                                : c == 'n'                     ? literal("null")
                                                               : false;
                if (!ok)
                    return JsonCheck::Invalid;
                needValue = false;
                continue;
            }
            // After a value comes white space, then either the end of the text (nothing open) or a
            // separator or closer for the innermost container.
            space();
            if (open.isEmpty())
                return m_i == m_n ? JsonCheck::Valid : JsonCheck::Invalid;
            if (m_i >= m_n)
                return JsonCheck::Invalid;
            const char c = m_s[m_i++];
            Open &o = open.last();
            // In an object a comma must be followed by a full member, so {"a":1,} fails in member.
            // In an array, [1,] fails because ] is not a value.
            if (c == ',') {
                space();
                if (o.object) {
                    const JsonCheck k = member(o.keys, repeated);
                    if (k != JsonCheck::Valid)
                        return k;
                }
                needValue = true;
            } else if (c == (o.object ? '}' : ']')) {
                open.removeLast();
            } else {
                return JsonCheck::Invalid;
            }
        }
    }

private:
    void space()
    {
        while (m_i < m_n && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\n' || m_s[m_i] == '\r'))
            ++m_i;
    }

    // A key, its colon and the space before the value.
    JsonCheck member(QSet<QString> &keys, QString *repeated)
    {
        QString key;
        if (m_i >= m_n || m_s[m_i] != '"' || !string(&key))
            return JsonCheck::Invalid;
        if (keys.contains(key)) {
            if (repeated)
                *repeated = key;
            return JsonCheck::RepeatedKey;
        }
        keys.insert(key);
        space();
        if (m_i >= m_n || m_s[m_i] != ':')
            return JsonCheck::Invalid;
        ++m_i;
        space();
        return JsonCheck::Valid;
    }

    // The string whose opening quote is at the position; decoded into *out
    // when given (\u0065 and e are one key to the parser).
    bool string(QString *out)
    {
        ++m_i;
        // run marks the start of the raw stretch since the last escape. Raw bytes are only
        // validated and skipped here; they are converted in whole stretches when an escape or the
        // closing quote is met.
        int run = m_i;
        QString text;
        for (;;) {
            if (m_i >= m_n)
                return false;
            const uchar c = uchar(m_s[m_i]);
            if (c == '"')
                break;
            // Raw control bytes below 0x20 are refused, because inside a string they must be
            // escaped.
            if (c < 0x20)
                return false;
            if (c != '\\') {
                const int len = utf8Length(m_s, m_i);
                if (len == 0)
                    return false;
                m_i += len;
                continue;
            }
            // The raw stretch before the backslash is decoded only when the caller wants the text,
            // so a value string is checked but never built.
            if (out)
                text += utf8(m_s.constData() + run, m_i - run);
            if (m_i + 1 >= m_n)
                return false;
            const char e = m_s[m_i + 1];
            m_i += 2;
            QChar decoded;
            switch (e) {
            case '"': decoded = QLatin1Char('"'); break;
            case '\\': decoded = QLatin1Char('\\'); break;
            case '/': decoded = QLatin1Char('/'); break;
            case 'b': decoded = QLatin1Char('\b'); break;
            case 'f': decoded = QLatin1Char('\f'); break;
            case 'n': decoded = QLatin1Char('\n'); break;
            case 'r': decoded = QLatin1Char('\r'); break;
            case 't': decoded = QLatin1Char('\t'); break;
            case 'u': {
                if (m_i + 4 > m_n)
                    return false;
                int code = 0;
                for (int k = 0; k < 4; ++k) {
                    const int h = hexValue(m_s[m_i + k]);
                    if (h < 0)
                        return false;
                    // Example: the digits 0, 0, e, 9 give ((0*16+0)*16+14)*16+9 = 233.
                    code = code * 16 + h;
                }
                m_i += 4;
                // A surrogate pair is two escapes; each half is one code unit.
                decoded = QChar(ushort(code));
                break;
            }
            default:
                return false;
            }
            if (out)
                text += decoded;
            // The next raw stretch starts right after the escape.
            run = m_i;
        }
        if (out)
            *out = text + utf8(m_s.constData() + run, m_i - run);
        // Steps past the closing quote.
        ++m_i;
        return true;
    }

    bool digits()
    {
        const int start = m_i;
        while (m_i < m_n && m_s[m_i] >= '0' && m_s[m_i] <= '9')
            ++m_i;
        return m_i > start;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool number()
    {
        // A leading 0 is taken alone, so in 012 this reads 0 and run then fails at the 1, where it
        // expects a separator or the end. Inputs like 1. and 1e fail here, because digits()
        // demands at least one digit.
        if (m_s[m_i] == '-')
            ++m_i;
        if (m_i >= m_n)
            return false;
        if (m_s[m_i] == '0')
            ++m_i;
        else if (!digits())
            return false;
        if (m_i < m_n && m_s[m_i] == '.') {
            ++m_i;
            if (!digits())
                return false;
        }
        if (m_i < m_n && (m_s[m_i] == 'e' || m_s[m_i] == 'E')) {
            ++m_i;
            if (m_i < m_n && (m_s[m_i] == '+' || m_s[m_i] == '-'))
                ++m_i;
            if (!digits())
                return false;
        }
        return true;
    }

    bool literal(const char *word)
    {
        const int len = int(std::strlen(word));
        // Compares exactly the word's bytes. A longer run such as truex passes here and fails
        // afterwards in run.
        if (m_n - m_i < len || std::memcmp(m_s.constData() + m_i, word, size_t(len)) != 0)
            return false;
        m_i += len;
        return true;
    }

    // This is a reference, so the Checker must not outlive the array it was built from; in
    // checkJson it lives for one call only.
    const QByteArray &m_s;
    const int m_n;
    int m_i = 0;
};

} // namespace

JsonCheck checkJson(const QByteArray &json, QString *key)
{
    return Checker(json).run(key);
}

QByteArray forParser(const QByteArray &json)
{
    // Only a mark that is a character of a string: one right after a
    // backslash must stay the invalid escape it is, not become "\\".
    QByteArray out;
    const int n = json.size();
    bool inString = false;
    int from = 0;
    for (int i = 0; i < n; ++i) {
        const char c = json[i];
        if (!inString) {
            inString = c == '"';
        } else if (c == '\\') {
            // Skipping the escaped byte keeps \" from ending the string, and leaves a mark right
            // after a backslash untouched.
            ++i;
        } else if (c == '"') {
            inString = false;
        } else if (c == '\xEF' && i + 2 < n && json[i + 1] == '\xBB' && json[i + 2] == '\xBF') {
            out.append(json.constData() + from, i - from).append("\\uFEFF");
            i += 2;
            from = i + 1;
        }
    }
    // from stays 0 only when nothing was replaced, because a mark inside a string always comes
    // after its opening quote.
    return from == 0 ? json : out.append(json.constData() + from, n - from);
}

} // namespace lf
