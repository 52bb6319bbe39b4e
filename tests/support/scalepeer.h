#pragma once
// A serial scale for tests: a socat pty pair with our scale emulator
// (tools/zuv-scale) on the far end. The driver under test opens portName().
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace zuvtest {

class ScalePeer
{
public:
    // make: "vagar" or "tarel"; the scale starts answering `grams`.
    explicit ScalePeer(const QString &make, int grams = 0);
    ~ScalePeer();
    ScalePeer(const ScalePeer &) = delete;
    ScalePeer &operator=(const ScalePeer &) = delete;

    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString portName() const { return m_port; }

    // One emulator command ("weight 125", "silent", "size 17", "raw 0102",
    // "split", "whole"); true once the emulator confirmed it.
    bool command(const QString &line);
    // The requests the scale received since the last call, as "REQ <hex>"
    // (well-formed) or "BAD <hex>"; waits up to 15 s for at least `atLeast`.
    QStringList takeRequests(int atLeast = 0);

private:
    QString readLine(int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_socat;
    QProcess m_emu;
    QString m_port;
    QString m_error;
    QStringList m_requests;
};

} // namespace zuvtest
