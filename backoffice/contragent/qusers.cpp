/*
 * Provides the users list tab and the dialog that adds or edits one user. QUsers fills its three
 * filters and builds a WHERE clause in seerch, which loadList runs for both the list and its
 * count. Edit and Add open QAddEdtUser and refresh the saved row afterwards. The dialog loads its
 * choices and, for an existing id, the user's fields. On OK it checks the logged user's rights and
 * calls write, which refuses a taken password, binds an INSERT or UPDATE in placeholder order,
 * runs it once in a transaction, and adds a change-stamp row.
 */
#include "contragent/qusers.h"
#include "ui_qaddedtuser.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QVBoxLayout>

#include "permissions.h"
#include "qloadeduser.h"
#include "qdbtransaction.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qupdatebd.h"

namespace {

// kUsersCount uses the same joins, so one condition can refer to shops.address in both statements.
const char kUsersSelect[] =
    "SELECT users.id,users.login,users.name,users.surname,users.key_prem,users.telephone,group_premission.name, "
    "group_shop.name, shops.address FROM users LEFT JOIN group_premission ON users.id_g_prem=group_premission.id "
    "LEFT JOIN group_shop ON users.id_group=group_shop.id LEFT JOIN shops ON users.id_shop=shops.id";
const char kUsersCount[] =
    "SELECT COUNT(*) FROM users LEFT JOIN group_premission ON users.id_g_prem=group_premission.id "
    "LEFT JOIN group_shop ON users.id_group=group_shop.id LEFT JOIN shops ON users.id_shop=shops.id";

// There are nine headings for the nine selected columns. The fifth, "Телефон", shows key_prem and
// the sixth shows telephone.
const char *const kHeaders[] = {"id", "LOGIN", "Ім'я", "Призвище", "Телефон", "Телефон2", "Група доступу", "Група",
                                "Магазин"};

bool fullRights(const QLoadedUser *user)
{
    // A null user has no rights.
    return user && user->permis[PERM_TAB_USERS] == PL_FULL;
}

} // namespace

// ---------------------------------------------------------------- the dialog

QAddEdtUser::QAddEdtUser(QTab *tab, QSqlDatabase *db, QString *id, QString &selectText, QObject *receiver,
                         QWidget *parent)
    : QRecordDialog(QStringLiteral("users"), parent), ui(new Ui::QAddEdtUser), m_select(selectText), m_db(db), m_id(id), m_receiver(receiver),
      m_tab(tab)
{
    ui->setupUi(this);
    // Each field's maximum length comes from GetMaxChar for that users column.
    auto limit = [this](QLineEdit *edit, const char *column) {
        edit->setMaxLength(QTab::GetMaxChar(m_db, m_receiver, "users", column));
    };
    limit(ui->le_login, "login");
    ui->le_pass->setMaxLength(9);
    // le_telephone holds key_prem and le_telephone2 holds telephone, and record() and the load
    // below keep that pairing.
    limit(ui->le_telephone, "key_prem");
    limit(ui->le_telephone2, "telephone");
    limit(ui->le_name, "name");
    limit(ui->le_suname, "surname");
    limit(ui->le_suname2, "surname2");

    QTab::GetLstGroupShopFromPermis(m_db, m_tab ? m_tab->loggedUser() : nullptr, m_receiver, true,
                                    ui->cb_group_shop);
    // Fills the shop list for the initially selected shop group.
    selgroup(QString());

    QSqlQuery q(*m_db);
    const QString groups = QStringLiteral("SELECT name FROM group_premission");
    if (q.exec(groups)) {
        while (q.next())
            ui->cb_group_perm->addItem(q.value(0).toString());
    } else {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, groups, q.lastError()));
    }

    if (m_id->isEmpty()) {
        setWindowTitle(tr("Додавання нового запису"));
    } else {
        // The stored password is never read into the form: an empty field
        // keeps it.
        const QString sql = QStringLiteral(
            "SELECT users.login, users.key_prem, users.name, users.surname, users.surname2,users.telephone, "
            "group_premission.name, group_shop.name, shops.address FROM users LEFT JOIN shops ON "
            "users.id_shop=shops.id LEFT JOIN group_shop ON users.id_group=group_shop.id LEFT JOIN "
            "group_premission ON users.id_g_prem=group_premission.id WHERE users.id=?");
        // A non-numeric id converts to 0.
        if (!SqlRun::exec(q, sql, {m_id->toULongLong()})) {
            ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, sql, q.lastError()));
        } else if (q.next()) {
            ui->le_login->setText(q.value(0).toString());
            ui->le_telephone->setText(q.value(1).toString());
            ui->le_name->setText(q.value(2).toString());
            ui->le_suname->setText(q.value(3).toString());
            ui->le_suname2->setText(q.value(4).toString());
            ui->le_telephone2->setText(q.value(5).toString());
            auto select = [](QComboBox *box, const QString &text) {
                const int i = box->findText(text);
                if (i >= 0)
                    box->setCurrentIndex(i);
            };
            select(ui->cb_group_perm, q.value(6).toString());
            select(ui->cb_group_shop, q.value(7).toString());
            // The shop list must be refilled for the loaded group before its shop can be selected.
            selgroup(QString());
            select(ui->cb_shop, q.value(8).toString());
            ui->le_pass->setPlaceholderText(tr("без змін"));
        }
        setWindowTitle(tr("Редагування запису №") + *m_id);
    }

    connect(ui->pb_ok, &QPushButton::clicked, this, &QAddEdtUser::btok);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QAddEdtUser::btcancel);
    // Each change of shop group refills the shop list.
    connect(ui->cb_group_shop, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this](int) { selgroup(QString()); });
}

