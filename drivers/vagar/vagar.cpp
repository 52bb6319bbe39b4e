// Scale driver of the first make: a 3-byte request, an 18-byte answer whose
// first six bytes are the weight's digits as numbers, units first. The one
// scale driver that writes log lines.
#include "scaleport.h"

using namespace scaleport;

namespace {
constexpr int kAnswerSize = 18;
const QByteArray kRequest("\x00\x00\x03", 3);

int fail(const QString &errorText, const QString &logLine)
{
    state().errorText = errorText;
    SCALE_LOG(QLogger::LOG_CRITICAL, logLine);
    return WEIGHT_ERROR;
}

// The six weight bytes as a number, or -1 when one of them is no digit value
// (a scale in text mode, a garbled or all-FF frame): never a guessed weight.
int decode(const QByteArray &answer)
{
    int grams = 0;
    for (int i = 5; i >= 0; --i) {
        const auto b = static_cast<unsigned char>(answer.at(i));
        if (b > 9)
            return -1;
        grams = grams * 10 + b;
    }
    return grams;
}
} // namespace

SCALE_COMMON_EXPORTS(OwnFiles::kVagarLog, OpenStyle::Reported)

ZUV_SCALE_EXPORT int getWeight(int /*value*/, int tries)
{
    if (!state().port)
        return fail("Port is not open!", QString::fromUtf8("In GetWeight: Порт не відкритий. "));
    beginWeighing();
    for (int count = tries - 1; count >= 1; --count) {
        QByteArray answer;
        switch (exchange(kRequest, kRequest.size(), &answer)) {
        case Exchange::NotTaken:
            SCALE_LOG(QLogger::LOG_CRITICAL, QString::fromUtf8("GetWeight Помилка запису в порт. ") + portError());
            return WEIGHT_ERROR;
        case Exchange::WriteTimeout:
            SCALE_LOG(QLogger::LOG_CRITICAL,
                      QString::fromUtf8("GetWeight Помилка запису в порт, таймаут. ") + portError());
            return WEIGHT_ERROR;
        case Exchange::Silent:
            SCALE_LOG(QLogger::LOG_DEBUG,
                      QString("GetWeight !m_port->waitForReadyRead(1000). count: %1, %2").arg(count).arg(portError()));
            discardBuffers();
            continue;
        case Exchange::Answer:
            if (answer.size() != kAnswerSize)
                return fail("Answer is not 18 byte",
                            QString::fromUtf8("GetWeight від ваги отримано не 18 бай. ") + portError());
            if (const int grams = decode(answer); grams >= 0)
                return grams;
            return fail("Answer is not a number", QString::fromUtf8("GetWeight від ваги отримано не число: ")
                                                      + QString::fromLatin1(answer.left(6).toHex(' ')));
        }
    }
    return fail("Timeout reqest to weight!", QString::fromUtf8("In GetWeight: Таймаут відповіді від ваги. "));
}
