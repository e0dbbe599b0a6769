/*
 * Makes and restores backups for either engine: make and restore resolve the alias to an SQLite
 * file or to libpq keywords and pass it to the matching pair of helpers. Both paths write the
 * backup through PartFile, which renames a finished file into place, and both refuse a target that
 * is a live database. A restore first checks the backup and makes sure no other program has the
 * database open. It then saves the present contents to a numbered ".replaced" file beside the
 * backup before overwriting. stamp and fromStamp set the UTC naming that keeps backup names
 * sorting by time.
 */
#include "backups.h"

#include "alias_registry.h"
#include "clinic_schema.h"
#include "database.h"
#include "errors.h"
#include "postgresql/pg_client_tools.h"
#include "postgresql/pg_engine.h"
#include "sqlite/file_access.h"
#include "sqlite/file_row_locks.h"
#include "sqlite/online_copy.h"
#include "sqlite/sqlite_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace data::backups {

namespace {

// Suffixes that, added to a database's path, give the database itself (the empty suffix) and the
// side files that go with it.
const char* const kSideFiles[] = {"", "-journal", "-wal", "-shm", "-locks"};

QString reason() {
    // Reads errno, so it is called straight after the failing system call, before anything else
    // can change it.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Files are compared by device and inode, not by path, so a relative path, a symlink or a hard
// link to the same file still matches.
std::optional<std::pair<dev_t, ino_t>> identity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::make_pair(st.st_dev, st.st_ino);
}

bool sameFile(const QString& a, const QString& b) {
    const auto x = identity(a);
    // A path that cannot be stat'ed never matches, not even another missing path.
    return x && x == identity(b);
}

// A file of a database that somebody works on: the backup would replace it.
void refuseLiveFile(const QString& file) {
    // Each alias's SQLite file and its side files are checked. Aliases on a server give an empty
    // path and are skipped.
    for (const QString& alias : AliasRegistry::aliases()) {
        QString database;
        try {
            database = AliasRegistry::sqliteFile(alias);
        } catch (const DatabaseError&) {
            continue; // an entry in error is no database to protect
        }
        if (database.isEmpty())
            continue;
        for (const char* side : kSideFiles)
            if (sameFile(file, database + QLatin1String(side)))
                throw DatabaseError(
                    QStringLiteral("Файл «%1» — база данных псевдонима «%2» или её служебный "
                                   "файл: копия в него не записывается")
                        .arg(file, alias));
    }
    if (sqlite::FilePresence::inUse(file))
        throw DatabaseError(QStringLiteral("Файл «%1» открыт программой как база данных: копия в "
                                           "него не записывается")
                                .arg(file));
}

// A file being written beside its final name, removed unless it gets there.
class PartFile {
public:
    // The target's directory must already exist, because the part file is made in that directory.
    // That keeps the later rename within one file system.
    explicit PartFile(const QString& target) : m_target(target) {
        const QFileInfo info(target);
        if (info.isDir())
            throw DatabaseError(
                QStringLiteral("«%1» — каталог: укажите имя файла копии").arg(target));
        if (!info.absoluteDir().exists())
            throw DatabaseError(
                QStringLiteral("Каталог «%1» не найден").arg(info.absoluteDir().path()));
        // The process id and the counter together keep part files for one target apart, both
        // between processes and between calls in one process.
        static std::atomic<int> made{0};
        m_path = info.absoluteDir().filePath(QStringLiteral(".%1.%2-%3.part")
                                                 .arg(info.fileName())
                                                 .arg(QCoreApplication::applicationPid())
                                                 .arg(++made));
        // createPrivateFile refuses a file that already exists, so a leftover with the same name
        // is removed first.
        QFile::remove(m_path);
        if (!sqlite::createPrivateFile(m_path))
            throw DatabaseError(QStringLiteral("Файл «%1» уже есть").arg(m_path));
    }
    // Any exit before commit, an exception included, deletes the partial file. commit clears
    // m_path so the finished file stays.
    ~PartFile() {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const QString& path() const { return m_path; }

    // Puts the file in its place and makes the rename itself durable.
    void commit() {
        const QByteArray from = QFile::encodeName(m_path);
        // The rename replaces the target in one step, so the target name holds either the earlier
        // file or the complete new one, never half of each.
        if (::rename(from.constData(), QFile::encodeName(m_target).constData()) != 0)
            throw DatabaseError(
                QStringLiteral("Не удаётся записать файл «%1»: %2").arg(m_target, reason()));
        // Cleared straight after the rename: from here on, the destructor must not delete the file
        // that now bears the target's name.
        m_path.clear();
        // Syncing the directory makes the new name last through a crash. If the directory cannot
        // be opened, this is not reported, because the file is already in place.
        const int dir = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

private:
    QString m_target;
    QString m_path;
};

// Makes the file that keeps a replaced database beside the backup: a new one
// each time, numbered after the first of a second, so that two restores in
// one second keep both.
QString makeReplacedFile(const QString& backup, const QString& databaseName,
                         const QString& suffix) {
    const QString base = QFileInfo(backup).absoluteDir().filePath(
        QStringLiteral("%1.replaced-%2").arg(databaseName, stamp(QDateTime::currentDateTimeUtc())));
    // With base "tarnex.replaced-20261214T030000Z" the names tried are "<base>.sqlite", then
    // "<base>-2.sqlite", "<base>-3.sqlite" and so on, until one can be created new.
    for (int n = 1;; ++n) {
        const QString path = n == 1 ? QStringLiteral("%1.%2").arg(base, suffix)
                                    : QStringLiteral("%1-%2.%3").arg(base).arg(n).arg(suffix);
        if (sqlite::createPrivateFile(path))
            return path;
    }
}

// ------------------------------------------------------------------ SQLite

void makeFromFile(const QString& database, const QString& file) {
    if (!QFileInfo::exists(database))
        throw DatabaseError(QStringLiteral("База данных «%1» не найдена").arg(database));
    // The target is checked before the part file exists, so a refusal leaves nothing behind.
    refuseLiveFile(file);
    // Counts as a program with the database open: no restore under the copy.
    const auto presence = sqlite::FilePresence::join(database);
    PartFile part(file);
    // The copy goes into the part file. Only commit gives it the requested name, once the copy has
    // finished.
    sqlite::onlineCopy(database, part.path(), file);
    part.commit();
}

QStringList problemsOfFile(const QString& file) {
    try {
        // The backup is opened read-only, so checking it cannot change it. An open failure becomes
        // one listed problem and is not thrown, so it reaches restoreFile's message like the
        // others.
        auto backup = Database::over(sqlite::SqliteConnection::openReadOnly(file));
        return clinic::check(*backup);
    } catch (const DatabaseError& e) {
        return {e.message()};
    }
}

Restored restoreFile(const QString& database, const QString& file) {
    if (!QFileInfo::exists(file))
        throw DatabaseError(QStringLiteral("Файл резервной копии «%1» не найден").arg(file));
    // Restoring a database from its own file is refused before anything is opened or created.
    if (sameFile(file, database))
        throw DatabaseError(
            QStringLiteral("Файл «%1» — сама база данных: восстанавливать её не из чего")
                .arg(file));
    const QStringList problems = problemsOfFile(file);
    if (!problems.isEmpty())
        throw DatabaseError(QStringLiteral("Файл «%1» не годится для восстановления, база данных "
                                           "«%2» не изменена:\n  - %3")
                                .arg(file, database, problems.join(QStringLiteral("\n  - "))));
    // A missing database is first made as an empty file, so that there is a file to hold alone and
    // copy into. In that case no replaced copy is made.
    const bool existed = QFileInfo::exists(database);
    if (!existed) {
        sqlite::makeFolder(QFileInfo(database).absolutePath());
        sqlite::createFile(database);
    }
    // The returned presence is kept until the function returns. It fails while another program has
    // the database open, and while held it keeps others from opening it during the overwrite.
    const auto alone = sqlite::FilePresence::takeAlone(database);
    if (!alone)
        throw DatabaseError(QStringLiteral("База данных «%1» открыта другой программой: закройте "
                                           "её и повторите")
                                .arg(database));
    Restored done{database, QString()};
    if (existed) {
        done.replaced = makeReplacedFile(file, QFileInfo(database).completeBaseName(),
                                         QStringLiteral("sqlite"));
        try {
            sqlite::onlineCopy(database, done.replaced);
        } catch (...) {
            QFile::remove(done.replaced);
            throw;
        }
    }
    // The backup is copied into the existing database file instead of a new file being renamed
    // over it. That is how the database keeps its inode and mode.
    sqlite::onlineCopy(file, database);
    return done;
}

// -------------------------------------------------------------- PostgreSQL

QString dumpFailure(const QString& location) {
    return QStringLiteral("Резервная копия базы данных «%1» не сделана").arg(location);
}

void dump(const QMap<QString, QString>& keywords, const QString& location, const QString& file) {
    // The custom format is the one pg_restore reads back in restoreOnServer. The alias's keywords
    // reach pg_dump as a single connection string.
    postgresql::runClientTool(QStringLiteral("pg_dump"),
                              {QStringLiteral("--format=custom"), QStringLiteral("--file"), file,
                               QStringLiteral("--dbname"), postgresql::connectionString(keywords)},
                              dumpFailure(location));
}

QString makeOnServer(const QMap<QString, QString>& keywords, const QString& file) {
    // Connecting first says in Russian why a server cannot be reached.
    const QString location = postgresql::PgConnection::connect(keywords)->location();
    refuseLiveFile(file);
    PartFile part(file);
    // The dump is written to the part file and only gets the requested name once pg_dump has
    // succeeded.
    dump(keywords, location, part.path());
    part.commit();
    return location;
}

// The tables an archive holds, as pg_restore lists them.
QSet<QString> archivedTables(const QString& file, const QString& location) {
    // A file that pg_restore cannot list fails here, with a message saying the database was not
    // changed.
    const QString listing = QString::fromUtf8(postgresql::runClientTool(
        QStringLiteral("pg_restore"), {QStringLiteral("--list"), file},
        QStringLiteral("Файл «%1» не является резервной копией базы данных PostgreSQL, база "
                       "данных «%2» не изменена")
            .arg(file, location)));
    // "215; 1259 16390 TABLE public fam clinic_admin"
    static const QRegularExpression table(QStringLiteral("^\\d+; \\d+ \\d+ TABLE \\S+ (\\S+) "),
                                          QRegularExpression::MultilineOption);
    QSet<QString> tables;
    // Only the table name after the schema is kept, "fam" in the example line, so a table in any
    // schema counts.
    for (auto m = table.globalMatch(listing); m.hasNext();)
        tables.insert(m.next().captured(1));
    return tables;
}

// Other sessions on the database, by the names they give.
QStringList otherSessions(Database& db) {
    // This session and background processes are left out. A session with no application name shows
    // under its user name, and DISTINCT lists each name once.
    Statement s(
        db, QStringLiteral("SELECT DISTINCT coalesce(nullif(application_name, ''), usename::text) "
                           "FROM pg_stat_activity WHERE datname = current_database() "
                           "AND pid <> pg_backend_pid() AND backend_type = 'client backend' "
                           "ORDER BY 1"));
    QStringList names;
    while (s.step())
        names << s.column(0, FieldType::String).toText();
    return names;
}

Restored restoreOnServer(const QMap<QString, QString>& keywords, const QString& file) {
    QString location;
    QString name;
    {
        auto db = Database::over(postgresql::PgConnection::connect(keywords));
        location = db->path();
        if (!QFileInfo::exists(file))
            throw DatabaseError(QStringLiteral("Файл резервной копии «%1» не найден").arg(file));
        const QSet<QString> tables = archivedTables(file, location);
        for (const QString& t : clinic::tableNames())
            if (!tables.contains(t))
                throw DatabaseError(QStringLiteral("В копии «%1» нет таблицы «%2»: база данных "
                                                   "«%3» не изменена")
                                        .arg(file, t, location));
        // A program that has just closed may be listed for a moment longer.
        QStringList others = otherSessions(*db);
        // Up to 20 more checks, 100 ms apart, give other sessions about two seconds to go away.
        for (int i = 0; i < 20 && !others.isEmpty(); ++i) {
            QThread::msleep(100);
            others = otherSessions(*db);
        }
        if (!others.isEmpty())
            throw DatabaseError(QStringLiteral("База данных «%1» открыта другой программой: "
                                               "закройте её и повторите (подключены: %2)")
                                    .arg(location, others.join(QStringLiteral(", "))));
        // The database's own name on the server names the replaced archive, as the base name of
        // the file does on SQLite.
        Statement current(*db, QStringLiteral("SELECT current_database()"));
        current.step();
        name = current.column(0, FieldType::String).toText();
    }
    Restored done{location, makeReplacedFile(file, name, QStringLiteral("dump"))};
    try {
        // The current contents are dumped before anything is restored. If that dump fails, the
        // empty replaced file is removed and the database is unchanged.
        dump(keywords, location, done.replaced);
    } catch (...) {
        QFile::remove(done.replaced);
        throw;
    }
    // One transaction: a refusal half-way leaves the database as it was.
    postgresql::runClientTool(
        QStringLiteral("pg_restore"),
        {QStringLiteral("--clean"), QStringLiteral("--if-exists"), QStringLiteral("--no-owner"),
         QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error"),
         QStringLiteral("--dbname"), postgresql::connectionString(keywords), file},
        QStringLiteral("База данных «%1» не восстановлена и осталась как была").arg(location));
    return done;
}

QMap<QString, QString> serverKeywords(const QString& alias) {
    const AliasTarget target = AliasRegistry::resolve(alias);
    if (target.engine != QLatin1String("postgresql"))
        Database::forAlias(alias); // refuses the engine in the words every command uses
    return target.keywords;
}

} // namespace

// An SQLite alias returns its file path as the name used in messages; a server alias returns the
// location its connection reports.
QString make(const QString& alias, const QString& file) {
    const QString database = AliasRegistry::sqliteFile(alias);
    if (!database.isEmpty()) {
        makeFromFile(database, file);
        return database;
    }
    return makeOnServer(serverKeywords(alias), file);
}

Restored restore(const QString& alias, const QString& file) {
    const QString database = AliasRegistry::sqliteFile(alias);
    if (!database.isEmpty())
        return restoreFile(database, file);
    return restoreOnServer(serverKeywords(alias), file);
}

QString stamp(const QDateTime& time) {
    // The time is converted to UTC first, so local and UTC times for one moment give the same
    // stamp. The fixed-width digits make text order match time order.
    return time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QDateTime fromStamp(const QString& text) {
    // "20261314T000000Z" fits the pattern, but month 13 gives an invalid date, so the result is
    // invalid and AutoBackups::files skips such a name.
    static const QRegularExpression form(QStringLiteral("^(\\d{8})T(\\d{6})Z$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return {};
    return QDateTime(QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd")),
                     QTime::fromString(m.captured(2), QStringLiteral("HHmmss")), Qt::UTC);
}

} // namespace data::backups
