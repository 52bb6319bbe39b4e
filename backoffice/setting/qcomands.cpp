/*
 * A tab listing the comands table, together with the dialog that adds or edits one entry. The tab
 * loads through the base class query, and it opens the dialog only for users whose PERM_COMANDS is
 * full. The dialog reads the row when an id is given, caps the two text fields at their column
 * lengths, and checks the name, the path and the file on disk. It then checks permission and any
 * earlier unsettled save, inserts or updates, and closes with 1 only when the save succeeded. The
 * table is created on the first insert.
 */
#include "setting/qcomands.h"
#include "ui_qaddedtcomands.h"

#include <QFile>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

#include "dbcharset.h"
#include "permissions.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "qdbtransaction.h"
#include "qsqlrun.h"

namespace {

// Cuts the character before the cursor while the text is too long.
void keepLimit(QPlainTextEdit *edit, int limit)
{
    while (edit->toPlainText().size() > limit) {
        QTextCursor c = edit->textCursor();
        // With the cursor at the start there is nothing before it to cut, so the text is left long
        // and the loop ends.
        if (c.atStart())
            return;
        c.deletePreviousChar();
        edit->setTextCursor(c);
    }
}

} // namespace

bool QComands::createTable(QSqlDatabase &db, QObject *receiver)
{
    // IF NOT EXISTS makes the call harmless on every new save; it is called before each insert.
    const QString sql = QStringLiteral("CREATE TABLE IF NOT EXISTS comands (id INT UNSIGNED NOT NULL AUTO_INCREMENT,"
                                       "name CHAR(100) NOT NULL,comand VARCHAR(255) NOT NULL,"
                                       "param VARCHAR(255) NOT NULL DEFAULT '',PRIMARY KEY (id))" ZUV_TABLE_CHARSET);
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
    return false;
}

QComands::QComands(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In constructor QComands");
    m_columns = QStringList{"id", tr("назва")};
    m_widths = QList<int>{70, 300};
    InsertColumns(&m_columns, m_widths);
    // m_table and m_query are set before ShowData so the first load reads this table.
    m_table = QStringLiteral("comands");
    m_query = QStringLiteral("SELECT comands.id,comands.name FROM comands");
    // Editing is the commands' own permission, not the cash desks'.
    if (m_user && m_user->permis[PERM_COMANDS] == PL_FULL)
        connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) { EditRecord(i); });
    // Opening only reads: a database older than the table shows the
    // failed load, and the first saved command creates it.
    ShowData(-1);
}

QComands::~QComands()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In destructor ~QComands");
}

void QComands::AddRecord()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QComands::AddRecord");
    if (!writeAllowed(m_user, PERM_COMANDS, m_receiver) || !currentBeforeChange())
        return;
    QString id;
    // Taken before the dialog opens and handed to dialogEnded together with the dialog's result.
    const quint64 openedAt = QDbTransaction::unsettledSoFar();
    QAddEdtComands dlg(this, m_db, &id, m_receiver, dialogParent());
    if (!dialogEnded(dlg.exec(), openedAt, true, &id))
        return;
    // By now id holds what the dialog left in it after saving, and it is passed to editadd as the
    // new row's key.
    editadd(QStringLiteral("comands.id"), id, QModelIndex(), true, 0);
}

void QComands::EditRecord(QModelIndex index)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QComands::EditRecord");
    // targetRow resolves the index first; an invalid result, missing permission or a refused
    // currentBeforeChange stops before any dialog opens.
    index = targetRow(index);
    if (!index.isValid() || !writeAllowed(m_user, PERM_COMANDS, m_receiver) || !currentBeforeChange())
        return;
    // The id is read from column 0 of the clicked row, which the list query fills with comands.id.
    QString id = m_model->index(index.row(), 0).data().toString();
    const quint64 openedAt = QDbTransaction::unsettledSoFar();
    QAddEdtComands dlg(this, m_db, &id, m_receiver, dialogParent());
    if (!dialogEnded(dlg.exec(), openedAt, false, &id))
        return;
    editadd(QStringLiteral("comands.id"), id, index, false, 0);
}

void QComands::DelRecord()
{
    ZUV_POST(m_receiver, MSG_WARNING, tr("Видалення не реалізоване!"));
}

