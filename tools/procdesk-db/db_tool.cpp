/*
 * Runs the procdesk-db command line: parse turns the arguments into a Request, kindOf finds the
 * matching CommandKind in the table from commands() and checks the options and operands against
 * it, and run then calls that command's handler. Each handler resolves its alias through
 * AliasRegistry; an empty sqliteFile name means the alias names a server database, so file checks
 * and file permissions are skipped for it. A UsageError, thrown while parsing or inside a handler,
 * prints its message with the usage text and exits with Usage. A DatabaseError prints only its
 * message and exits with Failed.
 */
#include "db_tool.h"

#include "clinic_copy.h"
#include "demo_data.h"
#include "history_text.h"
#include "password_prompt.h"

#include "data/alias_registry.h"
#include "data/auto_backups.h"
#include "data/backups.h"
#include "data/change_history.h"
#include "data/clinic_roles.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/sqlite/file_access.h"

#include "procdesk_version.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace dbtool {

namespace {

using data::AliasRegistry;
using data::Database;
using data::DatabaseError;

// The %1 is filled with the default alias. The exit codes listed at the end follow the ExitCode
// enum, so a change to one needs the same change to the other.
QString usage() {
    return QStringLiteral(
               "Использование: procdesk-db КОМАНДА ...\n"
               "  create [--alias ИМЯ]       создать таблицы и индексы в базе данных псевдонима\n"
               "                             (базу на сервере PostgreSQL заранее создаёт\n"
               "                             администратор командой createdb)\n"
               "  demo [--alias ИМЯ]         заполнить пустую базу демонстрационными данными\n"
               "  check [--alias ИМЯ]        проверить структуру и целостность базы данных и\n"
               "                             права доступа к её файлам\n"
               "  fix-permissions [--alias ИМЯ]\n"
               "                             закрыть файлы и каталог базы данных от других\n"
               "                             пользователей (в общем каталоге группы — от всех,\n"
               "                             кроме группы)\n"
               "  upgrade [--alias ИМЯ]      обновить базу данных, сделанную прежней версией\n"
               "                             программы (повторный запуск ничего не меняет)\n"
               "  setup-clinic --owner ВЛАДЕЛЕЦ [--alias ИМЯ]\n"
               "                             для базы данных на сервере PostgreSQL: завести\n"
               "                             группы пользователей клиники и дать владельцу её\n"
               "                             таблиц заводить пользователей без права создавать\n"
               "                             роли; выполняет администратор сервера\n"
               "  add-user ПОЛЬЗОВАТЕЛЬ [--manager] [--alias ИМЯ]\n"
               "                             завести пользователя базы данных на сервере\n"
               "                             PostgreSQL в группе регистратуры клиники\n"
               "                             (БАЗА_desk), а с --manager — в группе\n"
               "                             управляющих (БАЗА_manager), которой можно менять\n"
               "                             и прейскурант; пароль вводится дважды на\n"
               "                             терминале, а без терминала читается первой\n"
               "                             строкой стандартного ввода\n"
               "  copy --from ИМЯ --to ИМЯ   перенести данные в пустую базу другого псевдонима,\n"
               "                             таблицы которой созданы командой create\n"
               "  history [--alias ИМЯ] [--card НОМЕР] [--table fam|oper|proc|procd]\n"
               "          [--from ГГГГ-ММ-ДД] [--to ГГГГ-ММ-ДД]\n"
               "                             показать журнал изменений, новые сначала\n"
               "  history --restore НОМЕР [--alias ИМЯ]\n"
               "                             вернуть строку, которую заменило или удалило\n"
               "                             изменение с этим номером журнала, какой она была\n"
               "  backup ФАЙЛ [--alias ИМЯ]  записать резервную копию базы данных в файл, не\n"
               "                             останавливая работу (для сервера PostgreSQL —\n"
               "                             архив pg_dump); файл доступен только владельцу\n"
               "  restore ФАЙЛ [--alias ИМЯ] заменить содержимое базы данных резервной копией:\n"
               "                             копия проверяется, база должна быть закрыта во\n"
               "                             всех программах, прежнее содержимое сохраняется\n"
               "                             рядом с копией (ИМЯ.replaced-ВРЕМЯ)\n"
               "Без --alias берётся псевдоним %1.\n"
               "Коды завершения: 0 — готово, 1 — ошибка, 2 — базы данных нет, 3 — файлы базы\n"
               "данных доступны другим пользователям, 64 — неверные аргументы.\n")
        .arg(AliasRegistry::defaultAlias());
}

// A mistake in the command line: reported with the usage text.
struct UsageError {
    // Holds the bare message; run adds the "procdesk-db:" prefix and the usage text.
    QString message;
};

// parse compares the text before any '=' with these names, and kindOf checks them against each
// command's options.
const QString kAlias = QStringLiteral("--alias");
const QString kFrom = QStringLiteral("--from");
const QString kTo = QStringLiteral("--to");
const QString kManager = QStringLiteral("--manager");
const QString kCard = QStringLiteral("--card");
const QString kTable = QStringLiteral("--table");
const QString kRestore = QStringLiteral("--restore");
const QString kOwner = QStringLiteral("--owner");

struct Request {
    QString command;
    QStringList operands;
    QMap<QString, QString> options; // a flag maps to ""
    bool version = false;           // --version: nothing else is looked at

