#pragma once
// Printing in the tests: what the recording printer driver was asked to do,
// and a private PDF queue on the test CUPS server whose output is read back
// as text.
#include <QStringList>
#include <QTemporaryDir>

namespace zuvtest {

// Points the recording driver (printer/recprinter, or recprinter_no_<Export>
// without that export) at a fresh log file; the destructor clears every
// ZUV_RECPRINTER_* setting again.
class PrinterRecording
{
public:
    PrinterRecording();
    ~PrinterRecording();
    PrinterRecording(const PrinterRecording &) = delete;
    PrinterRecording &operator=(const PrinterRecording &) = delete;

    void setKind(bool fiscal, bool ethernet = false);
    // "Export[@n],...": that export fails (on its n-th call only).
    void failOn(const QString &shape);
    // One entry per call, e.g. LineChek(12, "Хліб", true, 1000, 1250, 1, 0).
    QStringList calls() const;
    // Only the calls of these exports.
    QStringList calls(const QStringList &exports) const;
    void clear();

private:
    QTemporaryDir m_dir;
    QString m_log;
};

// A PDF queue of its own on the private CUPS server (CUPS_SERVER); every job
// lands in one file, which takeText() reads back with pdftotext.
class PdfQueue
{
public:
    PdfQueue();
    ~PdfQueue();
    PdfQueue(const PdfQueue &) = delete;
    PdfQueue &operator=(const PdfQueue &) = delete;

    // False (and a reason in error()) without the private CUPS server.
    bool isValid() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString name() const { return m_name; }
    // Waits until the queue has finished its jobs and the output is there,
    // returns its text and removes the file for the next job. Empty on
    // time-out (error() says why).
    QString takeText(int timeoutMs = 20000);

private:
    QTemporaryDir m_dir;
    QString m_name;
    QString m_out;
    QString m_error;
};

} // namespace zuvtest
