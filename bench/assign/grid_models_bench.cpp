// A move to the next card with its assignments shown, our cursors and grid
// next to Qt's stock SQL models over the same SQLite file (bench/support:
// 100 000 cards, 2 000 000 assignments, 20 per card). Each iteration moves
// to the next card, wrapping round at the last. CPU time.
//
//   Raw                    a prepared sqlite3 query reading the card's rows
//   CursorWindow           the window's cursors (fam, oper as its detail by
//                          kurs_op): Table1.next(), then what the 433x505
//                          assignments grid reads: rowCount(), currentRow()
//                          and the rows it shows
//   QSqlQueryModel         the model over a prepared query bound to the card,
//                          data() of every cell a 433x505 QTableView shows
//   QSqlTableModel         setFilter("N_kurs = <card>") and select(), the
//                          same cells
//   Painted/...            each widget 433x505, hidden, painted per move into
//                          an image: our DBGrid over Table2 with the window's
//                          columns, and QTableView over each stock model with
//                          the same four columns
//
// "statements" counts what our connection sends per move. After the run a
// table gives each benchmark's median CPU time per move and its ratio to
// Raw's median (painted ones also to Painted/DBGrid's). Seven repetitions,
// interleaved at random, unless --benchmark_repetitions says otherwise.

#include "bench/support/clinic_bench_database.h"
#include "bench/support/raw_card_rows.h"
#include "bench/support/window_cursors.h"

#include "app/application.h"
#include "controls/db_grid.h"
#include "data/database.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPalette>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kGridWidth = 433;
constexpr int kGridHeight = 505;
const QColor kChildrenColour(0xFF, 0xEC, 0xFF);

QString databasePath() {
    static const QString path = bench::clinicBenchDatabase(QStringLiteral(PROCDESK_BENCH_DIR));
    return path;
}

int nextCard(int card) {
    return card % bench::kCards + 1;
}

// The assignments grid's columns, as the window has them.
QVector<controls::GridColumn> windowColumns() {
    return {
        {QStringLiteral("Naim"), QStringLiteral("Наименование"), {}},
        {QStringLiteral("Date_p"), QStringLiteral("Дата"), {}},
        {QStringLiteral("Cena_v"), QStringLiteral("Цена"), {}},
        {QStringLiteral("Cena_d"), QStringLiteral("Цена (дет)"), kChildrenColour},
    };
}

// Table1 and Table2 of the window, Table2 with the window's fields.
class CursorsOnFile : public bench::WindowCursors {
public:
    CursorsOnFile()
        : WindowCursors(data::Database::openFile(databasePath()), {.windowFields = true}) {}
    std::uint64_t statements() const { return db->engine().statementsSent(); }
};

void countStatements(benchmark::State& state, std::uint64_t before, std::uint64_t after) {
    state.counters["statements"] =
        benchmark::Counter(double(after - before), benchmark::Counter::kAvgIterations);
}

// The cells a view of the grid's size shows: its first rows (a card's rows
// begin at the top) in the columns that reach into the viewport.
struct ShownCells {
    int rows = 0;
    QVector<int> columns;
};

void paint(QWidget& widget, QImage& image) {
    widget.render(&image);
}

QImage gridImage() {
    return QImage(kGridWidth, kGridHeight, QImage::Format_ARGB32_Premultiplied);
}

ShownCells shownCells(QTableView& view) {
    view.resize(kGridWidth, kGridHeight);
    QImage image = gridImage();
    paint(view, image); // lays the view out as its first paint would
    QCoreApplication::processEvents();
    const QRect area = view.viewport()->rect();
    ShownCells cells;
    const int rowHeight = std::max(1, view.verticalHeader()->defaultSectionSize());
    cells.rows = (area.height() + rowHeight - 1) / rowHeight;
    for (int c = 0; c < view.model()->columnCount(); ++c) {
        const int x = view.columnViewportPosition(c);
        if (!view.isColumnHidden(c) && x < area.width() && x + view.columnWidth(c) > 0)
            cells.columns << c;
    }
    return cells;
}

// The stock view shows the grid's four columns under the grid's titles.
void showGridColumns(QTableView& view, QAbstractItemModel& model, const QSqlRecord& record) {
    view.setModel(&model);
    for (int c = 0; c < record.count(); ++c)
        view.setColumnHidden(c, true);
    for (const auto& column : windowColumns()) {
        const int c = record.indexOf(column.fieldName);
        view.setColumnHidden(c, false);
        model.setHeaderData(c, Qt::Horizontal, column.title);
    }
}

