#pragma once
// dBASE III table files (type byte 3) read whole into memory: a read-only
// table model (column 0 the deletion flag, then the fields, text decoded
// from Windows-1251) and the raw bytes of one field of one record. The file
// is only read; a header that does not fit the file (more or fewer records
// than it holds among them) is refused with its reason.
#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

class QFile;
class QDbf;

class QDbfModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit QDbfModel(QObject *parent);
    ~QDbfModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    friend class QDbf;
    QByteArray field(int record, int column) const;
    void clear();

    QList<QString> m_headers;
    QByteArray m_records;
    QList<unsigned char> m_lengths;
    int m_recordLength = 0;
    int m_recordCount = 0;
    QVector<int> m_offsets;
};

class QDbf : public QObject
{
    Q_OBJECT
public:
    enum Error : qint64 { AlreadyOpen = -1, NotSupported = -2, BadHeader = -3 };

    explicit QDbf(QObject *parent);
    ~QDbf() override;

    qint64 Open(const QString &path);
    void Close();
    bool isOpen() const { return m_file != nullptr; }
    QDbfModel *GetModel() const { return m_model; }
    QByteArray dataArray(int record, int field) const { return m_model->field(record, field); }
    QString GetStrError() const { return m_errorText; }
    // Why the last Open failed, in Ukrainian for the user; empty after success.
    QString reason() const { return m_reason; }
    qint64 error() const { return m_error; }

    // The record count of a file's header, or -1; the file is only read.
    static int GetCountRecord(QString path, QObject *parent);

private:
    qint64 fail(qint64 code, const QString &text, const QString &reason);
    qint64 badHeader(const QString &reason);

    QObject *m_parent;
    QFile *m_file = nullptr;
    qint64 m_error = 0;
    QString m_errorText;
    QString m_reason;
    QDbfModel *m_model;
    int m_headerLength = 0;
};
