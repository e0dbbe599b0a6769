/*
 * Registers a SQLite VFS as the default; it wraps the previous default and can make reads or
 * writes fail on demand. Each file it opens keeps the real file right behind its own header. Every
 * method passes the call on to the real file, and only xRead and xWrite first ask injected whether
 * to fail. The fault, its scope and the call counters are process-wide atomics: arm resets them,
 * disarm turns the fault off and failures reports how many calls were failed. Only files opened
 * after install, through the default VFS, pass through it.
 */
#include "fault_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace faultvfs {

namespace {

// Read on every read and write, from any connection's thread.
std::atomic<Fault> g_fault{Fault::None};
std::atomic<bool> g_journalsToo{false};
// How many matching calls go through before failures begin.
std::atomic<int> g_after{0};
// Matching calls seen since the last arm, whether passed or failed.
std::atomic<int> g_calls{0};
std::atomic<int> g_failures{0};

// The VFS that was the default before install; each forwarder calls it.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;

// The wrapped file is kept right after ours, in the space SQLite gives.
struct FaultFile {
    // First, so that a sqlite3_file pointer SQLite hands back is also a FaultFile pointer.
    sqlite3_file base;
    // The flags from xOpen, used to tell the main database from journals and other files.
    int openFlags;
    // this + 1 is the first byte after the header; szOsFile reserves that header plus the real
    // VFS's file size, so the real file fits there.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

FaultFile* of(sqlite3_file* f) {
    return reinterpret_cast<FaultFile*>(f);
}

sqlite3_file* real(sqlite3_file* f) {
    return of(f)->real();
}

// The code a call of this kind fails with now, or SQLITE_OK.
int injected(sqlite3_file* f, bool write) {
    // Reads fail only under ReadError, and writes only under the other two faults. For example, a
    // write under ReadError gives (true) == true, so it passes.
    const Fault fault = g_fault.load();
    if (fault == Fault::None || (fault == Fault::ReadError) == write)
        return SQLITE_OK;
    // Journal, WAL and temporary files are let through unless journalsToo is set.
    if (!(of(f)->openFlags & SQLITE_OPEN_MAIN_DB) && !g_journalsToo.load())
        return SQLITE_OK;
    // fetch_add counts this call. With after = 2, calls 0 and 1 pass, and the third matching call
    // and every one after it fail.
    if (g_calls.fetch_add(1) < g_after.load())
        return SQLITE_OK;
    ++g_failures;
    switch (fault) {
    case Fault::DiskFull:
        return SQLITE_FULL;
    case Fault::WriteError:
        return SQLITE_IOERR_WRITE;
    case Fault::ReadError:
        return SQLITE_IOERR_READ;
    case Fault::None:
        break;
    }
    return SQLITE_OK;
}

// Only the real file is closed; SQLite owns the memory of both.
int fileClose(sqlite3_file* f) {
    return real(f)->pMethods->xClose(real(f));
}

int fileRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = injected(f, false))
        return rc;
    return real(f)->pMethods->xRead(real(f), buffer, amount, offset);
}

int fileWrite(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (const int rc = injected(f, true))
        return rc;
    return real(f)->pMethods->xWrite(real(f), buffer, amount, offset);
}

int fileTruncate(sqlite3_file* f, sqlite3_int64 size) {
    return real(f)->pMethods->xTruncate(real(f), size);
}

int fileSync(sqlite3_file* f, int flags) {
    return real(f)->pMethods->xSync(real(f), flags);
}

int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    return real(f)->pMethods->xFileSize(real(f), size);
}

int fileLock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xLock(real(f), level);
}

int fileUnlock(sqlite3_file* f, int level) {
    return real(f)->pMethods->xUnlock(real(f), level);
}

int fileCheckReservedLock(sqlite3_file* f, int* out) {
    return real(f)->pMethods->xCheckReservedLock(real(f), out);
}

int fileControl(sqlite3_file* f, int op, void* arg) {
    return real(f)->pMethods->xFileControl(real(f), op, arg);
}

int fileSectorSize(sqlite3_file* f) {
    return real(f)->pMethods->xSectorSize(real(f));
}

int fileDeviceCharacteristics(sqlite3_file* f) {
    return real(f)->pMethods->xDeviceCharacteristics(real(f));
}

int fileShmMap(sqlite3_file* f, int page, int size, int extend, void volatile** p) {
    return real(f)->pMethods->xShmMap(real(f), page, size, extend, p);
}

int fileShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}

void fileShmBarrier(sqlite3_file* f) {
    real(f)->pMethods->xShmBarrier(real(f));
}

int fileShmUnmap(sqlite3_file* f, int deleteFlag) {
    return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}

// A page handed out from a memory map would bypass xRead: while reads are
// to fail, there is no map.
int fileFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** p) {
    if (g_fault.load() == Fault::ReadError) {
        *p = nullptr;
        return SQLITE_OK;
    }
    // With no fault on reads, the real file's map is used as usual.
    return real(f)->pMethods->xFetch(real(f), offset, amount, p);
}

int fileUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
    return real(f)->pMethods->xUnfetch(real(f), offset, p);
}

// Version 3 with every member, in the order of sqlite3_io_methods.
const sqlite3_io_methods kMethods = {
    3,
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    fileFetch,
    fileUnfetch,
};

