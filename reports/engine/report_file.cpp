/*
 * Turns a Document into the bytes of a saved report and back, and writes or reads those bytes as a
 * file. encodeReport streams the paper size, the fonts and the pages into a payload, then puts the
 * magic, the version, the payload length and a SHA-256 digest in front of it. decodeReport checks
 * those header fields in turn before PayloadReader parses the payload. PayloadReader bounds every
 * count by the bytes left and rejects any out-of-range value, any read past the end and any
 * trailing byte with the same "damaged" ReportFileError. saveReport and loadReport wrap the two
 * with the file's own open, write, size and read errors.
 */
#include "report_file.h"

#include "output_file.h"
#include "report_error.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <cmath>

namespace reports {

namespace {

constexpr char kMagic[8] = {'\x89', 'P', 'D', 'R', 'E', 'P', '\r', '\n'};
// Header bytes are the magic, a u32 version, a u64 payload length and a 32-byte SHA-256 digest, 52
// in all; the payload starts at this offset.
constexpr int kHeaderSize = 8 + 4 + 8 + 32;
// Files above 1 GiB are refused before they are read into memory.
constexpr qint64 kMaxFileSize = qint64(1) << 30;
// Bytes per primitive as written are kind, edge, aux, x, y, w, h, text offset and text length, 28
// in all; readCount uses this figure to bound the primitive count.
constexpr int kPrimitiveSize = 1 + 1 + 2 + 4 * 4 + 4 + 4;
// The smallest font record is an empty family's length prefix, the point size, the flags byte and
// the ascent double.
constexpr int kMinFontSize = 4 + 4 + 1 + 8;
// The smallest page record is an empty text pool's length prefix plus a primitive count.
constexpr int kMinPageSize = 4 + 4;
// Beyond any sheet a printer takes: 10 m, in tenths of a millimetre.
constexpr qint32 kMaxCoordinate = 100000;

QString notAReport(const QString& name) {
    return QStringLiteral("Файл «%1» не является сохранённым отчётом.").arg(name);
}

QString damaged(const QString& name) {
    return QStringLiteral("Файл «%1» повреждён или записан не полностью.").arg(name);
}

QDataStream::Version streamVersion() {
    return QDataStream::Qt_6_0;
}

// A string is stored as a byte count followed by each UTF-16 unit, so "Arial" becomes 10 followed
// by five 16-bit values; readString expects exactly this shape.
void writeString(QDataStream& out, const QString& s) {
    out << quint32(s.size() * 2);
    for (QChar c : s)
        out << quint16(c.unicode());
}

// Reads the payload; any inconsistency throws the "damaged" message.
class PayloadReader {
public:
    PayloadReader(const QByteArray& payload, const QString& name)
        : m_in(payload), m_name(name), m_size(payload.size()) {
        m_in.setVersion(streamVersion());
    }

    // Reads the fields in the order encodeReport writes them, and range-checks the paper, each
    // font and each primitive before they enter the Document.
    Document read() {
        const qint32 width = readInt();
        const qint32 length = readInt();
        check(width > 0 && width <= kMaxCoordinate && length > 0 && length <= kMaxCoordinate);
        Document doc(width, length);

        const quint32 fontCount = readCount(kMinFontSize);
        // The font table is capped at 65536 entries, on top of the bound set by the bytes that
        // remain.
        check(fontCount <= 0x10000);
        for (quint32 i = 0; i < fontCount; ++i) {
            PageFont f;
            f.face.family = readString();
            const qint32 points = readInt();
            quint8 flags = 0;
            m_in >> flags;
            double ascent = 0;
            m_in >> ascent;
            // Bit 0 is bold and bit 1 is italic; any other bit set counts as damage.
            check(points > 0 && points <= 1000 && (flags & ~3u) == 0 && std::isfinite(ascent) &&
                  ascent >= 0 && ascent <= kMaxCoordinate);
            f.face.pointSize = points;
            f.face.bold = flags & 1;
            f.face.italic = flags & 2;
            f.ascent = ascent;
            // Each font must land at the index it was written at, because text primitives name
            // their font by that index.
            check(doc.addFont(f) == static_cast<int>(i));
        }

        const quint32 pageCount = readCount(kMinPageSize);
        for (quint32 i = 0; i < pageCount; ++i)
            readPage(doc.newPage(), fontCount);
        // Trailing bytes after the last page also count as damage.
        check(m_in.status() == QDataStream::Ok && m_in.atEnd());
        return doc;
    }

private:
    // Also throws when an earlier read ran past the end, because that sets the stream status; this
    // is why check(true) after a read reports a short payload.
    void check(bool ok) const {
        if (!ok || m_in.status() != QDataStream::Ok)
            throw ReportFileError(damaged(m_name));
    }

