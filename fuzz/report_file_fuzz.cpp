// Feeds arbitrary bytes to the saved-report loader: it must refuse them with
// ReportFileError or load them, never crash, hang or run out of memory.
// Inputs whose first byte is odd are taken as a whole file; the others as a
// payload behind a correct header, so that the payload checks are reached.
#include "reports/engine/report_error.h"
#include "reports/engine/report_file.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

#include <cstddef>
#include <cstdint>

namespace {

QByteArray withHeader(const QByteArray& payload) {
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.writeRawData("\x89PDREP\r\n", 8);
    out << reports::kReportFileVersion << quint64(payload.size());
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    out.writeRawData(digest.constData(), 32);
    out.writeRawData(payload.constData(), static_cast<int>(payload.size()));
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1,
                          static_cast<qsizetype>(size - 1));
    const QByteArray file = (data[0] & 1) ? rest : withHeader(rest);
    try {
        const reports::Document doc = reports::decodeReport(file, QStringLiteral("fuzz"));
        // Whatever loads must save to the same bytes.
        if (reports::encodeReport(doc) != file)
            __builtin_trap();
    } catch (const reports::ReportFileError&) {
    }
    return 0;
}