std::size_t readCells(const QAbstractItemModel& model, const ShownCells& cells) {
    std::size_t chars = 0;
    const int rows = std::min(model.rowCount(), cells.rows);
    for (int r = 0; r < rows; ++r)
        for (int c : cells.columns)
            chars += model.data(model.index(r, c)).toString().size();
    return chars;
}

// Qt's own connection to the benchmark database, closed with the last user.
class QtConnection {
public:
    QtConnection() {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(databasePath());
        m_open = db.open();
        if (!m_open)
            fprintf(stderr, "Qt's SQLite driver: %s\n", qPrintable(db.lastError().text()));
    }
    ~QtConnection() { QSqlDatabase::removeDatabase(name()); }
    static QString name() { return QStringLiteral("grid_models"); }
    QSqlDatabase database() const { return QSqlDatabase::database(name(), false); }
    bool isOpen() const { return m_open; }

private:
    bool m_open = false;
};

// QSqlQueryModel over the card query, prepared once and bound per card.
class CardQueryModel {
public:
    explicit CardQueryModel(const QSqlDatabase& db) {
        QSqlQuery query(db);
        query.prepare(QString::fromLatin1(bench::kCardRowsQuery));
        query.bindValue(0, 1.0);
        query.exec();
        model.setQuery(std::move(query));
    }
    void show(int card) {
        // The model's own query, shared with it: bound and run again.
        QSqlQuery query = model.query();
        query.bindValue(0, double(card));
        query.exec();
        model.setQuery(std::move(query));
    }
    QSqlQueryModel model;
};

class CardTableModel {
public:
    explicit CardTableModel(const QSqlDatabase& db) : model(nullptr, db) {
        model.setTable(QStringLiteral("oper"));
        model.setSort(model.record().indexOf(QStringLiteral("Nomer")), Qt::AscendingOrder);
        show(1);
    }
    void show(int card) {
        model.setFilter(QStringLiteral("N_kurs = %1").arg(card));
        model.select();
    }
    QSqlTableModel model;
};

// True when the model holds the card's twenty rows; the stock models are
// checked before they are timed, so a wrong set-up cannot pass for speed.
template <class Model> bool showsCard(Model& m, int card) {
    m.show(card);
    const int column = m.model.record().indexOf(QStringLiteral("N_kurs"));
    return m.model.rowCount() == bench::kAssignments / bench::kCards &&
           m.model.data(m.model.index(0, column)).toInt() == card &&
           m.model.data(m.model.index(m.model.rowCount() - 1, column)).toInt() == card;
}

// The check of showsCard on a stock model over Qt's connection; the benchmark
// is skipped when it fails.
template <class Model>
bool checkedStockModel(benchmark::State& state, const QtConnection& connection, Model& m) {
    if (connection.isOpen() && showsCard(m, 2))
        return true;
    state.SkipWithError("the stock model does not show the card's rows");
    return false;
}

void Raw(benchmark::State& state) {
    bench::RawCardRows raw(databasePath(), SQLITE_OPEN_READONLY);
    int card = 0;
    double sum = 0;
    for (auto _ : state) {
        card = nextCard(card);
        sum += raw.read(card);
    }
    benchmark::DoNotOptimize(sum);
}

