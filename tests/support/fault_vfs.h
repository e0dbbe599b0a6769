#pragma once

#include <string>

// An SQLite file layer that wraps the system's own and makes chosen reads or
// writes fail, as a full disk or a failing one would. Installed, it is the
// default for every connection opened afterwards; it changes nothing until a
// fault is armed, and can be armed and disarmed while connections are open.
//
// Programs started by a test get it through the preloaded library
// procdesk_fault_vfs_preload, which arms what the environment variable
// PROCDESK_FAULT_VFS says (see parse()).
namespace faultvfs {

enum class Fault {
    None,
    DiskFull,   // writes fail with SQLITE_FULL
    WriteError, // writes fail with SQLITE_IOERR_WRITE
    ReadError,  // reads fail with SQLITE_IOERR_READ
};

struct Setting {
    Fault fault = Fault::None;
    // The database file alone, or its journals too (they are written first
    // in a commit, so a fault there fails before the database is touched).
    bool journalsToo = false;
    // So many matching calls succeed before the first one fails; the fault
    // then stays until disarmed.
    int after = 0;
};

// Registers the layer as SQLite's default; later calls do nothing.
void install();
// Arms a fault (counting its calls from zero) or, with Fault::None, disarms.
void arm(const Setting& setting);
void disarm();
// Calls failed since the last arm(): a test sees that its fault was met.
int failures();

// "full", "write-error", "read-error", each optionally followed by
// ",journals" and ",after=N"; false for anything else.
bool parse(const std::string& text, Setting& setting);

// Armed for a scope.
class Armed {
public:
    explicit Armed(const Setting& setting) { arm(setting); }
    ~Armed() { disarm(); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

} // namespace faultvfs