    // Falls back to the registry's default alias when --alias was not given.
    QString alias() const { return options.value(kAlias, AliasRegistry::defaultAlias()); }
};

// A command of the tool: its operands as the usage names them, the options it
// takes (those it cannot do without among them) and what it does.
struct CommandKind {
    QString name;
    // Lists the operands in order; kindOf requires exactly this many and uses these names in its
    // messages.
    QStringList operands;
    // Every option in a Request must be listed here, or kindOf refuses it.
    QStringList options;
    QStringList required;
    // Returns an ExitCode; a UsageError or DatabaseError it throws is turned into a code by run.
    std::function<int(const Request&, QTextStream& out, QTextStream& err)> run;
};

// A file is made here; a server's database is made by its administrator, and
// only the tables go into it.
int create(const Request& r, QTextStream& out, QTextStream&) {
    // A non-empty file name means a file alias: createDatabaseFile refuses a file that already
    // holds tables. An empty name means a server alias, which is opened and given only the tables.
    const QString alias = r.alias();
    const QString file = AliasRegistry::sqliteFile(alias);
    if (!file.isEmpty()) {
        createDatabaseFile(file);
        out << "Создана база данных «" << file << "» (псевдоним «" << alias << "»)\n";
        return Ok;
    }
    auto db = Database::forAlias(alias);
    data::clinic::createTables(*db);
    out << "В базе данных «" << db->path() << "» созданы таблицы (псевдоним «" << alias << "»)\n";
    return Ok;
}

// The alias's database; null, said on err, when its file is missing (a
// command that reads a database never makes one).
std::shared_ptr<Database> existingDatabase(const QString& alias, QTextStream& err) {
    // A server alias has an empty file name and skips this check. For a file alias the check runs
    // before forAlias, so a missing file is reported here and never opened.
    const QString file = AliasRegistry::sqliteFile(alias);
    if (!file.isEmpty() && !QFileInfo::exists(file)) {
        err << "База данных «" << file << "» не найдена (псевдоним «" << alias << "»)\n";
        return nullptr;
    }
    return Database::forAlias(alias);
}

int upgrade(const Request& r, QTextStream& out, QTextStream& err) {
    auto db = existingDatabase(r.alias(), err);
    if (!db)
        return NoDatabase;
    // An empty done list means nothing was changed. Steps with an unchanged version number are
    // repairs made within that version, and they get a different heading.
    const data::clinic::Upgrade u = data::clinic::upgrade(*db);
    if (u.done.isEmpty()) {
        out << "База данных «" << db->path() << "» не требует обновления (версия схемы " << u.to
            << ")\n";
        return Ok;
    }
    if (u.from == u.to)
        out << "В базе данных «" << db->path() << "» (версия схемы " << u.to << ") исправлено:\n";
    else
        out << "База данных «" << db->path() << "» обновлена с версии схемы " << u.from << " до "
            << u.to << ":\n";
    for (const QString& step : u.done)
        out << "  - " << step << "\n";
    return Ok;
}

int demo(const Request& r, QTextStream& out, QTextStream&) {
    auto db = Database::forAlias(r.alias());
    fillDemoData(*db);
    out << "База данных «" << db->path() << "» заполнена демонстрационными данными\n";
    return Ok;
}

// The files of an alias's database that others can reach.
QVector<data::sqlite::Exposure> exposuresOf(const QString& alias) {
    const QString file = AliasRegistry::sqliteFile(alias);
    return file.isEmpty() ? QVector<data::sqlite::Exposure>() : data::sqlite::exposures(file);
}

// Integer division truncates: 119 s gives "1 мин", 5400 s gives "1 ч". Hours are shown up to 47;
// at 172800 s the text becomes "2 дн.". A negative age means the newest backup is stamped later
// than the current time.
QString ageText(qint64 seconds) {
    if (seconds < 0)
        return QStringLiteral("позже, чем показывают часы компьютера");
    if (seconds < 60)
        return QStringLiteral("только что");
    if (seconds < 60 * 60)
        return QStringLiteral("%1 мин назад").arg(seconds / 60);
    if (seconds < 2 * 24 * 60 * 60)
        return QStringLiteral("%1 ч назад").arg(seconds / (60 * 60));
    return QStringLiteral("%1 дн. назад").arg(seconds / (24 * 60 * 60));
}

// The automatic backups are the program's, of a database file; a server's
// database is backed up by its administrator.
void sayAutomaticBackup(const QString& alias, QTextStream& out) {
    if (AliasRegistry::sqliteFile(alias).isEmpty())
        return;
    const QDateTime newest = data::AutoBackups(alias).newest();
    // An invalid time means the alias has no automatic backups at all.
    if (!newest.isValid()) {
        out << "Автоматических копий нет\n";
        return;
    }
    out << "Последняя автоматическая копия: "
        << QLocale::system().toString(newest.toLocalTime(), QLocale::ShortFormat) << " ("
        << ageText(newest.secsTo(QDateTime::currentDateTimeUtc())) << ")\n";
}

// Problems take precedence: any problem gives Failed, warnings alone give Warning, and "в порядке"
// is printed only when there are neither. All warnings are printed before any problem, and the
// automatic backup line is printed in every case.
int check(const Request& r, QTextStream& out, QTextStream& err) {
    auto db = existingDatabase(r.alias(), err);
    if (!db)
        return NoDatabase;
    const QStringList problems = data::clinic::check(*db);
    const QStringList warnings =
        data::sqlite::exposureWarnings(r.alias()) + data::clinic::accessWarnings(*db);
    for (const QString& w : warnings)
        err << w << "\n";
    if (problems.isEmpty()) {
        if (warnings.isEmpty())
            out << "База данных «" << db->path() << "» в порядке\n";
    } else {
        err << "База данных «" << db->path() << "» неисправна:\n";
        for (const QString& p : problems)
            err << "  - " << p << "\n";
    }
    sayAutomaticBackup(r.alias(), out);
    if (!problems.isEmpty())
        return Failed;
    return warnings.isEmpty() ? Ok : Warning;
}

// A path as messages name it: whole, wherever the tool was started.
QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

int backup(const Request& r, QTextStream& out, QTextStream& err) {
    // front() is valid because kindOf requires exactly one non-empty operand for backup.
    const QString file = absolute(r.operands.front());
    const QString database = AliasRegistry::sqliteFile(r.alias());
    // Only a file alias can be checked for existence here; for a server alias the check is left to
    // data::backups::make.
    if (!database.isEmpty() && !QFileInfo::exists(database)) {
        err << "База данных «" << database << "» не найдена (псевдоним «" << r.alias() << "»)\n";
        return NoDatabase;
    }
    // The returned location is the database that was copied, and it is the one named in the
    // message.
    const QString location = data::backups::make(r.alias(), file);
    out << "Резервная копия базы данных «" << location << "» (псевдоним «" << r.alias()
        << "») записана в «" << file << "»\n";
    return Ok;
}

int restore(const Request& r, QTextStream& out, QTextStream&) {
    // There is no existence check, unlike backup: restore may create the database from the copy,
    // and in that case done.replaced is empty.
    const QString file = absolute(r.operands.front());
    const data::backups::Restored done = data::backups::restore(r.alias(), file);
    out << "База данных «" << done.database << "» (псевдоним «" << r.alias()
        << "») восстановлена из копии «" << file << "»\n";
    if (done.replaced.isEmpty())
        out << "Прежней базы данных не было: она создана из копии\n";
    else
        out << "Прежнее содержимое базы данных сохранено в «" << done.replaced << "»\n";
    return Ok;
}

int fixPermissions(const Request& r, QTextStream& out, QTextStream& err) {
    const QString file = AliasRegistry::sqliteFile(r.alias());
    // A server alias leaves the command with Ok and changes nothing.
    if (file.isEmpty()) {
        out << "База данных псевдонима «" << r.alias()
            << "» на сервере: правами доступа к ней ведает сервер\n";
        return Ok;
    }
    if (!QFileInfo::exists(file)) {
        err << "База данных «" << file << "» не найдена (псевдоним «" << r.alias() << "»)\n";
        return NoDatabase;
    }
    const auto found = exposuresOf(r.alias());
    for (const auto& e : found) {
        // mend returns the new mode. Each exposed file is reported with its old and new modes in
        // octal; when nothing was exposed, the loop prints nothing and the closing message still
        // follows.
        const int mode = data::sqlite::mend(e);
        out << "Права «" << e.path << "»: " << data::sqlite::octal(e.mode) << " → "
            << data::sqlite::octal(mode) << "\n";
    }
    out << "Файлы базы данных «" << file << "» закрыты от других пользователей\n";
    return Ok;
}

// Everything that can refuse is asked before the password is: nobody types
// one for nothing.
int addUser(const Request& r, QTextStream& out, QTextStream&) {
    // kindOf guarantees that this operand exists and is not empty.
    const QString name = r.operands.front();
    auto db = Database::forAlias(r.alias());
    // The rights come with the tables.
    for (const QString& table : data::clinic::tableNames())
        if (!db->tableExists(table))
            throw DatabaseError(QStringLiteral("В базе данных «%1» нет таблицы «%2»: сначала "
                                               "создайте таблицы командой create")
                                    .arg(db->path(), table));
    // Refuses a name that cannot be added, before the password prompt.
    data::clinic::requireNewUser(*db, name);
    const QString password = readNewPassword(name);
    QString group;
    try {
        // --manager selects the manager group. A failure is re-thrown with the user's name added,
        // so the message says who was not created.
        group = data::clinic::addUser(*db, name, password, r.options.contains(kManager));
    } catch (const DatabaseError& e) {
        throw DatabaseError(
            QStringLiteral("Пользователь «%1» не создан: %2").arg(name, e.message()));
    }
    out << "Пользователь «" << name << "» заведён в группе «" << group << "» на сервере «"
        << db->path() << "» (псевдоним «" << r.alias() << "»)\n";
    return Ok;
}

int setUpClinic(const Request& r, QTextStream& out, QTextStream&) {
    auto db = Database::forAlias(r.alias());
    // --owner is required, and optionValue refuses an empty value, so the owner name is never
    // empty here.
    const QStringList done = data::clinic::setUpServer(*db, r.options.value(kOwner));
    out << "Клиника «" << db->path() << "» (псевдоним «" << r.alias() << "») готова к работе "
        << "нескольких рабочих мест:\n";
    for (const QString& step : done)
        out << "  - " << step << "\n";
    return Ok;
}

int copy(const Request& r, QTextStream& out, QTextStream&) {
    // Both options are required, so both aliases are non-empty. Any mismatch found by copyClinic
    // arrives as a DatabaseError, which run turns into Failed.
    const QString from = r.options.value(kFrom);
    const QString to = r.options.value(kTo);
    auto source = Database::forAlias(from);
    auto target = Database::forAlias(to);
    const QVector<CopiedTable> copied = copyClinic(*source, *target);
    out << "Данные скопированы из «" << source->path() << "» (псевдоним «" << from << "») в «"
        << target->path() << "» (псевдоним «" << to << "»), записей:\n";
    for (const CopiedTable& t : copied)
        out << "  " << t.table << ": " << t.rows << "\n";
    return Ok;
}

QDate dayOption(const Request& r, const QString& option) {
    // An absent option gives a null QDate, which means no bound on that side.
    if (!r.options.contains(option))
        return QDate();
    const QString text = r.options.value(option);
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // The pattern accepts only the zero-padded ГГГГ-ММ-ДД form. fromString then rejects days that
    // do not exist, such as month 13, and gives an invalid date.
    const QDate day = form.match(text).hasMatch() ? QDate::fromString(text, Qt::ISODate) : QDate();
    if (!day.isValid())
        throw UsageError{QStringLiteral("неверная дата «%1» в параметре «%2»: нужна дата вида "
                                        "ГГГГ-ММ-ДД")
                             .arg(text, option)};
    return day;
}

// A card's number as the desktop writes it, or with a point.
double cardOption(const QString& text) {
    bool ok = false;
    // Tries the system locale first, so a decimal comma works where the locale uses one. If that
    // fails, the C locale is tried, which takes a decimal point. A value that parses but is not
    // finite is still refused.
    double number = QLocale().toDouble(text, &ok);
    if (!ok)
        number = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(number))
        throw UsageError{QStringLiteral("неверный номер карты «%1»").arg(text)};
    return number;
}

