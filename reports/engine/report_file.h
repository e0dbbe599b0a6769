#pragma once

#include "page_store.h"

#include <QByteArray>
#include <QString>

// A prepared report saved to a file: the page store, versioned and checked.
//
//   magic (8 bytes) | version (u32) | payload length (u64) | SHA-256 of payload | payload
//
// The payload holds the paper size, the font table and every page's text pool
// and primitives. Loading refuses a file that is not a report, is of another
// version, is cut short, or whose contents do not check out, with
// ReportFileError; every count read is bounded by the bytes that remain.
namespace reports {

constexpr quint32 kReportFileVersion = 1;

QByteArray encodeReport(const Document& doc);
// fileName only names the file in messages.
Document decodeReport(const QByteArray& bytes, const QString& fileName);

void saveReport(const Document& doc, const QString& fileName);
Document loadReport(const QString& fileName);

} // namespace reports