QAddEdtUser::~QAddEdtUser()
{
    delete ui;
}

void QAddEdtUser::selgroup(QString)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtUser::selgroup");
    // The first item is a placeholder. record() treats index 0 as no shop and saves an empty
    // address.
    QStringList shops{tr("Магазин")};
    const QString sql = QStringLiteral("SELECT shops.address FROM shops LEFT JOIN group_shop ON "
                                       "group_shop.id=shops.group_shop WHERE group_shop.name=:name");
    QSqlQuery q(*m_db);
    if (!SqlRun::exec(q, sql, {ui->cb_group_shop->currentText()})) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Choices, sql, q.lastError()));
        return;
    }
    while (q.next())
        shops << q.value(0).toString();
    ui->cb_shop->clear();
    ui->cb_shop->addItems(shops);
}

void QAddEdtUser::btcancel()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtUser::btcancel()");
    done(0);
}

void QAddEdtUser::btok()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QAddEdtUser::btok()");
    if (!fullRights(m_tab ? m_tab->loggedUser() : nullptr)) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("У доступі відмовлено!"));
        return;
    }
    if (ui->le_login->text().isEmpty()) {
        ZUV_POST(m_receiver, MSG_WARNING, tr("login не може бути порожній!"));
        return;
    }
    // A new or updated write runs only once earlierSaveSettled agrees. The empty id chooses
    // between them.
    if (earlierSaveSettled(SqlRun::connectionOf(m_db), m_receiver, m_id) && (m_id->isEmpty() ? NewRecord() : UpdateRecord()))
        done(1);
}

UserRecord QAddEdtUser::record() const
{
    UserRecord r;
    r.login = ui->le_login->text();
    r.password = ui->le_pass->text();
    r.key = ui->le_telephone->text();
    r.name = ui->le_name->text();
    r.surname = ui->le_suname->text();
    r.surname2 = ui->le_suname2->text();
    r.telephone = ui->le_telephone2->text();
    r.permissionGroup = ui->cb_group_perm->currentText();
    r.shopGroup = ui->cb_group_shop->currentText();
    r.shop = ui->cb_shop->currentIndex() > 0 ? ui->cb_shop->currentText() : QString("");
    return r;
}

bool QAddEdtUser::NewRecord()
{
    // The lambda passes m_id, so write fills it in for a new user only after a commit.
    return saveWrite(*m_db, [this](QString *added) { return write(*m_db, m_receiver, record(), m_id, added); });
}

