// A clinic listing too long to be read at once when its query opens: what
// every report action leaves behind in the database, and the build's progress.
#include "templates_fixture.h"

#include "reports/engine/report_builder.h"
#include "reports/engine/report_file.h"
#include "reports/preview/preview_window.h"
#include "reports/preview/report_printing.h"
#include "reports/templates/period_listings.h"

#include "data/clinic_schema.h"
#include "data/errors.h"

#include "support/qt_printers.h"

#include <QApplication>
#include <QPrinter>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace reports;

namespace {

// Well over the rows a query reads whole when it opens, so that its
// statement is left in the middle of the result.
constexpr int kRows = 2000;

// What an action leaves alive until the database has been checked: a window
// closed but not destroyed, a builder stopped but not destroyed.
using Kept = std::shared_ptr<void>;

struct ReportAction {
    const char* name;
    std::function<Kept(TQuickReport3& report, const QString& folder)> run;
};

void PrintTo(const ReportAction& c, std::ostream* os) {
    *os << c.name;
}

std::unique_ptr<QPrinter> pdfPrinter(const ReportTemplate& report, const QString& fileName) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(fileName);
    preparePrinter(*printer, report.page.paperWidth, report.page.paperLength);
    return printer;
}

struct StoppedBuild {
    Document doc;
    std::unique_ptr<ReportBuilder> builder;
};

const ReportAction kActions[] = {
    {"BuiltToTheEnd",
     [](TQuickReport3& report, const QString&) -> Kept {
         EXPECT_GT(report.build().pageCount(), 10);
         return nullptr;
     }},
    {"BuildStoppedMidway",
     [](TQuickReport3& report, const QString&) -> Kept {
         auto kept = std::make_shared<StoppedBuild>();
         kept->builder =
             std::make_unique<ReportBuilder>(report.layout(), *report.query(), kept->doc);
         kept->builder->start();
         kept->builder->step(300);
         kept->builder->stop();
         return kept;
     }},
    {"BuilderDestroyedMidway",
     [](TQuickReport3& report, const QString&) -> Kept {
         Document doc;
         ReportBuilder builder(report.layout(), *report.query(), doc);
         builder.start();
         builder.step(300);
         return nullptr;
     }},
    {"PreviewClosedMidBuild",
     [](TQuickReport3& report, const QString&) -> Kept {
         auto window = std::make_shared<PreviewWindow>(report.layout(), *report.query());
         window->show();
         EXPECT_TRUE(window->isBuilding());
         window->close();
         QTest::qWait(50);
         return window;
     }},
    {"SavedReportLoadedMidBuild",
     [](TQuickReport3& report, const QString& folder) -> Kept {
         const QString saved = folder + QStringLiteral("/saved.pdrep");
         saveReport(report.build(), saved);
         auto window = std::make_shared<PreviewWindow>(report.layout(), *report.query());
         window->show();
         EXPECT_TRUE(window->isBuilding());
         window->load(saved);
         QTest::qWait(50);
         EXPECT_TRUE(window->isComplete());
         return window;
     }},
    {"PrintedPageRangeEndsEarly",
     [](TQuickReport3& report, const QString& folder) -> Kept {
         const auto printer = pdfPrinter(report.layout(), folder + QStringLiteral("/printed.pdf"));
         printer->setPrintRange(QPrinter::PageRange);
         printer->setPageRanges(QPageRanges::fromString(QStringLiteral("1-2")));
         printReport(report.layout(), *report.query(), *printer);
         return nullptr;
     }},
    {"PrintCancelled",
     [](TQuickReport3& report, const QString& folder) -> Kept {
         const auto printer = pdfPrinter(report.layout(), folder + QStringLiteral("/printed.pdf"));
         // The progress window handles events while it counts; the first
         // chance to press its button is taken.
         bool cancelled = false;
         QTimer canceller;
         canceller.setInterval(0);
         QObject::connect(&canceller, &QTimer::timeout, [&] {
             for (QWidget* w : QApplication::topLevelWidgets())
                 if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) {
                     d->cancel();
                     cancelled = true;
                 }
         });
         canceller.start();
         printReport(report.layout(), *report.query(), *printer);
         EXPECT_TRUE(cancelled);
         return nullptr;
     }},
};