// The same methods without the ones the wrapped file lacks, so SQLite asks
// nothing of it that it cannot do (shared memory, memory maps).
const sqlite3_io_methods* methodsFor(const sqlite3_io_methods* wrapped) {
    // One copy per version, built once; they are static, so the pointers handed to SQLite stay
    // valid for the life of the process.
    static sqlite3_io_methods versions[3];
    static std::once_flag made;
    std::call_once(made, [] {
        for (int v = 1; v <= 3; ++v) {
            versions[v - 1] = kMethods;
            versions[v - 1].iVersion = v;
        }
    });
    // A real file of version 1 gets a table of version 1, so SQLite never asks the wrapper for
    // shared memory or maps it would have to pass on. Versions outside 1 to 3 are clamped, so a
    // version 2 file gets versions[1].
    return &versions[std::clamp(wrapped->iVersion, 1, 3) - 1];
}

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    FaultFile* f = of(file);
    // Null first, so that if the open fails SQLite does not call xClose on this file.
    f->base.pMethods = nullptr;
    f->openFlags = flags;
    const int rc = g_real->xOpen(g_real, name, f->real(), flags, outFlags);
    if (rc != SQLITE_OK) {
        // The real VFS may have set pMethods despite failing; this file is closed here because
        // SQLite will close neither.
        if (f->real()->pMethods)
            f->real()->pMethods->xClose(f->real());
        return rc;
    }
    f->base.pMethods = methodsFor(f->real()->pMethods);
    return SQLITE_OK;
}

// This and the remaining VFS calls pass straight to the real VFS; only xOpen differs.
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) {
    return g_real->xDelete(g_real, name, syncDir);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) {
    return g_real->xAccess(g_real, name, flags, out);
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_real->xFullPathname(g_real, name, size, out);
}

void* vfsDlOpen(sqlite3_vfs*, const char* name) {
    return g_real->xDlOpen(g_real, name);
}

void vfsDlError(sqlite3_vfs*, int size, char* out) {
    g_real->xDlError(g_real, size, out);
}

void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_real->xDlSym(g_real, handle, symbol);
}

void vfsDlClose(sqlite3_vfs*, void* handle) {
    g_real->xDlClose(g_real, handle);
}

int vfsRandomness(sqlite3_vfs*, int size, char* out) {
    return g_real->xRandomness(g_real, size, out);
}

int vfsSleep(sqlite3_vfs*, int microseconds) {
    return g_real->xSleep(g_real, microseconds);
}

int vfsCurrentTime(sqlite3_vfs*, double* out) {
    return g_real->xCurrentTime(g_real, out);
}

int vfsGetLastError(sqlite3_vfs*, int size, char* out) {
    return g_real->xGetLastError(g_real, size, out);
}

int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
    return g_real->xCurrentTimeInt64(g_real, out);
}

} // namespace

// call_once makes repeated calls register the VFS just once.
void install() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        // A null name finds the current default VFS.
        g_real = sqlite3_vfs_find(nullptr);
        std::memset(&g_vfs, 0, sizeof g_vfs);
        // Version 2 ends at xCurrentTimeInt64; the later members stay zeroed by the memset.
        g_vfs.iVersion = 2;
        // SQLite allocates this many bytes per open file: the header plus the real VFS's own size.
        g_vfs.szOsFile = int(sizeof(FaultFile)) + g_real->szOsFile;
        g_vfs.mxPathname = g_real->mxPathname;
        g_vfs.zName = "procdesk-fault";
        g_vfs.xOpen = vfsOpen;
        g_vfs.xDelete = vfsDelete;
        g_vfs.xAccess = vfsAccess;
        g_vfs.xFullPathname = vfsFullPathname;
        g_vfs.xDlOpen = vfsDlOpen;
        g_vfs.xDlError = vfsDlError;
        g_vfs.xDlSym = vfsDlSym;
        g_vfs.xDlClose = vfsDlClose;
        g_vfs.xRandomness = vfsRandomness;
        g_vfs.xSleep = vfsSleep;
        g_vfs.xCurrentTime = vfsCurrentTime;
        g_vfs.xGetLastError = vfsGetLastError;
        g_vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
        // The second argument 1 makes this VFS the default for new connections.
        sqlite3_vfs_register(&g_vfs, 1);
    });
}

void arm(const Setting& setting) {
    // The fault last, so no call sees it with the old count.
    g_fault = Fault::None;
    g_journalsToo = setting.journalsToo;
    g_after = setting.after;
    g_calls = 0;
    g_failures = 0;
    g_fault = setting.fault;
}

void disarm() {
    // The counters are left as they were, so failures() still reports the last run.
    g_fault = Fault::None;
}

int failures() {
    return g_failures.load();
}

// The first word names the fault, and optional words "journals" and "after=N" follow. For example,
// "read-error,after=3" gives ReadError with journals off and after = 3.
bool parse(const std::string& text, Setting& setting) {
    Setting s;
    std::istringstream words(text);
    std::string word;
    // Empty text is rejected.
    if (!std::getline(words, word, ','))
        return false;
    if (word == "full")
        s.fault = Fault::DiskFull;
    else if (word == "write-error")
        s.fault = Fault::WriteError;
    else if (word == "read-error")
        s.fault = Fault::ReadError;
    else
        return false;
    while (std::getline(words, word, ',')) {
        if (word == "journals") {
            s.journalsToo = true;
        } else if (word.rfind("after=", 0) == 0 && word.size() > 6) {
            char* end = nullptr;
            const long n = std::strtol(word.c_str() + 6, &end, 10);
            // Trailing characters, as in "after=3x", and negative counts are rejected.
            if (*end || n < 0)
                return false;
            s.after = int(n);
        } else {
            return false;
        }
    }
    // The caller's setting changes only once the whole text has been accepted.
    setting = s;
    return true;
}

} // namespace faultvfs