bool QAddEdtUser::UpdateRecord()
{
    // one write for both: the id says which
    return NewRecord();
}

QString QAddEdtUser::passwordHash(const QString &clear)
{
    // Returns the MD5 digest of the UTF-8 text as 32 hex digits.
    return QString::fromLatin1(QCryptographicHash::hash(clear.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool QAddEdtUser::write(QSqlDatabase &db, QObject *receiver, const UserRecord &user, QString *id, QString *added)
{
    const bool isNew = id->isEmpty();
    // A new record needs no id. An edit whose id is not a number is refused.
    bool idOk = isNew;
    const qulonglong userId = isNew ? 0 : id->toULongLong(&idOk);
    if (!idOk) {
        ZUV_POST(receiver, MSG_WARNING, tr("Запис не знайдено в базі!"));
        return false;
    }
    // When an existing user's password field is empty, the stored hash is kept: no clash check
    // runs and no pass column is written.
    const bool newPassword = isNew || !user.password.isEmpty();
    const QString hash = passwordHash(user.password);
    QSqlQuery q(db);

    // A password identifies a cashier: one already taken (hashed, or stored
    // in clear before hashing), as the login matches it, is refused without
    // the server's text.
    if (newPassword) {
        // id<>? leaves out the user's own row. A new user passes 0.
        const QString taken = "SELECT id FROM users WHERE id<>? AND " + QLoadedUser::passwordCondition();
        if (!SqlRun::exec(q, QLoadedUser::withPassword(taken, {userId}, user.password))) {
            ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorTextBeforeWrite(SqlRun::Form::Office, taken, q.lastError()));
            return false;
        }
        if (q.next()) {
            // told as a clash on the password's key: whose it is stays unsaid
            ZUV_POST(receiver, MSG_WARNING, SqlRun::clashWords(QStringLiteral("users"), QStringLiteral("pass")));
            return false;
        }
    }

    // Each name or address is turned into its id by a subselect. A name with no row gives NULL.
    const QString lookups = QStringLiteral(
        "(SELECT id FROM group_premission WHERE name=:id_g_prem),(SELECT id FROM group_shop WHERE name=:id_group),"
        "(SELECT id FROM shops WHERE address=:id_shop)");
    QString sql;
    if (isNew) {
        sql = "INSERT INTO users(login,pass,key_prem,name,surname,surname2,telephone,id_g_prem,id_group,id_shop) "
              "VALUES(:login,:pass,:key_prem,:name,:surname,:surname2,:telephone," + lookups + ")";
    } else {
        sql = QStringLiteral("UPDATE users SET login=:login,key_prem=:key_prem,name=:name,surname=:surname,"
                             "surname2=:surname2,telephone=:telephone,")
              + (newPassword ? "pass=:pass," : "")
              + "id_g_prem=(SELECT id FROM group_premission WHERE name=:id_g_prem),"
                "id_group=(SELECT id FROM group_shop WHERE name=:id_group),"
                "id_shop=(SELECT id FROM shops WHERE address=:id_shop) WHERE id=:id";
    }
    // The values in the order of their placeholders in the text; the hash
    // and the key are secrets.
    SqlStatement write{sql, {}};
    // The bind calls follow the placeholder order. INSERT uses login, pass, key_prem, name,
    // surname, surname2, telephone, then the three lookups. UPDATE uses login, key_prem, the four
    // texts, pass only if changed, the lookups, then id. Moving a placeholder means moving its
    // bind.
    write.bind(user.login, false);
    if (isNew)
        write.bind(hash, true);
    write.bind(user.key, true);
    for (const QString &v : {user.name, user.surname, user.surname2, user.telephone})
        write.bind(v, false);
    if (!isNew && newPassword)
        write.bind(hash, true);
    for (const QString &v : {user.permissionGroup, user.shopGroup, user.shop})
        write.bind(v, false);
    if (!isNew)
        write.bind(userId, false);
    qulonglong newId = 0;
    const auto settled = QDbTransaction::writeOnce(
        db, SqlRun::reporter(receiver, ZUV_PLACE, SqlRun::Form::Office, QMessEvent::MSG_WARNING),
        [&](QDbTransaction &tx) {
            if (!tx.run(write)) {
                // A taken login, key or password, by the key the server names.
                ZUV_POST(receiver, MSG_WARNING, SqlRun::errorText(SqlRun::Form::Office, sql, tx.error()));
                return false;
            }
            // A new record also needs its insert id. Failing to read it fails the write.
            return !isNew || tx.lastInsertId(&newId);
        });
    // added gets the new id even when the transaction did not commit, so the caller learns of a
    // row that may exist.
    if (added && newId != 0)
        *added = QString::number(newId);
    if (settled != QDbTransaction::Settled::Committed)
        return false;
    // *id is set only after a commit.
    if (isNew)
        *id = QString::number(newId);
    // The users list follows other instances' saves through a change stamp
    // that the global schema does not give it: the first save makes its row
    // (once: a second run of it adds nothing).
    const QString stampRow = "INSERT IGNORE INTO " + QUpdateBD::m_NameTable + "(name,updat) VALUES('users',NOW())";
    // A failure here is only a warning, and the saved user stays.
    if (!SqlRun::exec(q, stampRow))
        ZUV_POST(receiver, MSG_WARNING, SqlRun::errorText(stampRow, q.lastError()));
    return true;
}

// ---------------------------------------------------------------- the list

QUsers::QUsers(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent)
    : QTab(db, user, receiver, settings, parent, nullptr, new QVBoxLayout)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "In QUsers::QUsers");
    m_searchRow = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_shopGroup = new QComboBox(this);
    m_permGroup = new QComboBox(this);
    m_searchRow->addWidget(m_search);
    m_searchRow->addWidget(m_shopGroup);
    m_searchRow->addWidget(m_permGroup);
    // Puts the search row above the list.
    static_cast<QVBoxLayout *>(m_layout)->insertLayout(0, m_searchRow);

    for (const char *h : kHeaders)
        m_columns << tr(h);
    InsertColumns(&m_columns, QList<int>());

    m_shopGroup->addItem(tr("Група"));
    // Index 0 of each filter is a placeholder that seerch takes as no filter.
    m_shopGroup->addItems(QTab::GetLstGroupShopFromPermis(m_db, m_user, m_receiver, true, nullptr));
    m_permGroup->addItem(tr("Група прав доступу"));
    const QString groups = QStringLiteral("SELECT name FROM group_premission");
    QSqlQuery q(*m_db);
    if (q.exec(groups)) {
        while (q.next())
            m_permGroup->addItem(q.value(0).toString());
    } else {
        ZUV_POST(m_receiver, MSG_CRITICAL,
                 SqlRun::errorText(groups, q.lastError()));
    }

    m_table = QStringLiteral("users");
    m_query = QString::fromUtf8(kUsersSelect);
    // Runs the first load with the filters still at their placeholders.
    seerch(QString());

    // Double-click editing is connected only if the user had full rights when the tab was built.
    if (fullRights(m_user))
        connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &i) { Edit(i); });
    connect(m_search, &QLineEdit::textEdited, this, &QUsers::seerch);
    connect(m_shopGroup, &QComboBox::currentTextChanged, this, &QUsers::seerch);
    connect(m_permGroup, &QComboBox::currentTextChanged, this, &QUsers::seerch);
}

