/*
 * Checks that a report document survives saving and loading, and that decoding refuses broken
 * input with a message naming the file. sample() builds the three-page document that every test
 * encodes. withHeader and payloadOf split and rebuild the 52-byte header around the payload, so
 * the payload cases can change content while keeping the length and SHA-256 digest consistent.
 * Each BadFileCase turns a good encoding into a bad one. The parameterised test then expects
 * ReportFileError with that case's message, where %1 becomes the file name passed to decodeReport.
 */
#include "reports/engine/page_dump.h"
#include "reports/engine/report_error.h"
#include "reports/engine/report_file.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace reports;

namespace {

// Each page mixes fills, rules, lines and texts, including a negative y, a zero-width text holding
// an empty string, quotes and guillemets inside a string, and a fractional font value, so the
// round trip covers edge values as well as ordinary ones.
Document sample() {
    Document doc(2100, 2970);
    const int plain = doc.addFont({arial(10), 31.956});
    const int bold = doc.addFont({arial(6, BoldItalic), 19.2});
    for (int i = 0; i < 3; ++i) {
        Page& p = doc.newPage();
        p.addFill(100, 100, 1900, 200);
        p.addText(600, 150, 342, 40, plain, QStringLiteral("Страница %1").arg(i + 1));
        p.addRule(894, 100, 3, 200);
        p.addText(120, -5, 100, 24, bold, QStringLiteral("«Ёж» \"x\""));
        p.addLine(Edge::Bottom, 100, 300, 1900, 71);
        p.addText(0, 0, 0, 40, plain, QString());
    }
    return doc;
}

// The header of a file around a payload, as a writer of this version makes it.
QByteArray withHeader(const QByteArray& payload, quint32 version = kReportFileVersion) {
    // Layout written here: 8 signature bytes, a 4-byte version, an 8-byte payload length, a
    // 32-byte SHA-256 of the payload, then the payload; QDataStream writes the integers big-endian
    // by default.
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.writeRawData("\x89PDREP\r\n", 8);
    out << version << quint64(payload.size());
    const QByteArray digest = QCryptographicHash::hash(payload, QCryptographicHash::Sha256);
    out.writeRawData(digest.constData(), 32);
    out.writeRawData(payload.constData(), static_cast<int>(payload.size()));
    return file;
}

// 8 + 4 + 8 + 32 = 52 header bytes come before the payload.
QByteArray payloadOf(const QByteArray& file) {
    return file.mid(52);
}

} // namespace

TEST(ReportFile, SavedReportLoadsBackPageForPage) {
    const Document doc = sample();
    QTemporaryDir dir;
    // The name has non-ASCII letters, so saving and loading must handle such paths.
    const QString name = dir.filePath("отчёт.rpt");

    saveReport(doc, name);
    const Document loaded = loadReport(name);

    EXPECT_EQ(loaded.paperWidth(), 2100);
    EXPECT_EQ(loaded.paperLength(), 2970);
    EXPECT_EQ(loaded.fonts(), doc.fonts());
    // Comparing the dumps checks every primitive on every page, not only the page count.
    EXPECT_EQ(dumpDocument(loaded), dumpDocument(doc));
}

struct BadFileCase {
    const char* name;
    std::function<QByteArray(const QByteArray& good)> spoil;
    const char* message; // %1 is the file name
};

// Gives gtest the case's name instead of a byte dump of the struct when a case fails.
void PrintTo(const BadFileCase& c, std::ostream* os) {
    *os << c.name;
}

class ReportFileRefuses : public testing::TestWithParam<BadFileCase> {};

TEST_P(ReportFileRefuses, WithAClearMessage) {
    const QByteArray good = encodeReport(sample());
    try {
        // "a.rpt" only feeds the message; decodeReport must throw, so reaching FAIL means the bad
        // bytes were accepted, and any other exception type fails the test as uncaught.
        decodeReport(GetParam().spoil(good), "a.rpt");
        FAIL() << "loaded";
    } catch (const ReportFileError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(GetParam().message).arg("a.rpt"));
    }
}

namespace {
const char* const kNotAReport = "Файл «%1» не является сохранённым отчётом.";
const char* const kDamaged = "Файл «%1» повреждён или записан не полностью.";

// Rewrites the payload, keeping the header consistent, so that only the
// payload's own checks can catch it.
std::function<QByteArray(const QByteArray&)> payload(std::function<void(QByteArray&)> change) {
    return [change](const QByteArray& good) {
        QByteArray p = payloadOf(good);
        change(p);
        return withHeader(p);
    };
}

// Writes v big-endian over four existing bytes, e.g. 0x7FFFFFF0 becomes 7F FF FF F0 at at..at+3; p
// must already hold at least at + 4 bytes.
void putU32(QByteArray& p, int at, quint32 v) {
    for (int i = 0; i < 4; ++i)
        p[at + i] = char(v >> (24 - 8 * i));
}

// Offsets into sample()'s payload.
constexpr int kFontCount = 8;
constexpr int kFirstFontFamily = 12;
// Worked values: kPageCount = 12 + 2 * 27 = 66, kFirstPool = 70, kFirstPrimitive = 70 + 4 + 36 + 4
// = 114, kFirstTextFont = 144 and kFirstTextLength = 166; they hold only while sample() and the
// encoder keep their present layout.
constexpr int kPageCount = 12 + 2 * (4 + 10 + 4 + 1 + 8);
constexpr int kFirstPool = kPageCount + 4;
constexpr int kFirstPrimitive = kFirstPool + 4 + 2 * 18 + 4;
constexpr int kFirstTextFont = kFirstPrimitive + 28 + 2;
constexpr int kFirstTextLength = kFirstPrimitive + 28 + 24;
} // namespace