    static bool inRange(qint32 v, qint32 low) { return v >= low && v <= kMaxCoordinate; }

    qint64 remaining() const { return m_size - m_in.device()->pos(); }

    qint32 readInt() {
        qint32 v = 0;
        m_in >> v;
        check(true);
        return v;
    }

    // Rejects a count whose smallest possible records would need more bytes than remain, so a
    // corrupt count of four billion primitives fails before any loop runs.
    quint32 readCount(int itemSize) {
        quint32 n = 0;
        m_in >> n;
        check(qint64(n) * itemSize <= remaining());
        return n;
    }

    QString readString() {
        quint32 bytes = 0;
        m_in >> bytes;
        // An odd byte count cannot hold whole UTF-16 units, and the bound stops a huge length from
        // allocating a string before the read would fail.
        check(bytes % 2 == 0 && qint64(bytes) <= remaining());
        QString s(bytes / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < s.size(); ++i) {
            quint16 c = 0;
            m_in >> c;
            s[i] = QChar(c);
        }
        check(true);
        return s;
    }

    void readPage(Page& page, quint32 fontCount) {
        QString pool = readString();
        const auto poolSize = static_cast<quint64>(pool.size());
        page.setTextPool(std::move(pool));
        const quint32 count = readCount(kPrimitiveSize);
        for (quint32 i = 0; i < count; ++i) {
            quint8 kind = 0, edge = 0;
            quint16 aux = 0;
            Primitive p{};
            m_in >> kind >> edge >> aux >> p.x >> p.y >> p.w >> p.h >> p.textOffset >> p.textLength;
            check(kind <= quint8(PrimitiveKind::Text) && edge <= quint8(Edge::Right));
            // Positions may reach as far below zero as sizes may reach above it; widths and
            // heights may not be negative.
            check(inRange(p.x, -kMaxCoordinate) && inRange(p.y, -kMaxCoordinate) &&
                  inRange(p.w, 0) && inRange(p.h, 0));
            p.kind = static_cast<PrimitiveKind>(kind);
            p.edge = static_cast<Edge>(edge);
            p.aux = aux;
            // A text primitive must name a known font and a span inside its page's pool, summed in
            // 64 bits so offset plus length cannot wrap; other kinds carry no text, and only lines
            // may carry a non-zero aux.
            if (p.kind == PrimitiveKind::Text)
                check(aux < fontCount && quint64(p.textOffset) + p.textLength <= poolSize);
            else
                check(p.textOffset == 0 && p.textLength == 0 &&
                      (p.kind == PrimitiveKind::Line || aux == 0));
            page.addPrimitive(p);
        }
        page.squeeze();
    }