QUsers::~QUsers() = default;

unsigned int QUsers::idByName(const char *table, const QString &name, bool *failed)
{
    // The table name is concatenated into the text, so only the literal names in this file are
    // passed.
    const QString sql = "SELECT id FROM " + QLatin1String(table) + " WHERE name=:name";
    QSqlQuery q(*m_db);
    *failed = !SqlRun::exec(q, sql, {name});
    if (*failed) {
        ZUV_POST(m_receiver, MSG_CRITICAL, SqlRun::errorText(sql, q.lastError()));
        return 0;
    }
    // Returns 0 when no row has that name. *failed tells a failed query apart from a missing name.
    return q.next() ? q.value(0).toUInt() : 0;
}

void QUsers::seerch(QString)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QUsers::seerch");
    QString condition;
    QVariantList values;
    bool failed = false;
    if (m_shopGroup->currentIndex() > 0) {
        const unsigned int group = idByName("group_shop", m_shopGroup->currentText(), &failed);
        // For a missing name, too, the list is not reloaded.
        if (group == 0)
            return; // failed (said) or gone: the list keeps its rows
        condition = " WHERE users.id_group=?";
        values << group;
    } else {
        QStringList permitted;
        // Only lstGroup entries that parse as numbers are used. For example, {"3", " 5"} gives "
        // WHERE ( users.id_group=5 OR users.id_group=3)", because prepend reverses the order.
        for (const QString &g : m_user ? m_user->lstGroup : QStringList()) {
            bool ok = false;
            const qulonglong id = g.trimmed().toULongLong(&ok);
            if (ok)
                permitted.prepend(" users.id_group=" + QString::number(id));
        }
        // Without permitted shop groups nobody is listed.
        condition = permitted.isEmpty() ? QStringLiteral(" WHERE FALSE")
                                        : " WHERE (" + permitted.join(" OR") + ")";
    }
    if (m_permGroup->currentIndex() > 0) {
        const unsigned int group = idByName("group_premission", m_permGroup->currentText(), &failed);
        if (group == 0)
            return;
        // AND is always valid here, because both branches above start a WHERE.
        condition += " AND users.id_g_prem=?";
        values << group;
    }
    const QString text = m_search->text();
    if (!text.isEmpty()) {
        condition += " AND (users.login LIKE ? OR users.name LIKE ? OR users.key_prem LIKE ? OR users.surname "
                     "LIKE ? OR users.telephone LIKE ? OR shops.address LIKE ?)";
        // "%" and "_" typed keep their pattern meaning; nothing else can
        // change the statement.
        const QString pattern = QTab::likeWithWildcards(text);
        // There is one pattern for each of the six LIKE placeholders.
        for (int i = 0; i < 6; ++i)
            values << pattern;
    }
    // The list and the count share the condition and values, so the count matches the rows listed.
    loadList(m_query + condition, values, QString::fromUtf8(kUsersCount) + condition);
}

