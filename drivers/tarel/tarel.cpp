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

int fail(const char *text)
{
    state().errorText = QString::fromUtf8(text);
    return WEIGHT_ERROR;
}
} // namespace

SCALE_COMMON_EXPORTS("tarel.log", OpenStyle::Quiet)

ZUV_SCALE_EXPORT int getWeight(int value, int tries)
{
    const QByteArray req = request(value);
    if (!state().port)
        return WEIGHT_ERROR;
    beginWeighing();
    if (tries == 1)
        return fail("Timeout reqest to weight!");
    QByteArray answer;
    switch (exchange(req, kRequestSize, &answer)) {
    case Exchange::NotTaken:
    case Exchange::WriteTimeout:
        return WEIGHT_ERROR;
    case Exchange::Silent:
        return fail("Timeout reqest to weight!");
    case Exchange::Answer:
        break;
    }
    if (answer.size() != kAnswerSize)
        return fail("Answer is not 17 byte");
    QByteArray text;
    for (int i = 4; i >= 0; --i)
        text += answer.at(i);
    bool ok = false;
    const int grams = text.toInt(&ok, 10);
    // A garbled answer must not pass for an empty scale.
    if (!ok || grams < 0)
        return fail("Answer is not a number");
    return grams;
}
