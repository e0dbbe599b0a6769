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

QString engineText(sqlite3* db, int rc) {
    return db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
}

Handle openFile(const QString& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    Handle db(raw);
    if (rc != SQLITE_OK)
        throw DatabaseError(QStringLiteral("Не удаётся открыть базу данных «%1»: %2")
                                .arg(path, engineText(raw, rc)));
    sqlite3_busy_timeout(raw, 100);
    return db;
}

} // namespace

void onlineCopy(const QString& from, const QString& to) {
    Handle source = openFile(from, SQLITE_OPEN_READONLY);
    Handle target = openFile(to, SQLITE_OPEN_READWRITE);
    const auto failed = [&](int rc) {
        return DatabaseError(QStringLiteral("Не удаётся скопировать базу данных «%1» в «%2»: %3")
                                 .arg(from, to, QString::fromUtf8(sqlite3_errstr(rc))));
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
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        throw DatabaseError(QStringLiteral("База данных «%1» не скопирована в «%2»: другая "
                                           "программа занимает её дольше %3 с")
                                .arg(from, to)
                                .arg(kBusyMs / 1000));
    if (rc != SQLITE_DONE)
        throw failed(rc);
}

} // namespace data::sqlite