void QUsers::refreshSaved(const QString &id, const QModelIndex &index, bool isNew)
{
    // The lambda reloads the whole list through seerch when refreshRow does not update the single
    // row.
    refreshRow(QStringLiteral("users.id"), id, index, isNew, [this]() { seerch(QString()); });
}

void QUsers::Edit(QModelIndex index)
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QUsers::Edit");
    // If targetRow yields no valid index, there is nothing to edit.
    index = targetRow(index);
    if (!index.isValid()) {
        ZUV_POST(m_receiver, MSG_DEBUG, "QUsers::Edit !index.isValid()");
        return;
    }
    if (!currentBeforeChange())
        return;
    // The id is read from column 0, users.id.
    QString id = m_model->index(index.row(), 0).data().toString();
    const quint64 openedAt = QDbTransaction::unsettledSoFar();
    QAddEdtUser dlg(this, m_db, &id, m_query, m_receiver, dialogParent());
    // The dialog's result goes to dialogEnded, together with openedAt, which was taken before
    // exec. The row is refreshed only if dialogEnded returns true.
    if (!dialogEnded(dlg.exec(), openedAt, false, &id))
        return;
    refreshSaved(id, index, false);
}

void QUsers::Add()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QUsers::Add");
    if (!currentBeforeChange())
        return;
    QString id;
    const quint64 openedAt = QDbTransaction::unsettledSoFar();
    QAddEdtUser dlg(this, m_db, &id, m_query, m_receiver, dialogParent());
    if (!dialogEnded(dlg.exec(), openedAt, true, &id))
        return;
    ZUV_POST(m_receiver, MSG_DEBUG, "QUsers::Add idrecord=" + id);
    refreshSaved(id, QModelIndex(), true);
}

// Only logs; no user is deleted.
void QUsers::Del()
{
    ZUV_POST(m_receiver, MSG_DEBUG, "QUsers::Del");
}
