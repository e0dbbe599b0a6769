// The clinic's reports over a year: 200 000 assignments of 2009 on 2 000
// cards. How soon the first page of a listing is ready after the launch
// steps, how fast pages are made once the query is open, how much a page
// holds, and what reading the rows alone costs, so that the builder's own
// share can be told from the query's.
#include "reports/engine/page_renderer.h"
#include "reports/engine/report_builder.h"
#include "reports/engine/report_fonts.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"
#include "tools/procdesk-db/db_tool.h"

#include "data/database.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace reports;
using data::Value;

namespace {

constexpr int kCards = 2000;
constexpr int kAssignments = 200000;
const QDate kFirstDay(2009, 1, 1);
const QDate kLastDay(2009, 12, 31);

// The year's database, reached through the alias as the program reaches it.
struct YearDatabase {
    QTemporaryDir dir;

    YearDatabase() {
        const QString path = dir.filePath(QStringLiteral("tarnex.sqlite"));
        dbtool::createDatabaseFile(path);
        QFile ini(dir.filePath(QStringLiteral("aliases.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            qFatal("cannot write the alias registry");
        ini.write("[tarnex]\nengine=sqlite\npath=" + path.toUtf8() + "\n");
        ini.close();
        qputenv("PROCDESK_ALIASES", ini.fileName().toUtf8());

        auto db = data::Database::openFile(path);
        db->exec(QStringLiteral("BEGIN"));
        data::Statement card(*db, QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (?1, ?2)"));
        const QStringList surnames = {"Иванов", "Петрова", "Сидоренко", "Кузнецова", "Смирнов",
                                      "Попова", "Лебедев", "Козлова",   "Новиков",   "Морозова"};
        for (int c = 0; c < kCards; ++c) {
            card.reset();
            card.bind(1, Value::real(1000 + c));
            card.bind(
                2, Value::text(surnames[c % surnames.size()] + QStringLiteral(" А. Б. %1").arg(c)));
            card.step();
        }
        // 40 procedures and 20 services; every tenth assignment at the children's rate.
        data::Statement row(
            *db, QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) "
                                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
        const int days = int(kFirstDay.daysTo(kLastDay)) + 1;
        for (int i = 0; i < kAssignments; ++i) {
            const bool service = i % 3 == 0;
            const int item = service ? i % 20 : i % 40;
            const double price = 100 + item * 12.5;
            const bool children = i % 10 == 7;
            row.reset();
            row.bind(1, Value::real(1000 + (i * 7919) % kCards));
            row.bind(2,
                     Value::text(
                         service
                             ? QStringLiteral("Услуга номер %1").arg(item, 2, 10, QChar(u'0'))
                             : QStringLiteral("Процедура номер %1").arg(item, 2, 10, QChar(u'0'))));
            row.bind(3, Value::date(kFirstDay.addDays((i * 31) % days)));
            row.bind(4, children ? Value() : Value::real(price));
            row.bind(5, children ? Value::real(price * 0.8) : Value());
            row.bind(6, Value::text(service ? QStringLiteral("y") : QStringLiteral("p")));
            row.step();
        }
        db->exec(QStringLiteral("COMMIT"));
    }
};

YearDatabase& year() {
    static YearDatabase db;
    return db;
}

// The templates are made once and destroyed before the application object.
std::vector<std::unique_ptr<ClinicReport>>& reportsMade() {
    static std::vector<std::unique_ptr<ClinicReport>> made;
    return made;
}

template <class Report> Report& report() {
    year();
    static Report* r = [] {
        auto made = std::make_unique<Report>();
        Report* raw = made.get();
        reportsMade().push_back(std::move(made));
        return raw;
    }();
    return *r;
}

// Launch steps to the first complete page, as the preview shows it.
template <class Report> void BM_TimeToFirstPage(benchmark::State& state) {
    Report& r = report<Report>();
    for (auto _ : state) {
        r.openFor(kFirstDay, kLastDay);
        Document doc(r.layout().page.paperWidth, r.layout().page.paperLength);
        ReportBuilder builder(r.layout(), *r.query(), doc);
        bool first = false;
        builder.onPageDone([&](int) { first = true; });
        builder.start();
        while (!first && builder.step(10)) {
        }
        benchmark::DoNotOptimize(doc.pageCount());
    }
}
BENCHMARK_TEMPLATE(BM_TimeToFirstPage, TQuickReport3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TimeToFirstPage, TQuickReport4)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_TimeToFirstPage, TQuickReport9)->Unit(benchmark::kMillisecond);

// The rows alone, read through the query as the builder reads them.
template <class Report> void BM_ReadRows(benchmark::State& state) {
    Report& r = report<Report>();
    r.openFor(kFirstDay, kLastDay);
    data::RowSource& rows = *r.query();
    const int columns = rows.columnCount();
    std::int64_t read = 0;
    for (auto _ : state) {
        for (rows.first(); !rows.eof(); rows.next()) {
            for (int c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(rows.value(c));
            ++read;
        }
    }
    state.counters["rows"] = double(read) / double(state.iterations());
}
BENCHMARK_TEMPLATE(BM_ReadRows, TQuickReport3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_ReadRows, TQuickReport4)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole report from the open query: rows read and pages made.
template <class Report> void BM_Build(benchmark::State& state) {
    Report& r = report<Report>();
    r.openFor(kFirstDay, kLastDay);
    std::size_t pages = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Document doc = r.build();
        pages += std::size_t(doc.pageCount());
        bytes = doc.bytes() / std::size_t(doc.pageCount());
    }
    state.counters["pages"] = double(pages) / double(state.iterations());
    state.counters["pages_per_s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsRate);
    state.counters["bytes_per_page"] = double(bytes);
}
BENCHMARK_TEMPLATE(BM_Build, TQuickReport3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_Build, TQuickReport4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_TEMPLATE(BM_Build, TQuickReport9)->Unit(benchmark::kMillisecond)->Iterations(3);

// A statement of one card with all its assignments of the year.
void BM_BuildCardStatement(benchmark::State& state) {
    TQuickReport2& r = report<TQuickReport2>();
    r.openFor(QStringLiteral("1000"));
    std::size_t pages = 0;
    for (auto _ : state) {
        const Document doc = r.build();
        pages = std::size_t(doc.pageCount());
    }
    state.counters["pages"] = double(pages);
}
BENCHMARK(BM_BuildCardStatement)->Unit(benchmark::kMillisecond);

// procdesk-report's path: the whole listing into a PDF file.
void BM_ExportPdf(benchmark::State& state) {
    TQuickReport3& r = report<TQuickReport3>();
    r.openFor(kFirstDay, kLastDay);
    const QString file = year().dir.filePath(QStringLiteral("listing.pdf"));
    int pages = 0;
    for (auto _ : state)
        pages = r.exportPdf(file);
    state.counters["pages"] = pages;
    state.counters["file_bytes_per_page"] = double(QFile(file).size()) / pages;
}
BENCHMARK(BM_ExportPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same listing as a table for spreadsheets: the builder's run without
// pages, the query read included; set against BM_ReadRows and BM_Build.
void BM_ExportCsv(benchmark::State& state) {
    TQuickReport3& r = report<TQuickReport3>();
    r.openFor(kFirstDay, kLastDay);
    const QString file = year().dir.filePath(QStringLiteral("listing.csv"));
    int rows = 0;
    for (auto _ : state)
        rows = r.exportCsv(file);
    state.counters["rows"] = rows;
    state.counters["rows_per_s"] =
        benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_bytes_per_row"] = double(QFile(file).size()) / rows;
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    registerReportFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reportsMade().clear();
    return 0;
}