QAddEdtComands::QAddEdtComands(QComands *tab, QSqlDatabase *db, QString *id, QObject *receiver, QWidget *parent)
    : QRecordDialog(QStringLiteral("comands"), parent), ui(new Ui::QAddEdtComands), m_db(db), m_id(id), m_receiver(receiver), m_tab(tab)
{
    ui->setupUi(this);
    // The two text editors have no maximum length of their own, so these limits are enforced
    // through textChanged and keepLimit. The name field takes its limit directly through
    // setMaxLength.
    m_maxComand = QTab::GetMaxChar(m_db, m_receiver, "comands", "comand");
    m_maxParam = QTab::GetMaxChar(m_db, m_receiver, "comands", "param");
    ui->le_name->setMaxLength(QTab::GetMaxChar(m_db, m_receiver, "comands", "name"));
    connect(ui->pte_path, &QPlainTextEdit::textChanged, this, &QAddEdtComands::textChangPath);
    connect(ui->pte_param, &QPlainTextEdit::textChanged, this, &QAddEdtComands::textChangParam);
    connect(ui->pb_save, &QPushButton::clicked, this, &QAddEdtComands::btok);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QAddEdtComands::btcancel);
    connect(ui->pb_path, &QPushButton::clicked, this, &QAddEdtComands::selPath);
}

QAddEdtComands::~QAddEdtComands()
{
    delete ui;
}

int QAddEdtComands::exec()
{
    // An empty id opens the dialog in add mode with blank fields.
    if (m_id->isEmpty()) {
        setWindowTitle(tr("Додавання нового запису"));
        return QDialog::exec();
    }
    const QString sql =
        QStringLiteral("SELECT comands.name,comands.comand,comands.param FROM comands WHERE comands.id=?");
    QSqlQuery q(*m_db);
    if (!SqlRun::exec(q, sql, {m_id->toULongLong()})) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
        // A failed read returns 0 without showing the dialog, the same value a cancel gives.
        return 0;
    }
    // When no row matches, the fields stay empty but the dialog still opens titled with the id.
    if (q.next()) {
        ui->le_name->setText(q.value(0).toString());
        ui->pte_path->setPlainText(q.value(1).toString());
        ui->pte_param->setPlainText(q.value(2).toString());
    }
    setWindowTitle(tr("Редагування запису №") + *m_id);
    return QDialog::exec();
}

void QAddEdtComands::textChangPath()
{
    keepLimit(ui->pte_path, m_maxComand);
}

void QAddEdtComands::textChangParam()
{
    keepLimit(ui->pte_param, m_maxParam);
}

void QAddEdtComands::selPath()
{
    // Cancelling the file dialog gives an empty string, which replaces the current path.
    ui->pte_path->setPlainText(QFileDialog::getOpenFileName(this, tr("Відкрити"), QString(), "* (*.*)"));
}

void QAddEdtComands::btcancel()
{
    done(0);
}

void QAddEdtComands::btok()
{
    if (ui->le_name->text().isEmpty()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Назва не може бути пустою"));
        return;
    }
    const QString path = ui->pte_path->toPlainText();
    if (path.isEmpty()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Шлях прогамми, не може бути пустим"));
        return;
    }
    // The file must exist on this computer at the time of saving.
    if (!QFile::exists(path)) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("Файд прогамми, не знайдено"));
        return;
    }
    // Permission is checked again here so the dialog cannot write even if it was reached without
    // the tab's check.
    if (!QTab::writeAllowed(m_tab ? m_tab->loggedUser() : nullptr, PERM_COMANDS, m_receiver)
        || !earlierSaveSettled(SqlRun::connectionOf(m_db), m_receiver, m_id))
        return;
    // On a failed save the dialog stays open with its values, so the user can retry or cancel.
    if (m_id->isEmpty() ? NewRecord() : UpdateRecord())
        done(1);
}

bool QAddEdtComands::NewRecord()
{
    return save(QStringLiteral("INSERT INTO comands(name,comand,param) VALUES(:name,:comand,:param)"), true);
}

bool QAddEdtComands::UpdateRecord()
{
    return save(QStringLiteral("UPDATE comands SET name=:name,comand=:comand,param=:param WHERE comands.id=:id"),
                false);
}

bool QAddEdtComands::save(const QString &sql, bool isNew)
{
    // A command is a program the chain's computers start: only its own
    // permission at full level writes one, however the dialog was reached.
    if (!QTab::writeAllowed(m_tab ? m_tab->loggedUser() : nullptr, PERM_COMANDS, m_receiver))
        return false;
    // Only an insert needs the table to exist; an update can only reach a row that is already
    // there.
    if (isNew && !QComands::createTable(*m_db, m_receiver))
        return false;
    // the values in the order of the statement's placeholders
    QVariantList binds{ui->le_name->text(), ui->pte_path->toPlainText(), ui->pte_param->toPlainText()};
    if (!isNew)
        binds << m_id->toULongLong();
    // Only an insert passes m_id, the string AddRecord later hands to editadd.
    return saveRow(*m_db, SqlRun::reporter(m_receiver, ZUV_PLACE), {sql, binds}, isNew ? m_id : nullptr);
}
