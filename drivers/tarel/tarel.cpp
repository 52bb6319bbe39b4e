// Scale driver of the second make: an 8-byte request carrying a five-digit
// number, a 17-byte answer whose first five bytes are the weight's ASCII
// digits, units first. One attempt; no log lines.
#include "scaleport.h"

using namespace scaleport;

namespace {
constexpr int kRequestSize = 8;
constexpr int kAnswerSize = 17;

QByteArray request(int value)
{
    // Padded with "0" on the right to five characters; a longer text is kept
    // whole (and then fails as a short write).
    QByteArray digits = QByteArray::number(value);
    while (digits.size() < 5)
        digits += '0';
    return QByteArray("\x00\x00\x02", 3) + digits;
}

int fail(const QString &text)
{
    state().errorText = text;
    return WEIGHT_ERROR;
}

bool allDigits(const QByteArray &text)
{
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return !text.isEmpty();
}

// Five characters: digits, padded with blanks on either side, a plus sign
// before them allowed ("  125", "+0125", "0125 "); a minus and four digits
// for a weight below zero (tare taken off an empty platform), named as such.
// Anything else (letters, control bytes, a sign or blank inside) is no
// weight at all: a garbled answer must not pass for an empty scale.
int decode(QByteArray text)
{
    while (text.startsWith(' '))
        text.remove(0, 1);
    while (text.endsWith(' '))
        text.chop(1);
    if (text.startsWith('+') && allDigits(text.mid(1)))
        return text.mid(1).toInt();
    if (allDigits(text))
        return text.toInt();
    if (text.startsWith('-') && allDigits(text.mid(1)))
        return fail("Weight is negative: " + QString::number(text.toInt()));
    return fail("Answer is not a number");
}
} // namespace

SCALE_COMMON_EXPORTS(OwnFiles::kTarelLog, OpenStyle::Quiet)

ZUV_SCALE_EXPORT int getWeight(int value, int tries)
{
    const QByteArray req = request(value);
    if (!state().port)
        return WEIGHT_ERROR;
    beginWeighing();
    if (tries == 1)
        return fail(QStringLiteral("Timeout reqest to weight!"));
    QByteArray answer;
    switch (exchange(req, kRequestSize, &answer)) {
    case Exchange::NotTaken:
    case Exchange::WriteTimeout:
        return WEIGHT_ERROR;
    case Exchange::Silent:
        return fail(QStringLiteral("Timeout reqest to weight!"));
    case Exchange::Answer:
        break;
    }
    if (answer.size() != kAnswerSize)
        return fail(QStringLiteral("Answer is not 17 byte"));
    QByteArray text;
    for (int i = 4; i >= 0; --i)
        text += answer.at(i);
    return decode(text);
}