    QDataStream m_in;
    QString m_name;
    qint64 m_size;
};

} // namespace

QByteArray encodeReport(const Document& doc) {
    QByteArray payload;
    {
        // The inner scope ends the payload stream before the payload's size and hash are taken.
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(streamVersion());
        out << qint32(doc.paperWidth()) << qint32(doc.paperLength());
        out << quint32(doc.fonts().size());
        for (const PageFont& f : doc.fonts()) {
            writeString(out, f.face.family);
            out << qint32(f.face.pointSize)
                << quint8((f.face.bold ? 1 : 0) | (f.face.italic ? 2 : 0)) << f.ascent;
        }
        out << quint32(doc.pageCount());
        for (int i = 0; i < doc.pageCount(); ++i) {
            const Page& page = doc.page(i);
            writeString(out, page.textPool());
            out << quint32(page.primitives().size());
            for (const Primitive& p : page.primitives())
                out << quint8(p.kind) << quint8(p.edge) << p.aux << p.x << p.y << p.w << p.h
                    << p.textOffset << p.textLength;
        }
    }
    QByteArray file;
    file.reserve(kHeaderSize + payload.size());
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setVersion(streamVersion());
    // Raw writes keep the magic, the digest and the payload free of QDataStream's length prefixes.
    out.writeRawData(kMagic, sizeof kMagic);
    out << kReportFileVersion << quint64(payload.size());
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    out.writeRawData(digest.constData(), static_cast<int>(digest.size()));
    out.writeRawData(payload.constData(), static_cast<int>(payload.size()));
    return file;
}

Document decodeReport(const QByteArray& bytes, const QString& fileName) {
    // A file that does not start with the magic is not a report at all; one that does but is
    // shorter than the header is a cut-short report.
    if (bytes.size() < 8 || !bytes.startsWith(QByteArrayView(kMagic, sizeof kMagic)))
        throw ReportFileError(notAReport(fileName));
    if (bytes.size() < kHeaderSize)
        throw ReportFileError(damaged(fileName));
    QDataStream in(bytes);
    in.setVersion(streamVersion());
    in.skipRawData(sizeof kMagic);
    quint32 version = 0;
    quint64 length = 0;
    in >> version >> length;
    // A version mismatch names both numbers instead of calling the file damaged.
    if (version != kReportFileVersion)
        throw ReportFileError(
            QStringLiteral("Файл «%1» записан в формате версии %2, а программа читает версию %3.")
                .arg(fileName)
                .arg(version)
                .arg(kReportFileVersion));
    // The stated length must equal the bytes after the header exactly, which catches both
    // truncation and appended data before the hash is computed.
    if (length != quint64(bytes.size() - kHeaderSize))
        throw ReportFileError(damaged(fileName));
    // The digest follows the magic, the version and the length, so it starts at offset 20.
    const QByteArray digest = bytes.mid(8 + 4 + 8, 32);
    const QByteArray payload = bytes.mid(kHeaderSize);
    if (QCryptographicHash::hash(payload, QCryptographicHash::Sha256) != digest)
        throw ReportFileError(damaged(fileName));
    return PayloadReader(payload, fileName).read();
}

void saveReport(const Document& doc, const QString& fileName) {
    refuseDatabaseFile(fileName);
    // QSaveFile writes to a temporary file and replaces the target only when committed, so a throw
    // before the commit leaves an earlier file as it was.
    QSaveFile file(fileName);
    if (!openReportFile(file))
        throw ReportFileError(writeFailure(file));
    const QByteArray bytes = encodeReport(doc);
    // A short write and a failed commit are both reported through writeFailure.
    if (file.write(bytes) != bytes.size() || !commitReportFile(file))
        throw ReportFileError(writeFailure(file));
}

Document loadReport(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw ReportFileError(
            QStringLiteral("Не удалось открыть файл «%1»: %2").arg(fileName, file.errorString()));
    // The size is checked before readAll, so an oversized file is never loaded.
    if (file.size() > kMaxFileSize)
        throw ReportFileError(
            QStringLiteral("Файл «%1» слишком велик для сохранённого отчёта.").arg(fileName));
    const QByteArray bytes = file.readAll();
    // A read error is reported as such, rather than as a damaged file.
    if (file.error() != QFileDevice::NoError)
        throw ReportFileError(
            QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(fileName, file.errorString()));
    return decodeReport(bytes, fileName);
}

} // namespace reports