// Another program, as a second connection that does not wait: it writes a
// row, then folds the write-ahead log into the file, which it can do only
// while no statement of this program holds a read (that keeps the state it
// began on). With a rollback journal the write alone could not happen.
bool noReadHeld(const QString& path) {
    auto other = data::Database::openFile(path);
    other->setBusyTimeout(0);
    try {
        other->exec(QStringLiteral("INSERT INTO procd (Naim) VALUES ('Проверка записи')"));
        data::Statement fold(*other, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return fold.step() && fold.columnInt64(0) == 0;
    } catch (const data::EngineError&) {
        return false;
    }
}

class LargeListing : public ClinicDatabaseTest {
protected:
    void SetUp() override {
        ClinicDatabaseTest::SetUp();
        transaction([&] {
            card(1, "Иванов И. И.");
            for (int i = 0; i < kRows; ++i)
                adultProcedure(1, QStringLiteral("Процедура %1").arg(i / 10, 3, 10, QChar(u'0')),
                               day(1 + i % 30), 10);
        });
    }
};

class ReportActions : public LargeListing, public testing::WithParamInterface<ReportAction> {};

} // namespace

// No statement outlives the action that read it, however the action ends;
// the report's query itself stays open for the next launch to close.
TEST_P(ReportActions, LeaveNoReadOpenInTheDatabase) {
    QTemporaryDir folder;
    TQuickReport3 report;
    report.openFor(day(1), day(30));
    ASSERT_FALSE(noReadHeld(m_path)) << "the query reads on past its first rows";

    const Kept kept = GetParam().run(report, folder.path());

    EXPECT_TRUE(noReadHeld(m_path));
    EXPECT_TRUE(report.query()->isOpen());
}

INSTANTIATE_TEST_SUITE_P(Every, ReportActions, testing::ValuesIn(kActions),
                         [](const testing::TestParamInfo<ReportAction>& info) {
                             return std::string(info.param.name);
                         });

// The rows are counted once the report has started, so the share read moves
// while the build runs.
TEST_F(LargeListing, ProgressMovesWithTheRowsRead) {
    TQuickReport3 report;
    report.openFor(day(1), day(30));
    Document doc;
    ReportBuilder builder(report.layout(), *report.query(), doc);
    builder.start();
    EXPECT_EQ(builder.rowCount(), kRows);
    EXPECT_EQ(builder.progress(), 0);
    builder.step(kRows / 2);
    EXPECT_EQ(builder.progress(), 50);
    while (builder.step(100)) {
    }
    EXPECT_EQ(builder.progress(), 100);
}

namespace {

// A name a row: a group of three lines each, some 33 rows a page.
constexpr int kTenThousandPages = 330000;

class LongListing : public ClinicDatabaseTest {
protected:
    void SetUp() override {
        ClinicDatabaseTest::SetUp();
        m_db->exec(
            QStringLiteral(
                "INSERT INTO fam (N_kurs, Fio) VALUES (1, 'Иванов И. И.'); "
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                "INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
                "SELECT 1, printf('Процедура %06d', i), printf('2009-11-%02d', 1 + i % 30), 10, "
                "'p' "
                "FROM n")
                .arg(kTenThousandPages - 1));
        // Found fit as a program finds it at start-up, then kept as a
        // program keeps it while it works.
        data::clinic::requireUsable(*m_db);
    }
};

} // namespace

// A desk posts while a report of ten thousand pages is built from the same
// file: its write waits no longer than its 100 ms, and the pages are the data
// as they were when the report began.
TEST_F(LongListing, AnotherProgramWritesWhileTenThousandPagesBuild) {
    TQuickReport3 report;
    report.openFor(day(1), day(30));
    Document doc;
    ReportBuilder builder(report.layout(), *report.query(), doc);
    builder.start();
    builder.step(kTenThousandPages / 3);
    ASSERT_GT(doc.pageCount(), 3000);

    auto desk = data::Database::openFile(m_path);
    desk->setBusyTimeout(100);
    EXPECT_NO_THROW(
        desk->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
                                  "VALUES (1, 'Процедура 000000', '2009-11-05', 10, 'p')")));

    while (builder.step(20000)) {
    }
    EXPECT_GE(doc.pageCount(), 10000);
    // The first name is listed once: the row posted meanwhile is not in it.
    int first = 0;
    for (int p = 0; p < 2; ++p) {
        const Page& page = doc.page(p);
        for (const Primitive& item : page.primitives())
            if (item.kind == PrimitiveKind::Text && page.text(item) == u"Процедура 000000")
                ++first;
    }
    EXPECT_EQ(first, 1);
}
