#pragma once
// The register's fiscal side: checks a document as the register does, keeps
// the drawer's cash and writes every registered document to the journal.
#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QString>

class RegBook
{
public:
    struct Result {
        bool registered = false;
        QByteArray reply; // JSON body of the answer
    };

    explicit RegBook(const QString &journalPath);

    // POST "/cgi/chk": a receipt ("F"), return ("R"), cash document ("IO") or "(0)".
    Result document(const QByteArray &body, const QString &host);
    // GET "/cgi/proc/printreport?N" and "/cgi/proc/printfmreport?...".
    Result report(int type, const QString &args, const QString &host);

    int count() const { return m_count; }
    qint64 drawer() const { return m_drawer; }
    // The register's own error texts, served at "/desc".
    static QJsonObject defaultDescription();

private:
    Result registerDoc(const QString &kind, const QByteArray &body, const QString &host);
    static Result refuse(const QJsonValue &err);
    Result receipt(const QString &kind, const QJsonArray &items, const QByteArray &body, const QString &host);
    Result cash(const QJsonArray &items, const QByteArray &body, const QString &host);

    QFile m_journal;
    int m_count = 0;
    qint64 m_drawer = 0; // kopecks of cash in the drawer
    int m_receiptsInShift = 0;
};