// Called before the database is opened, so a bad filter is reported as a usage error without
// touching any file.
data::clinic::ChangeFilter historyFilter(const Request& r) {
    data::clinic::ChangeFilter filter;
    if (r.options.contains(kCard))
        filter.card = cardOption(r.options.value(kCard));
    if (r.options.contains(kTable)) {
        filter.table = r.options.value(kTable);
        // Only the clinic's own table names are accepted, and the error message lists them.
        if (!data::clinic::tableNames().contains(filter.table))
            throw UsageError{
                QStringLiteral("неизвестная таблица «%1»: нужна одна из %2")
                    .arg(filter.table, data::clinic::tableNames().join(QStringLiteral(", ")))};
    }
    filter.from = dayOption(r, kFrom);
    filter.to = dayOption(r, kTo);
    return filter;
}

int restoreChange(const Request& r, QTextStream& out, QTextStream& err) {
    // --restore works on a single journal entry, so any filter option given with it is refused.
    for (const QString& option : {kCard, kTable, kFrom, kTo})
        if (r.options.contains(option))
            throw UsageError{
                QStringLiteral("параметр «%1» не сочетается с «%2»").arg(option, kRestore)};
    bool ok = false;
    // Anything that is not a whole number greater than zero is refused, including an empty value
    // or text after the digits.
    const qint64 id = r.options.value(kRestore).toLongLong(&ok);
    if (!ok || id <= 0)
        throw UsageError{
            QStringLiteral("неверный номер изменения «%1»").arg(r.options.value(kRestore))};
    auto db = existingDatabase(r.alias(), err);
    if (!db)
        return NoDatabase;
    // Returns the change that was undone; its table and row id are used for the message.
    const data::clinic::Change change = data::clinic::ChangeHistory::restore(*db, id);
    out << "Изменение №" << id << " отменено: строка " << change.rowId << " таблицы «"
        << change.table << "» снова такая, какой была до него\n";
    return Ok;
}

