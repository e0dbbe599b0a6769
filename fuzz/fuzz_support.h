#pragma once

// What the fuzz targets share: a failed property is reported with what was
// expected and what came, then the process aborts, which the fuzzer records
// as a finding with the input that caused it.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

[[noreturn]] inline void fail(const QString& what) {
    std::fprintf(stderr, "property failed: %s\n", what.toUtf8().constData());
    std::abort();
}

inline void check(bool holds, const QString& what) {
    if (!holds)
        fail(what);
}

inline QByteArray bytes(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

} // namespace fuzz
