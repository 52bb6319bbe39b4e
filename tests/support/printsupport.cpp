/*
 * Drives two printing aids for the tests through the process environment and external commands.
 * PrinterRecording sets the ZUV_RECPRINTER_* variables that the recording driver reads at each
 * call, and reads back the log file that the driver appends to. PdfQueue uses lpadmin to add a
 * CUPS queue that writes into a file in its own temporary folder. It polls lpstat until no job is
 * left, turns the PDF into text with pdftotext, and removes the queue when it is destroyed. Each
 * external command goes through run().
 */
#include "printsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QUuid>

namespace zuvtest {

// These are all the variables the recording driver reads. Both the constructor and the destructor
// clear every one of them, so no failure or kind setting carries over from one test to the next.
static const char *const recVars[] = {"ZUV_RECPRINTER_LOG", "ZUV_RECPRINTER_FISCAL",
                                      "ZUV_RECPRINTER_ETHERNET", "ZUV_RECPRINTER_FAIL"};

PrinterRecording::PrinterRecording()
    : m_log(m_dir.filePath(QStringLiteral("calls.log")))
{
    for (const char *v : recVars)
        qunsetenv(v);
    qputenv("ZUV_RECPRINTER_LOG", QFile::encodeName(m_log));
}

PrinterRecording::~PrinterRecording()
{
    for (const char *v : recVars)
        qunsetenv(v);
}

void PrinterRecording::setKind(bool fiscal, bool ethernet)
{
    qputenv("ZUV_RECPRINTER_FISCAL", fiscal ? "1" : "0");
    qputenv("ZUV_RECPRINTER_ETHERNET", ethernet ? "1" : "0");
}

void PrinterRecording::failOn(const QString &shape)
{
    if (shape.isEmpty())
        qunsetenv("ZUV_RECPRINTER_FAIL");
    else
        qputenv("ZUV_RECPRINTER_FAIL", shape.toUtf8());
}

// A missing log, because no call was made yet or clear() removed it, gives an empty list.
QStringList PrinterRecording::calls() const
{
    QFile f(m_log);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList PrinterRecording::calls(const QStringList &exports) const
{
    QStringList out;
    for (const QString &c : calls()) {
        // An export's name is the text before the first '(', so "LineChek(12, ...)" is kept when
        // exports holds "LineChek".
        if (exports.contains(c.section(QLatin1Char('('), 0, 0)))
            out << c;
    }
    return out;
}

void PrinterRecording::clear()
{
    // The driver opens the log in append mode, so its next call creates the file again.
    QFile::remove(m_log);
}

static bool run(const QString &program, const QStringList &args, QString *output, QString *error)
{
    QProcess p;
    p.start(program, args);
    // A program that does not finish within 20 s, crashes or exits nonzero counts as failed. The
    // error then holds the program name, its standard error and QProcess's error string. Output is
    // read only on success.
    if (!p.waitForFinished(20000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = program + QStringLiteral(" failed: ") + QString::fromLocal8Bit(p.readAllStandardError())
                + p.errorString();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    return true;
}

PdfQueue::PdfQueue()
{
    const QString ppd = qEnvironmentVariable("ZUV_TEST_PPD");
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER") || ppd.isEmpty()) {
        m_error = QStringLiteral("no private CUPS server (run the tests through scripts/test.sh)");
        return;
    }
    m_name = QStringLiteral("zuvtest_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    m_out = m_dir.filePath(QStringLiteral("out.pdf"));
    // When lpadmin fails, its reason is stored in m_error, which makes isValid() false; the
    // destructor then leaves the queue alone.
    run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), m_name, QStringLiteral("-E"), QStringLiteral("-v"),
        QStringLiteral("file://") + m_out, QStringLiteral("-P"), ppd}, nullptr, &m_error);
}

PdfQueue::~PdfQueue()
{
    if (!m_name.isEmpty() && isValid())
        run(QStringLiteral("lpadmin"), {QStringLiteral("-x"), m_name}, nullptr, nullptr);
}

QString PdfQueue::takeText(int timeoutMs)
{
    if (!isValid())
        return {};
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QString pending;
        // lpstat -o lists the jobs still to do; the file is complete when none is left.
        if (QFileInfo(m_out).size() > 0 && run(QStringLiteral("lpstat"), {QStringLiteral("-o"), m_name}, &pending, nullptr)
            && pending.trimmed().isEmpty()) {
            QString text;
            if (!run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), m_out,
                QStringLiteral("-")}, &text, &m_error))
                return {};
            // The file is removed so that the next takeText() sees only the output of later jobs.
            QFile::remove(m_out);
            return text;
        }
        // Queued events of this process run between the 50 ms polls while the wait goes on.
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    m_error = QStringLiteral("nothing printed on ") + m_name;
    return {};
}

} // namespace zuvtest