int history(const Request& r, QTextStream& out, QTextStream& err) {
    // --restore is diverted before the filter options are parsed, because restoreChange has its
    // own checks for them.
    if (r.options.contains(kRestore))
        return restoreChange(r, out, err);
    const data::clinic::ChangeFilter filter = historyFilter(r);
    auto db = existingDatabase(r.alias(), err);
    if (!db)
        return NoDatabase;
    // The journal is added by upgrade, so an older database gets a pointer to that command instead
    // of a failed read.
    if (!data::clinic::ChangeHistory::present(*db))
        throw DatabaseError(QStringLiteral("В базе данных «%1» нет журнала изменений: его "
                                           "добавит команда upgrade")
                                .arg(db->path()));
    const QVector<data::clinic::Change> changes = data::clinic::ChangeHistory::read(*db, filter);
    if (changes.isEmpty()) {
        out << "Изменений не найдено\n";
        return Ok;
    }
    // Each table's definition read once, not once a record.
    QMap<QString, const data::TableInfo*> tables;
    // A table missing from the database is cached as nullptr, and writeChange receives that null
    // for its changes. The pointers refer into db, which outlives the loop.
    for (const data::clinic::Change& c : changes) {
        if (!tables.contains(c.table))
            tables.insert(c.table, db->tableExists(c.table) ? &db->table(c.table) : nullptr);
        writeChange(c, tables.value(c.table), out);
    }
    return Ok;
}