void CursorWindow(benchmark::State& state) {
    CursorsOnFile cursors;
    int visibleRows = 0;
    {
        data::DataSource source(QStringLiteral("ds2"), &cursors.table2);
        controls::DBGrid grid;
        grid.setDataSource(&source);
        grid.setColumns(windowColumns());
        visibleRows = shownCells(grid).rows;
    }
    const std::uint64_t before = cursors.statements();
    int rows = 0;
    int current = 0;
    for (auto _ : state) {
        cursors.nextCard();
        const bench::GridRead grid = cursors.readGrid(visibleRows);
        // After a move the current row is the card's first, at the top.
        current += grid.currentRow;
        rows += grid.rowsRead;
    }
    countStatements(state, before, cursors.statements());
    benchmark::DoNotOptimize(current);
    state.counters["rows_read"] =
        benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

template <class Model> void stockModel(benchmark::State& state) {
    QtConnection connection;
    Model m(connection.database());
    if (!checkedStockModel(state, connection, m))
        return;
    ShownCells cells;
    {
        QTableView view;
        showGridColumns(view, m.model, m.model.record());
        cells = shownCells(view);
    }
    int card = 0;
    std::size_t chars = 0;
    for (auto _ : state) {
        card = nextCard(card);
        m.show(card);
        chars += readCells(m.model, cells);
    }
    benchmark::DoNotOptimize(chars);
    state.counters["cells_read"] = double(cells.rows * cells.columns.size());
}

void QueryModel(benchmark::State& state) {
    stockModel<CardQueryModel>(state);
}

void TableModel(benchmark::State& state) {
    stockModel<CardTableModel>(state);
}

void PaintedGrid(benchmark::State& state) {
    CursorsOnFile cursors;
    data::DataSource source(QStringLiteral("ds2"), &cursors.table2);
    // As the window makes DBGrid1.
    controls::DBGrid grid;
    grid.setBackgroundColor(grid.palette().color(QPalette::Button));
    grid.setTitleFont(grid.font());
    grid.setDataSource(&source);
    grid.setColumns(windowColumns());
    grid.resize(kGridWidth, kGridHeight);
    QImage image = gridImage();
    paint(grid, image);
    QCoreApplication::processEvents();
    const std::uint64_t before = cursors.statements();
    for (auto _ : state) {
        cursors.nextCard();
        QCoreApplication::processEvents();
        paint(grid, image);
    }
    countStatements(state, before, cursors.statements());
}

template <class Model> void paintedStockModel(benchmark::State& state) {
    QtConnection connection;
    Model m(connection.database());
    if (!checkedStockModel(state, connection, m))
        return;
    QTableView view;
    showGridColumns(view, m.model, m.model.record());
    view.resize(kGridWidth, kGridHeight);
    QImage image = gridImage();
    paint(view, image);
    QCoreApplication::processEvents();
    int card = 0;
    for (auto _ : state) {
        card = nextCard(card);
        m.show(card);
        QCoreApplication::processEvents();
        paint(view, image);
    }
}

void PaintedQueryModel(benchmark::State& state) {
    paintedStockModel<CardQueryModel>(state);
}

void PaintedTableModel(benchmark::State& state) {
    paintedStockModel<CardTableModel>(state);
}

// Keeps each benchmark's CPU time per move from every repetition, in the
// order they ran, and prints what the console reporter prints.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            const std::string name = run.run_name.str();
            if (!m_times.count(name))
                m_order.push_back(name);
            m_times[name].push_back(run.cpu_accumulated_time / double(run.iterations));
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Seconds; 0 when the benchmark did not run.
    double median(const std::string& name) const {
        const auto found = m_times.find(name);
        if (found == m_times.end())
            return 0;
        std::vector<double> t = found->second;
        std::sort(t.begin(), t.end());
        const std::size_t n = t.size();
        return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
    }
    const std::vector<std::string>& names() const { return m_order; }

private:
    std::vector<std::string> m_order;
    std::map<std::string, std::vector<double>> m_times;
};

void printRatios(const MedianReporter& reporter) {
    const double raw = reporter.median("Raw");
    const double grid = reporter.median("Painted/DBGrid");
    auto ratio = [](double t, double base) {
        char text[32] = "-";
        if (t > 0 && base > 0)
            snprintf(text, sizeof text, "%.1fx", t / base);
        return std::string(text);
    };
    printf("\n%-24s %16s %10s %18s\n", "benchmark", "median CPU, us", "vs Raw",
           "vs Painted/DBGrid");
    for (const std::string& name : reporter.names()) {
        const double t = reporter.median(name);
        const bool painted = name.rfind("Painted/", 0) == 0;
        printf("%-24s %16.1f %10s %18s\n", name.c_str(), t * 1e6, ratio(t, raw).c_str(),
               painted ? ratio(t, grid).c_str() : "");
    }
}

bool repetitionsGiven(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0)
            return true;
    return false;
}

} // namespace

BENCHMARK(Raw)->Unit(benchmark::kMicrosecond);
BENCHMARK(CursorWindow)->Unit(benchmark::kMicrosecond);
BENCHMARK(QueryModel)->Name("QSqlQueryModel")->Unit(benchmark::kMicrosecond);
BENCHMARK(TableModel)->Name("QSqlTableModel")->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintedGrid)->Name("Painted/DBGrid")->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintedQueryModel)->Name("Painted/QSqlQueryModel")->Unit(benchmark::kMicrosecond);
BENCHMARK(PaintedTableModel)->Name("Painted/QSqlTableModel")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char*> args(argv, argv + argc);
    // Repetitions interleaved at random, so that a busy moment of a shared
    // machine falls on every benchmark alike rather than on one of them.
    char repetitions[] = "--benchmark_repetitions=7";
    char interleaved[] = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven(argc, argv)) {
        args.insert(args.begin() + 1, repetitions);
        args.insert(args.begin() + 2, interleaved);
    }
    int count = int(args.size());
    args.push_back(nullptr);

    QApplication application(count, args.data());
    app::prepareApplication();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    databasePath(); // made before the first benchmark, if it is not there yet

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatios(reporter);
    return 0;
}
