#include "online_copy.h"

#include "data/errors.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace data::sqlite {

namespace {

// 1 MB of 4 KB pages: a few milliseconds of reading.
constexpr int kFirstChunk = 256;
// How long the copy waits for a writer that holds the file.
constexpr int kBusyMs = 30000;

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;

// Why the engine failed, in the user's words: its own texts are English.
QString reasonOf(int rc) {
    switch (rc & 0xFF) {
    case SQLITE_FULL:
        return QStringLiteral("недостаточно места на диске");
    case SQLITE_IOERR:
        return QStringLiteral("ошибка ввода-вывода");
    case SQLITE_READONLY:
        return QStringLiteral("файл открыт только для чтения");
    case SQLITE_CANTOPEN:
        return QStringLiteral("файл не удаётся открыть");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("нет прав доступа к файлу");
    case SQLITE_CORRUPT:
        return QStringLiteral("файл повреждён");
    case SQLITE_NOTADB:
        return QStringLiteral("файл не является базой данных");
    case SQLITE_NOMEM:
        return QStringLiteral("недостаточно памяти");
    default:
        return QStringLiteral("ошибка базы данных (код %1)").arg(rc);
    }
}

Handle openFile(const QString& path, const QString& shown, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    Handle db(raw);
    if (rc != SQLITE_OK)
        throw DatabaseError(
            QStringLiteral("Не удаётся открыть базу данных «%1»: %2").arg(shown, reasonOf(rc)));
    sqlite3_busy_timeout(raw, 100);
    return db;
}

} // namespace

void onlineCopy(const QString& from, const QString& to, const QString& shownTo) {
    const QString toName = shownTo.isEmpty() ? to : shownTo;
    Handle source = openFile(from, from, SQLITE_OPEN_READONLY);
    Handle target = openFile(to, toName, SQLITE_OPEN_READWRITE);
    const auto failed = [&](int rc) {
        return DatabaseError(QStringLiteral("Не удаётся скопировать базу данных «%1» в «%2»: %3")
                                 .arg(from, toName, reasonOf(rc)));
    };
    sqlite3_backup* copy = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!copy)
        throw failed(sqlite3_errcode(target.get()));
    int chunk = kFirstChunk;
    int left = -1;
    QDeadlineTimer patience(kBusyMs);
    int rc = SQLITE_OK;
    for (;;) {
        rc = sqlite3_backup_step(copy, chunk);
        if (rc == SQLITE_OK) {
            const int now = sqlite3_backup_remaining(copy);
            if (left >= 0 && now >= left && chunk < (1 << 30))
                chunk *= 2;
            left = now;
            patience.setRemainingTime(kBusyMs);
            continue;
        }
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && !patience.hasExpired()) {
            sqlite3_sleep(5);
            continue;
        }
        break;
    }
    sqlite3_backup_finish(copy);
    // The pages came with the source's journal mode: a copy keeps a rollback
    // journal, so that it opens read-only from any folder and is never taken
    // for a file some program still has open.
    if (rc == SQLITE_DONE)
        sqlite3_exec(target.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        throw DatabaseError(QStringLiteral("База данных «%1» не скопирована в «%2»: другая "
                                           "программа занимает её дольше %3 с")
                                .arg(from, toName)
                                .arg(kBusyMs / 1000));
    if (rc != SQLITE_DONE)
        throw failed(rc);
}

} // namespace data::sqlite