const std::vector<CommandKind>& commands() {
    // Built once on first call. find_if in kindOf takes the first match, so command names must be
    // unique.
    static const std::vector<CommandKind> kinds = {
        {QStringLiteral("create"), {}, {kAlias}, {}, create},
        {QStringLiteral("demo"), {}, {kAlias}, {}, demo},
        {QStringLiteral("check"), {}, {kAlias}, {}, check},
        {QStringLiteral("fix-permissions"), {}, {kAlias}, {}, fixPermissions},
        {QStringLiteral("upgrade"), {}, {kAlias}, {}, upgrade},
        {QStringLiteral("setup-clinic"), {}, {kAlias, kOwner}, {kOwner}, setUpClinic},
        {QStringLiteral("add-user"),
         {QStringLiteral("ПОЛЬЗОВАТЕЛЬ")},
         {kAlias, kManager},
         {},
         addUser},
        {QStringLiteral("copy"), {}, {kFrom, kTo}, {kFrom, kTo}, copy},
        {QStringLiteral("history"), {}, {kAlias, kCard, kTable, kFrom, kTo, kRestore}, {}, history},
        {QStringLiteral("backup"), {QStringLiteral("ФАЙЛ")}, {kAlias}, {}, backup},
        {QStringLiteral("restore"), {QStringLiteral("ФАЙЛ")}, {kAlias}, {}, restore},
    };
    return kinds;
}