// The first seven cases damage the header or the file's length, which the signature, the length or
// the digest catches; HeaderCut keeps 30 of the 52 header bytes, ending inside the digest. The
// cases built with payload() keep the header valid, so only the decoder's own bounds and value
// checks can refuse them.
INSTANTIATE_TEST_SUITE_P(
    Malformed, ReportFileRefuses,
    testing::Values(
        BadFileCase{"Empty", [](const QByteArray&) { return QByteArray(); }, kNotAReport},
        BadFileCase{"OtherFile",
                    [](const QByteArray&) { return QByteArray("%PDF-1.4\n%..........."); },
                    kNotAReport},
        BadFileCase{"HeaderCut", [](const QByteArray& g) { return g.left(30); }, kDamaged},
        BadFileCase{"OtherVersion", [](const QByteArray& g) { return withHeader(payloadOf(g), 2); },
                    "Файл «%1» записан в формате версии 2, а программа читает версию 1."},
        BadFileCase{"Truncated", [](const QByteArray& g) { return g.left(g.size() - 1); },
                    kDamaged},
        BadFileCase{"TrailingBytes", [](const QByteArray& g) { return g + "x"; }, kDamaged},
        BadFileCase{"FlippedBit",
                    [](const QByteArray& g) {
                        QByteArray b = g;
                        // Flips the lowest bit of the tenth byte from the end, inside the payload,
                        // so the stored digest no longer matches.
                        b[b.size() - 10] = char(b[b.size() - 10] ^ 1);
                        return b;
                    },
                    kDamaged},
        BadFileCase{"PayloadCut", payload([](QByteArray& p) { p.chop(3); }), kDamaged},
        BadFileCase{"PayloadTrailing", payload([](QByteArray& p) { p.append('\0'); }), kDamaged},
        BadFileCase{"HugeFontCount",
                    payload([](QByteArray& p) { putU32(p, kFontCount, 0xFFFFFFFF); }), kDamaged},
        BadFileCase{"HugeString",
                    payload([](QByteArray& p) { putU32(p, kFirstFontFamily, 0x7FFFFFF0); }),
                    kDamaged},
        BadFileCase{"OddString", payload([](QByteArray& p) { putU32(p, kFirstFontFamily, 9); }),
                    kDamaged},
        BadFileCase{"HugePageCount",
                    payload([](QByteArray& p) { putU32(p, kPageCount, 0x40000000); }), kDamaged},
        BadFileCase{"PoolCut", payload([](QByteArray& p) { putU32(p, kFirstPool, 4); }), kDamaged},
        BadFileCase{"TextPastItsPool",
                    payload([](QByteArray& p) { putU32(p, kFirstTextLength, 1000); }), kDamaged},
        BadFileCase{"UnknownFont", payload([](QByteArray& p) { p[kFirstTextFont + 1] = 7; }),
                    kDamaged},
        BadFileCase{"UnknownPrimitive", payload([](QByteArray& p) { p[kFirstPrimitive] = 9; }),
                    kDamaged},
        BadFileCase{"ZeroPaper", payload([](QByteArray& p) { putU32(p, 0, 0); }), kDamaged}),
    [](const testing::TestParamInfo<BadFileCase>& info) { return info.param.name; });

TEST(ReportFile, PayloadCasesStartFromAFileThatLoads) {
    const QByteArray good = encodeReport(sample());
    // Confirms withHeader rebuilds encodeReport's header byte for byte; otherwise a payload case
    // could be refused for a header difference rather than for the change it makes.
    EXPECT_EQ(withHeader(payloadOf(good)), good);
}

TEST(ReportFile, MissingFileIsRefusedWithItsName) {
    try {
        loadReport("/nonexistent/отчёт.rpt");
        FAIL() << "loaded";
    } catch (const ReportFileError& e) {
        // Only the start is compared because the system's reason after the colon varies.
        EXPECT_TRUE(e.message().startsWith("Не удалось открыть файл «/nonexistent/отчёт.rpt»: "))
            << e.what();
    }
}

TEST(ReportFile, UnwritablePlaceIsRefusedWithItsName) {
    try {
        saveReport(sample(), "/nonexistent/отчёт.rpt");
        FAIL() << "saved";
    } catch (const ReportFileError& e) {
        // As above, the reason after the colon comes from the system and is not compared.
        EXPECT_TRUE(e.message().startsWith("Не удалось записать файл «/nonexistent/отчёт.rpt»: "))
            << e.what();
    }
}
