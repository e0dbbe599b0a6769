// Preloaded into a program a test starts (LD_PRELOAD): installs the failing
// file layer before main() and arms what PROCDESK_FAULT_VFS says, so the
// program under test carries no hook of its own.
#include "fault_vfs.h"

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void armFromEnvironment() {
    const char* text = std::getenv("PROCDESK_FAULT_VFS");
    if (!text || !*text)
        return;
    faultvfs::Setting setting;
    if (!faultvfs::parse(text, setting)) {
        // A mistyped setting would let the run pass without its fault.
        std::fprintf(stderr, "PROCDESK_FAULT_VFS: unknown setting \"%s\"\n", text);
        std::_Exit(125);
    }
    faultvfs::install();
    faultvfs::arm(setting);
}

} // namespace