// Accepts both "--alias=NAME" and "--alias NAME". In the second form it advances i past the value,
// so parse does not read the value again as a command or operand.
QString optionValue(const QStringList& args, int& i, const QString& option) {
    const QString& a = args[i];
    QString value;
    if (a.startsWith(option + u'='))
        value = a.mid(option.size() + 1);
    else if (i + 1 < args.size())
        value = args[++i];
    // An empty text after '=', or an option given as the last argument, throws here.
    if (value.isEmpty())
        throw UsageError{QStringLiteral("у параметра «%1» нет значения").arg(option)};
    return value;
}

// Null for --help.
std::optional<Request> parse(const QStringList& args) {
    // Arguments are read left to right, so an error earlier in the list throws before a later
    // --help or --version is seen.
    Request r;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return std::nullopt;
        if (a == QLatin1String("--version")) {
            r.version = true;
            return r;
        }
        // The first word without a leading '-' is the command; every later such word is an
        // operand.
        if (!a.startsWith(u'-')) {
            if (r.command.isEmpty())
                r.command = a;
            else
                r.operands << a;
            continue;
        }
        // Options are keyed by their text before '=', so "--to=x" and "--to y" count as the same
        // option, and giving it twice is refused.
        const QString option = a.section(u'=', 0, 0);
        if (r.options.contains(option))
            throw UsageError{QStringLiteral("параметр «%1» указан дважды").arg(option)};
        // --manager must match exactly: "--manager=1" has the key "--manager", is not in the value
        // list above and differs from kManager, so it is refused as unknown. A lone "-" is refused
        // in the same way.
        if (option == kAlias || option == kFrom || option == kTo || option == kCard ||
            option == kTable || option == kRestore || option == kOwner)
            r.options.insert(option, optionValue(args, i, option));
        else if (a == kManager)
            r.options.insert(kManager, QString());
        else
            throw UsageError{QStringLiteral("неизвестный аргумент «%1»").arg(a)};
    }
    if (r.command.isEmpty())
        throw UsageError{QStringLiteral("не указана команда")};
    return r;
}

