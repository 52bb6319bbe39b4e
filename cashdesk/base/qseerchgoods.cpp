#include "qseerchgoods.h"
#include "ui_qseerchgoods.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>

#include "goodsprice.h"
#include "qlogger.h"
#include "qqestion.h"
#include "sale/keys.h"
#include "sale/money.h"

QSeerchGoods::QSeerchGoods(QLogger *log, QString text, const QSqlDatabase &db, const unsigned int &priority,
                           QWidget *parent)
    : QTillDialog(parent, Qt::Popup), ui(new Ui::QSeerchGoods), m_log(log), m_db(db), m_priority(priority)
{
    ui->setupUi(this);
    setWindowTitle(tr("Пошук товару"));
    m_model = new QStandardItemModel(0, 4, ui->tv_goods);
    m_model->setHorizontalHeaderLabels({tr("Код"), tr("Штрих код"), tr("Назва"), tr("Ціна")});
    ui->tv_goods->setModel(m_model);
    const QFontMetrics fm(ui->tv_goods->font());
    ui->tv_goods->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("000000000")) + 5);
    ui->tv_goods->setColumnWidth(1, fm.horizontalAdvance(QStringLiteral("0000000000000")) + 10);
    ui->tv_goods->setColumnWidth(3, fm.horizontalAdvance(QStringLiteral("000000,00")) + 5);
    connect(ui->le_seerch, &QLineEdit::textChanged, this, &QSeerchGoods::change);
    connect(ui->pb_close, &QPushButton::clicked, this, &QSeerchGoods::exit);
    {
        const QSignalBlocker quiet(ui->le_seerch);
        if (text != QLatin1String(" "))
            ui->le_seerch->setText(text);
    }
    change(ui->le_seerch->text());
    for (QWidget *w : {static_cast<QWidget *>(ui->le_seerch), static_cast<QWidget *>(ui->tv_goods),
                       static_cast<QWidget *>(ui->pb_close)})
        w->installEventFilter(this);
    setResult(0);
}

QSeerchGoods::~QSeerchGoods()
{
    m_model->deleteLater();
    delete ui;
}

int QSeerchGoods::exec()
{
    ui->le_seerch->setFocus();
    return QDialog::exec();
}

void QSeerchGoods::change(QString str)
{
    // The typed text is bound, never part of the statement; "%" and "_" still
    // act as wildcards, as the cashier expects of a search. A row matches by
    // its goods' id or name, or by its own barcode: the two halves each scan
    // one table (the goods, the barcode index) before joining the few
    // matches, which keeps a keystroke fast on a full catalogue.
    const QString cols = QStringLiteral("SELECT fgoods.id,fdk_shc.shtrihcod,fgoods.name,") + goodsPriceOfDaySql()
                         + QStringLiteral(" AS prc ");
    const QString limit = QStringLiteral(" LIMIT ") + QString::number(kMaxRows);
    QString sql;
    if (str.isEmpty()) {
        sql = cols + QStringLiteral("FROM fgoods LEFT JOIN fdk_shc ON fgoods.id=fdk_shc.id_goods LIMIT 9");
    } else {
        sql = "(" + cols
              + "FROM fgoods LEFT JOIN fdk_shc ON fgoods.id=fdk_shc.id_goods WHERE fgoods.id LIKE :seerch OR "
                "fgoods.name LIKE :seerch" + limit + ") UNION (" + cols
              + "FROM fdk_shc STRAIGHT_JOIN fgoods ON fgoods.id=fdk_shc.id_goods WHERE fdk_shc.shtrihcod LIKE :seerch"
              + limit + ")" + limit;
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    bool ok = q.prepare(sql);
    if (ok) {
        q.bindValue(QStringLiteral(":priority"), m_priority);
        if (!str.isEmpty())
            q.bindValue(QStringLiteral(":seerch"), QString(QLatin1Char('%') + str + QLatin1Char('%')));
        ok = q.exec();
    }
    if (!ok) {
        const QString error = q.lastError().text();
        ZUV_LOG(m_log, QLogger::LOG_CRITICAL, tr("Помилка запиту") + error);
        QQestion::question(this, tr("Помилка запиту"), error, true);
        return;
    }
    m_model->removeRows(0, m_model->rowCount());
    QList<QList<QStandardItem *>> rows;
    while (q.next()) {
        auto *id = new QStandardItem;
        id->setData(q.value(0).toUInt(), Qt::EditRole);
        rows.append({id, new QStandardItem(q.value(1).toString()), new QStandardItem(q.value(2).toString()),
                     new QStandardItem(Money::text(q.value(3).toLongLong()))});
    }
    for (const auto &r : rows)
        m_model->appendRow(r);
    if (m_model->rowCount() > 0)
        ui->tv_goods->selectRow(0);
}

void QSeerchGoods::exit()
{
    finish(result());
}

void QSeerchGoods::retval()
{
    const QModelIndex cur = ui->tv_goods->currentIndex();
    int id = 0;
    if (m_model->rowCount() > 0 && cur.isValid())
        id = m_model->index(cur.row(), 0).data().toInt();
    setResult(id);
    exit();
}

void QSeerchGoods::nextSelect()
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    const QModelIndex cur = ui->tv_goods->currentIndex();
    ui->tv_goods->selectRow(cur.isValid() && cur.row() < rows - 1 ? cur.row() + 1 : 0);
}

bool QSeerchGoods::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, e);
    auto *k = static_cast<QKeyEvent *>(e);
    if (k->key() == Qt::Key_Backspace) {
        setResult(0);
        exit();
    } else if (TillKeys::isDelete(k)) {
        ui->le_seerch->clear();
    } else if (TillKeys::isEnter(k)) {
        retval();
    } else if (k->key() == Qt::Key_Plus) {
        nextSelect();
    } else if (k->key() == Qt::Key_Escape || k->key() == Qt::Key_Asterisk || k->key() == Qt::Key_Period
               || k->key() == Qt::Key_Comma || k->key() == Qt::Key_QuoteLeft) {
        // nothing
    } else if (!k->text().isEmpty()) {
        ui->le_seerch->setText(ui->le_seerch->text() + k->text());
    }
    return true;
}

void QSeerchGoods::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    ui->tv_goods->setColumnWidth(2, ui->tv_goods->width() - ui->tv_goods->columnWidth(0)
                                        - ui->tv_goods->columnWidth(1) - ui->tv_goods->columnWidth(3) - 15);
}
