#pragma once
// A program's settings as one table of keys (group, key, default, member,
// how it is stored), walked by both the reading and the writing of ZUV.ini,
// so that a key is said once.
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

namespace zuvini {

// A reference to the member that holds a key's value.
class Ref
{
public:
    Ref(QString &v) : m_kind(Text), m_p(&v) {}
    Ref(int &v) : m_kind(Int), m_p(&v) {}
    Ref(unsigned int &v) : m_kind(UInt), m_p(&v) {}
    Ref(bool &v) : m_kind(Bool), m_p(&v) {}
    // An int that the file holds as a flag: read as 1/0, written as a number.
    static Ref flagInt(int &v)
    {
        Ref r(v);
        r.m_kind = FlagInt;
        return r;
    }

    void set(const QVariant &v) const
    {
        switch (m_kind) {
        case Text: *static_cast<QString *>(m_p) = v.toString(); break;
        case Int: *static_cast<int *>(m_p) = v.toInt(); break;
        case UInt: *static_cast<unsigned int *>(m_p) = v.toUInt(); break;
        case Bool: *static_cast<bool *>(m_p) = v.toBool(); break;
        case FlagInt: *static_cast<int *>(m_p) = v.toBool() ? 1 : 0; break;
        }
    }
    QVariant get() const
    {
        switch (m_kind) {
        case Text: return *static_cast<QString *>(m_p);
        case Int: return *static_cast<int *>(m_p);
        case UInt: return *static_cast<unsigned int *>(m_p);
        case Bool: return *static_cast<bool *>(m_p);
        case FlagInt: return *static_cast<int *>(m_p) ? 1 : 0;
        }
        return QVariant();
    }

private:
    enum Kind { Text, Int, UInt, Bool, FlagInt } m_kind;
    void *m_p;
};

enum Flags {
    Plain = 0,
    Secret = 1,       // stored through the password library
    ReadOnly = 2,     // read, never written
    ClearDefault = 4, // a secret key that is absent gives its default as it is
};

template <class S>
struct Key {
    const char *group;
    const char *name;     // with repeat > 0 the stored names are name0 .. name<repeat-1>
    QVariant def;
    Ref (*member)(S &s, int index);
    int flags = Plain;
    int repeat = 0;
};

// How a program passes a secret through its password library. decrypt gets
// the stored text; encrypt returns false when the value must not be written.
struct Cipher {
    std::function<QString(const QString &stored, const char *group)> decrypt;
    std::function<bool(const QString &clear, const char *group, QString *stored)> encrypt;
};

template <class S, size_t N>
void read(QSettings &ini, const Key<S> (&keys)[N], S &s, const Cipher &cipher)
{
    for (const Key<S> &k : keys) {
        const int count = k.repeat > 0 ? k.repeat : 1;
        for (int i = 0; i < count; ++i) {
            const QString path = QLatin1String(k.group) + "/" + QLatin1String(k.name)
                                 + (k.repeat > 0 ? QString::number(i) : QString());
            const Ref ref = k.member(s, i);
            if (!(k.flags & Secret)) {
                ref.set(ini.value(path, k.def));
            } else if ((k.flags & ClearDefault) && !ini.contains(path)) {
                ref.set(k.def);
            } else {
                ref.set(cipher.decrypt(ini.value(path, k.def).toString(), k.group));
            }
        }
    }
}

template <class S, size_t N>
void write(QSettings &ini, const Key<S> (&keys)[N], S &s, const Cipher &cipher)
{
    for (const Key<S> &k : keys) {
        if (k.flags & ReadOnly)
            continue;
        const int count = k.repeat > 0 ? k.repeat : 1;
        for (int i = 0; i < count; ++i) {
            const QString path = QLatin1String(k.group) + "/" + QLatin1String(k.name)
                                 + (k.repeat > 0 ? QString::number(i) : QString());
            const QVariant value = k.member(s, i).get();
            if (!(k.flags & Secret)) {
                ini.setValue(path, value);
                continue;
            }
            QString stored;
            if (cipher.encrypt(value.toString(), k.group, &stored))
                ini.setValue(path, stored);
        }
    }
}

} // namespace zuvini

// The member of a table row: ZUV_INI_MEMBER(Class, member.path).
#define ZUV_INI_MEMBER(S, path) [](S &s, int) -> zuvini::Ref { return s.path; }
// The i-th entry of a list member that holds one value per repeat.
#define ZUV_INI_LIST(S, list) [](S &s, int i) -> zuvini::Ref { \
        while (s.list.size() <= i) { s.list.append(QString()); } return s.list[i]; }