// Checks are made in a fixed order: a known command, options that belong to it, required options,
// enough operands, non-empty operands, and no extra operands. The first failing check gives the
// message. For example, "backup" with no operand reports "нужен аргумент ФАЙЛ", taken from
// kind->operands[0].
const CommandKind& kindOf(const Request& r) {
    const auto& kinds = commands();
    const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                   [&](const CommandKind& k) { return k.name == r.command; });
    if (kind == kinds.end())
        throw UsageError{QStringLiteral("неизвестная команда «%1»").arg(r.command)};
    for (auto it = r.options.begin(); it != r.options.end(); ++it)
        if (!kind->options.contains(it.key()))
            throw UsageError{QStringLiteral("параметр «%1» не относится к команде «%2»")
                                 .arg(it.key(), kind->name)};
    for (const QString& option : kind->required)
        if (!r.options.contains(option))
            throw UsageError{
                QStringLiteral("команде «%1» нужен параметр «%2»").arg(kind->name, option)};
    if (r.operands.size() < kind->operands.size())
        throw UsageError{QStringLiteral("команде «%1» нужен аргумент %2")
                             .arg(kind->name, kind->operands[r.operands.size()])};
    for (int i = 0; i < r.operands.size() && i < kind->operands.size(); ++i)
        if (r.operands[i].isEmpty())
            throw UsageError{QStringLiteral("пустой аргумент %1").arg(kind->operands[i])};
    if (r.operands.size() > kind->operands.size())
        throw UsageError{
            QStringLiteral("лишний аргумент «%1»").arg(r.operands[kind->operands.size()])};
    return *kind;
}

} // namespace

void createDatabaseFile(const QString& path) {
    // An existing file with no tables, for example an empty one, is accepted and filled. Only a
    // file that already holds at least one table is refused, and it is left unchanged.
    if (QFileInfo::exists(path)) {
        auto existing = data::Database::openFile(path);
        data::Statement tables(
            *existing, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table'"));
        if (tables.step() && tables.columnInt64(0) > 0)
            throw data::DatabaseError(
                QStringLiteral("База данных «%1» уже существует: она не изменена").arg(path));
    }
    // The folder is made before the file is opened, because openFile needs that folder to exist.
    data::sqlite::makeFolder(QFileInfo(path).absolutePath());
    auto db = data::Database::openFile(path, true);
    data::clinic::createTables(*db);
}

// There are two try blocks: the first covers parsing and command lookup, when no handler has been
// chosen yet; the second covers the handler itself.
int run(const QStringList& args, QTextStream& out, QTextStream& err) {
    const CommandKind* kind = nullptr;
    std::optional<Request> request;
    try {
        request = parse(args);
        if (!request) {
            out << usage();
            return Ok;
        }
        if (request->version) {
            // The version text is joined with the PROCDESK_VERSION macro at compile time.
            out << "procdesk-db (procdesk) " PROCDESK_VERSION "\n";
            return Ok;
        }
        kind = &kindOf(*request);
    } catch (const UsageError& e) {
        err << "procdesk-db: " << e.message << "\n" << usage();
        return Usage;
    }
    try {
        return kind->run(*request, out, err);
    } catch (const UsageError& e) {
        err << "procdesk-db: " << e.message << "\n" << usage();
        return Usage;
    } catch (const DatabaseError& e) {
        err << "procdesk-db: " << e.message() << "\n";
        return Failed;
    }
}

} // namespace dbtool
