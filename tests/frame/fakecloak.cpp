// Test stand-in for the password library exporting only one of its two
// functions (chosen at build time): "enc:" + Base64 of the UTF-8 text.
#include <QByteArray>
#include <QString>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef FAKE_MCRYPT
FAKE_EXPORT QString mcrypt(QString clear)
{
    return "enc:" + QString::fromLatin1(clear.toUtf8().toBase64());
}
#endif

#ifdef FAKE_MUCRYPT
FAKE_EXPORT QString mucrypt(QString stored)
{
    if (!stored.startsWith("enc:"))
        return QString();
    return QString::fromUtf8(QByteArray::fromBase64(stored.mid(4).toLatin1()));
}
#endif
