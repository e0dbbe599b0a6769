/*
 * Compiles a report template against a row source once, then runs it row by row. Compiling
 * resolves every field, total and group key to a column index and every font to an index in both
 * the measurer and the document. start() prints the title and column header from the first row.
 * Each step() then prints group headers, counts totals, prints the detail band, reads the next row
 * and compares group keys to print the footers of groups that end. printBand() hands each band to
 * bandPrinted when set and, when makesPages is set, paints it, opening a new page when the band
 * does not fit.
 */
#include "report_builder.h"

#include "report_error.h"
#include "report_fonts.h"
#include "total_format.h"

#include "data/display_text.h"
#include "data/row_source.h"

#include <QDate>

#include <algorithm>
#include <limits>

namespace reports {

namespace {

// Used only to name the band kind in the error for a second band of a single-use kind; the empty
// string after the switch covers a value outside the enum.
QString kindName(BandKind kind) {
    switch (kind) {
    case BandKind::Title:
        return QStringLiteral("заголовок");
    case BandKind::ColumnHeader:
        return QStringLiteral("заголовок столбцов");
    case BandKind::GroupHeader:
        return QStringLiteral("заголовок группы");
    case BandKind::Detail:
        return QStringLiteral("строка данных");
    case BandKind::GroupFooter:
        return QStringLiteral("итог группы");
    case BandKind::Summary:
        return QStringLiteral("итог отчёта");
    }
    return QString();
}

// One template item with its geometry copied and its names resolved: fonts to indices in measure
// and in doc, a field to a column index, a total to an index into totals. Which members hold
// anything depends on kind; rules use only left, top, width and height.
struct CompiledItem {
    ItemKind kind = ItemKind::Text;
    int left = 0;
    int top = 0;
    int font = -1;    // TextMeasure index
    int docFont = -1; // Document index
    int boxHeight = 0;
    QString text;      // fixed texts
    int textWidth = 0; // fixed texts, measured once
    int column = -1;   // fields
    int total = -1;    // totals
    int width = 0;     // rules
    int height = 0;
};

// items are in the same order as band->items, which describe() relies on to pair them by index.
struct CompiledBand {
    const Band* band = nullptr;
    std::vector<CompiledItem> items;
};

// header and footer point into Impl::bands. A group whose keyColumn is -1 never changes, so its
// header prints once for the first row and its footer once at the end.
struct Group {
    const CompiledBand* header = nullptr;
    const CompiledBand* footer = nullptr;
    int keyColumn = -1; // -1: one group of the whole report
};

// value accumulates over the whole run and is zeroed only by start().
struct Total {
    int column = -1; // -1: COUNT
    TotalMask mask;
    TotalValue value;
};

// Ready after construction, Rows while rows remain, Finished once the summary is out, Stopped
// after stop() or when start() fails partway.
enum class State { Ready, Rows, Finished, Stopped };

// -2 rather than -1, so that a source answering -1 (no count) is remembered and not asked again.
constexpr int kNotCounted = -2;

// Room for a full listing page, so a page grows without copying; trimmed
// when the page is complete.
constexpr int kPrimitivesReserved = 600;
constexpr int kTextReserved = 12000;

} // namespace

// Holds references only: the template, the row source and the document must outlive it.
struct ReportBuilder::Impl {
    const ReportTemplate& report;
    data::RowSource& rows;
    Document& doc;
    TextMeasure measure;
    std::function<void(int)> pageDone;
    std::function<void(const PrintedBand&)> bandPrinted;
    // False in runReport(): bands still go to bandPrinted but nothing is painted.
    bool makesPages = true;

    std::vector<CompiledBand> bands;
    const CompiledBand* title = nullptr;
    const CompiledBand* columnHeader = nullptr;
    const CompiledBand* detail = nullptr;
    const CompiledBand* summary = nullptr;
    std::vector<Group> groups; // outermost first
    std::vector<Total> totals;

    State state = State::Ready;
    int rowsRead = 0;
    // Mutable because the public rowCount() const caches its first answer here.
    mutable int rowCount = kNotCounted;
    std::vector<data::Value> row;  // the current row, copied before moving on
    std::vector<data::Value> next; // the row after it
    bool hasRow = false;
    std::size_t firstNewGroup = 0; // groups from here on begin at the current row

    Page* page = nullptr;
    int pageIndex = -1;
    // Y of the next band on the current page, in the template's page units; reset to the top
    // margin by openPage().
    int position = 0;
    // Set only once rows have started, so a report without rows never repeats a column header.
    bool repeatColumnHeader = false;

    Impl(const ReportTemplate& r, data::RowSource& s, Document& d)
        : report(r), rows(checkedRows(s)), doc(d) {
        compile();
    }

    static data::RowSource& checkedRows(data::RowSource& s) {
        if (!s.isOpen())
            throw ReportError(QStringLiteral("Набор данных отчёта закрыт."));
        return s;
    }

    void compile() {
        // Reserved up front so the pointers that single(), Group and CompiledBand::band take into
        // bands stay valid while it fills.
        bands.reserve(report.bands.size());
        for (const Band& b : report.bands) {
            if (b.height < 0)
                throw ReportError(
                    QStringLiteral("Полоса %1: неверная высота %2.").arg(b.name).arg(b.height));
            bands.push_back(compileBand(b));
        }
        // Keeps the first band of a kind and throws on a second one, so each single-use kind
        // appears at most once.
        auto single = [this](const CompiledBand*& slot, const CompiledBand& b) {
            if (slot)
                throw ReportError(QStringLiteral("В отчёте больше одной полосы вида «%1».")
                                      .arg(kindName(b.band->kind)));
            slot = &b;
        };
        for (const CompiledBand& b : bands) {
            switch (b.band->kind) {
            case BandKind::Title:
                single(title, b);
                break;
            case BandKind::ColumnHeader:
                single(columnHeader, b);
                break;
            case BandKind::Detail:
                single(detail, b);
                break;
            case BandKind::Summary:
                single(summary, b);
                break;
            // Each group header becomes a group in template order; footer bands are reached only
            // through a header's footerName, so a footer no header names never prints.
            case BandKind::GroupHeader:
                groups.push_back(compileGroup(b));
                break;
            case BandKind::GroupFooter:
                break;
            }
        }
    }

    Group compileGroup(const CompiledBand& header) {
        Group g;
        g.header = &header;
        const Band& b = *header.band;
        // A blank key leaves keyColumn at -1, one group spanning the whole report.
        if (!b.groupKey.trimmed().isEmpty()) {
            g.keyColumn = resolveColumn(rows, b.groupKey);
            if (g.keyColumn < 0)
                throw ReportError(
                    QStringLiteral("Полоса %1: столбец группы «%2» не найден в наборе данных.")
                        .arg(b.name, b.groupKey));
        }
        if (!b.footerName.isEmpty()) {
            // The loop does not stop at a match, so if several footers share the name, the last
            // one wins.
            for (const CompiledBand& f : bands)
                if (f.band->kind == BandKind::GroupFooter && f.band->name == b.footerName)
                    g.footer = &f;
            if (!g.footer)
                throw ReportError(QStringLiteral("Полоса %1: полоса итога группы «%2» не найдена.")
                                      .arg(b.name, b.footerName));
        }
        return g;
    }

    CompiledBand compileBand(const Band& b) {
        CompiledBand cb;
        cb.band = &b;
        cb.items.reserve(b.items.size());
        for (const ReportItem& item : b.items) {
            CompiledItem ci;
            ci.kind = item.kind;
            ci.left = item.left;
            ci.top = item.top;
            // Rules carry no font, so they skip font registration and measuring.
            if (item.kind == ItemKind::Rule) {
                ci.width = item.width;
                ci.height = item.height;
                cb.items.push_back(std::move(ci));
                continue;
            }
            // The item's own font, or the report's font when it has none; both indices are kept so
            // measuring and painting each use their own.
            ci.font = measure.addFont(item.font.value_or(report.font));
            ci.docFont = doc.addFont(measure.pageFont(ci.font));
            ci.boxHeight = measure.boxHeight(ci.font);
            switch (item.kind) {
            case ItemKind::Text:
                ci.text = item.content;
                // Fixed text is measured here once, so paintText() does not measure it again for
                // every band.
                ci.textWidth = measure.width(ci.font, ci.text);
                break;
            case ItemKind::Field:
                ci.column = resolveColumn(rows, item.content);
                if (ci.column < 0)
                    throw ReportError(
                        QStringLiteral("Элемент %1: столбец «%2» не найден в наборе данных.")
                            .arg(item.name, item.content));
                break;
            case ItemKind::Total:
                ci.total = compileTotal(item);
                break;
            // A date stamp needs only its font; the date is read when the band is painted.
            case ItemKind::DateStamp:
            case ItemKind::Rule:
                break;
            }
            cb.items.push_back(std::move(ci));
        }
        return cb;
    }

    // Each total item gets a Total of its own, even when two items share an expression; the
    // returned index is the one CompiledItem::total stores.
    int compileTotal(const ReportItem& item) {
        Total t;
        t.mask = TotalMask(item.mask);
        if (const std::optional<QString> summed = summedColumn(item)) {
            const QString& column = *summed;
            t.column = resolveColumn(rows, column);
            if (t.column < 0)
                throw ReportError(
                    QStringLiteral("Элемент %1: столбец «%2» не найден в наборе данных.")
                        .arg(item.name, column.trimmed()));
            if (!rows.column(t.column).isNumeric())
                throw ReportError(
                    QStringLiteral("Элемент %1: столбец «%2» не числовой, его нельзя суммировать.")
                        .arg(item.name, column.trimmed()));
        }
        totals.push_back(std::move(t));
        return static_cast<int>(totals.size() - 1);
    }

    // ---- running ----

    void start() {
        for (Total& t : totals)
            t.value = TotalValue();
        rowsRead = 0;
        hasRow = false;
        repeatColumnHeader = false;
        page = nullptr;
        pageIndex = -1;
        rowCount = kNotCounted;
        // State is set to Stopped first so that, if the source or painting throws below, step()
        // does nothing and stop() does not release the source a second time.
        state = State::Stopped; // until the title is out, in case the rows fail

        doc.clearPages();
        auto& source = rows;
        source.first();
        // Without rows: title, detail with hasRow false (its fields print nothing, totals print
        // zero), summary; no column header and no group bands.
        if (source.eof()) {
            printBand(title);
            printBand(detail);
            printBand(summary);
            finish();
            return;
        }
        // The first row is copied before the title prints, so fields in the title show its values.
        copyRow(row);
        hasRow = true;
        firstNewGroup = 0;
        printBand(title);
        printBand(columnHeader);
        repeatColumnHeader = columnHeader != nullptr;
        state = State::Rows;
    }

    bool step(int maxRows) {
        auto& source = rows;
        for (int n = 0; n < maxRows && state == State::Rows; ++n) {
            // On the first pass firstNewGroup is 0 and every header prints; afterwards only
            // headers of groups that begin with this row print.
            for (std::size_t g = firstNewGroup; g < groups.size(); ++g)
                printBand(groups[g].header);
            // Totals count the row before its detail band prints, so a total in the detail band
            // already includes it.
            countRow();
            printBand(detail);

            source.next();
            ++rowsRead;
            if (source.eof()) {
                // After the last row every footer prints, innermost first, then the summary.
                printFooters(0);
                printBand(summary);
                finish();
                break;
            }
            copyRow(next);
            // groups.size() means no group ends. The first differing key, outermost first, ends
            // that group and all inside it. Example: groups region then city, next row has the
            // same region but another city: firstNewGroup becomes 1, so the city footer prints now
            // and the city header at the next pass.
            firstNewGroup = groups.size();
            for (std::size_t g = 0; g < groups.size(); ++g) {
                const int key = groups[g].keyColumn;
                if (key >= 0 &&
                    next[static_cast<std::size_t>(key)] != row[static_cast<std::size_t>(key)]) {
                    firstNewGroup = g;
                    break;
                }
            }
            // Footers print with the last row of the ending group still current.
            printFooters(firstNewGroup);
            // After the swap row holds the new current row, and next keeps its buffer for the
            // following copy.
            row.swap(next);
        }
        return state == State::Rows;
    }

    // Copies every column at the source's current position, so values stay valid after the source
    // moves on.
    void copyRow(std::vector<data::Value>& into) {
        const int n = rows.columnCount();
        into.resize(static_cast<std::size_t>(n));
        for (int c = 0; c < n; ++c)
            into[static_cast<std::size_t>(c)] = rows.value(c);
    }

    void countRow() {
        for (Total& t : totals) {
            if (t.column < 0) {
                t.value.addInteger(1);
                continue;
            }
            const data::Value& v = row[static_cast<std::size_t>(t.column)];
            switch (v.kind()) {
            case data::Value::Kind::Integer:
                t.value.addInteger(v.asInteger());
                break;
            case data::Value::Kind::Float:
                t.value.addFloat(v.asFloat());
                break;
            case data::Value::Kind::Text:
                // Stored in place of a number by another program ("NaN"): the
                // sum is no number either, rather than one that leaves it out.
                t.value.addFloat(std::numeric_limits<double>::quiet_NaN());
                break;
            default:
                break; // NULL adds nothing
            }
        }
    }

    // Walks from the innermost group down to outermost inclusive; the post-decrement test keeps
    // the unsigned index from wrapping when outermost is 0.
    void printFooters(std::size_t outermost) {
        for (std::size_t g = groups.size(); g-- > outermost;)
            printBand(groups[g].footer);
    }

    void finish() {
        finishPage();
        state = State::Finished;
    }

    void finishPage() {
        if (!page)
            return;
        // Drops the room reserved by openPage() before the page is reported complete.
        page->squeeze();
        page = nullptr;
        if (pageDone)
            pageDone(pageIndex);
    }

    void openPage() {
        // The previous page is finished first, so pageDone is called in page order.
        finishPage();
        page = &doc.newPage();
        page->reserve(kPrimitivesReserved, kTextReserved);
        pageIndex = doc.pageCount() - 1;
        position = report.page.topMargin;
    }

    void printBand(const CompiledBand* band) {
        if (!band)
            return;
        // bandPrinted is called before the makesPages test, so runReport() sees every band,
        // painted or not.
        if (bandPrinted)
            bandPrinted(describe(*band));
        if (!makesPages)
            return;
        const int height = band->band->height;
        if (!page) {
            openPage();
        } else {
            const int spaceLeft = report.page.paperLength - report.page.bottomMargin - position;
            // A new page opens only when the band does not fit the space left and would fit within
            // printableHeight(); a taller band is painted where it is. Example: paper length 2970,
            // bottom margin 100, position 2800, height 100: 70 left, so a new page opens.
            if (spaceLeft < height && height <= report.page.printableHeight()) {
                openPage();
                // The column header repeats on every page that a break opens, above the band that
                // caused the break.
                if (repeatColumnHeader)
                    paintBand(*columnHeader);
            }
        }
        paintBand(*band);
    }

    // The total pointers point into totals, which stops growing after compile(), so they stay
    // valid while the builder lives.
    PrintedBand describe(const CompiledBand& cb) const {
        PrintedBand out;
        out.band = cb.band;
        out.hasRow = hasRow;
        out.items.reserve(cb.items.size());
        for (std::size_t i = 0; i < cb.items.size(); ++i) {
            const CompiledItem& item = cb.items[i];
            PrintedItem p;
            p.item = &cb.band->items[i];
            if (item.kind == ItemKind::Field) {
                p.field = &rows.column(item.column);
                if (hasRow)
                    p.value = row[static_cast<std::size_t>(item.column)];
            } else if (item.kind == ItemKind::Total) {
                p.total = &totals[static_cast<std::size_t>(item.total)].value;
            }
            out.items.push_back(std::move(p));
        }
        return out;
    }

    void paintBand(const CompiledBand& cb) {
        const Band& b = *cb.band;
        const int x = report.page.leftMargin;
        const int y = position;
        const int width = report.page.bandWidth;
        // The whole band is filled white first, so items only need their own fill where they cover
        // something (see paintText).
        page->addFill(x, y, width, b.height);
        bandTop = y;
        painted.clear();
        for (const CompiledItem& item : cb.items)
            paintItem(item, x + item.left, y + item.top);
        // Frame lines are drawn after the items, over them; left and right lines take the band
        // height as their length.
        const int t = b.frame.widthHundredths();
        if (b.frame.top)
            page->addLine(Edge::Top, x, y, width, t);
        if (b.frame.bottom)
            page->addLine(Edge::Bottom, x, y + b.height, width, t);
        if (b.frame.left)
            page->addLine(Edge::Left, x, y, b.height, t);
        if (b.frame.right)
            page->addLine(Edge::Right, x + width, y, b.height, t);
        // The next band starts right below this one.
        position += b.height;
    }

    void paintItem(const CompiledItem& item, int x, int y) {
        switch (item.kind) {
        case ItemKind::Rule:
            page->addRule(x, y, item.width, item.height);
            painted.push_back({x, y, item.width, item.height});
            return;
        case ItemKind::Text:
            paintText(item, x, y, item.text, item.textWidth);
            return;
        case ItemKind::Field:
            // Without a current row a field prints nothing.
            if (hasRow) {
                const auto c = static_cast<std::size_t>(item.column);
                paintText(item, x, y, data::display::text(rows.column(item.column), row[c]));
            }
            return;
        case ItemKind::Total: {
            const Total& total = totals[static_cast<std::size_t>(item.total)];
            paintText(item, x, y, total.mask.format(total.value));
            return;
        }
        case ItemKind::DateStamp:
            // The date is the current date at the moment the band is painted.
            paintText(item, x, y, data::display::shortDate(QDate::currentDate()));
            return;
        }
    }

    // width -1 means the text is measured now; fixed texts pass the width stored at compile time.
    void paintText(const CompiledItem& item, int x, int y, const QString& text, int width = -1) {
        // Empty text adds nothing to the page and does not join painted, so it hides nothing.
        if (text.isEmpty())
            return;
        if (width < 0)
            width = measure.width(item.font, text);
        const Box box{x, y, width, item.boxHeight};
        // The text's white box matters only where it covers something: the
        // band above (a negative top) or an item painted before it. Elsewhere
        // the band's own fill has already made the paper white.
        bool covers = y < bandTop;
        // Example: a field at y 40 over a rule painted before it at y 40 to 45 intersects it, so
        // the field gets its own white fill and hides the rule behind its text.
        for (const Box& other : painted)
            covers = covers || box.intersects(other);
        if (covers)
            page->addFill(x, y, width, item.boxHeight);
        page->addText(x, y, width, item.boxHeight, item.docFont, text);
        painted.push_back(box);
    }

    // Boxes are half-open: {0,0,10,10} and {10,0,5,5} touch but do not intersect, since 10 < 10
    // fails.
    struct Box {
        int x, y, w, h;
        bool intersects(const Box& o) const {
            return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
        }
    };
    int bandTop = 0;
    std::vector<Box> painted; // boxes of the current band's items so far
};

// compile() runs here, so every template error throws from the constructor, before start().
ReportBuilder::ReportBuilder(const ReportTemplate& report, data::RowSource& rows, Document& out)
    : m(std::make_unique<Impl>(report, rows, out)) {}

// A builder that ends before its last row lets go of the row source's read,
// so that no statement outlives the report that opened it. Once stopped or
// finished it leaves the source alone: its owner may already be gone.
ReportBuilder::~ReportBuilder() {
    stop();
}

void ReportBuilder::onPageDone(std::function<void(int)> callback) {
    m->pageDone = std::move(callback);
}

// On any failure the source lets go of its read before the error passes on; state stays as
// Impl::start() left it.
void ReportBuilder::start() {
    try {
        m->start();
    } catch (...) {
        m->rows.release();
        throw;
    }
}

bool ReportBuilder::step(int maxRows) {
    // At least one row per step, so step(0) still makes progress.
    return m->step(std::max(1, maxRows));
}

void ReportBuilder::stop() {
    // Only a builder that is still Ready or reading rows releases the source, at most once.
    if (m->state != State::Ready && m->state != State::Rows)
        return;
    m->state = State::Stopped;
    m->rows.release();
}

bool ReportBuilder::isFinished() const {
    return m->state == State::Finished;
}
bool ReportBuilder::isStopped() const {
    return m->state == State::Stopped;
}
int ReportBuilder::rowsRead() const {
    return m->rowsRead;
}

// Counting may cost the engine a read of its own, so it is done once, when
// first asked, and only while the row source is still being read.
int ReportBuilder::rowCount() const {
    // Asked only while Ready or Rows; once finished or stopped, a count never asked stays unknown
    // and -1 is returned.
    if (m->rowCount == kNotCounted && (m->state == State::Ready || m->state == State::Rows))
        m->rowCount = m->rows.rowCount();
    return m->rowCount == kNotCounted ? -1 : m->rowCount;
}

int ReportBuilder::progress() const {
    if (m->state == State::Finished)
        return 100;
    const int count = rowCount();
    if (count <= 0)
        return 0;
    // Capped at 99 until finished; the 64-bit product keeps rowsRead * 100 from overflowing.
    // Example: 50 of 200 rows gives 25.
    return static_cast<int>(std::min<qint64>(99, qint64(m->rowsRead) * 100 / count));
}

void runReport(const ReportTemplate& report, data::RowSource& rows,
               const std::function<void(const PrintedBand& band)>& printed) {
    // The fonts are measured as for pages, so a template fails here exactly
    // as it would in the preview.
    Document unused(report.page.paperWidth, report.page.paperLength);
    ReportBuilder builder(report, rows, unused);
    // Set through friend access after compile() and before start(), so bandPrinted sees every band
    // from the title on.
    builder.m->bandPrinted = printed;
    builder.m->makesPages = false;
    builder.start();
    while (builder.step(1000)) {
    }
}

int resolveColumn(const data::RowSource& rows, const QString& name) {
    const QString trimmed = name.trimmed();
    // The exact trimmed name is tried first, so a column whose name holds a dot still matches as a
    // whole.
    int index = rows.columnIndex(trimmed);
    if (index < 0) {
        // Otherwise the part after the first dot is tried: "Query9.Naim" gives "Naim",
        // "Query19.SUM OF Cena_d" gives "SUM OF Cena_d".
        if (const qsizetype point = trimmed.indexOf(u'.'); point >= 0)
            index = rows.columnIndex(trimmed.mid(point + 1).trimmed());
    }
    return index;
}

std::optional<QString> summedColumn(const ReportItem& item) {
    const QString expr = item.content.trimmed();
    if (expr.compare(u"COUNT", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    // Blanks may stand between SUM and the parenthesis, in any letter case; "SUMX(a)" fails
    // because the text after SUM does not start with "(".
    const bool isSum = expr.startsWith(u"SUM", Qt::CaseInsensitive) && expr.endsWith(u')') &&
                       expr.mid(3).trimmed().startsWith(u'(');
    if (!isSum)
        throw ReportError(
            QStringLiteral("Элемент %1: неверное выражение «%2».").arg(item.name, item.content));
    const QString inner = expr.mid(3).trimmed();
    // Example: "sum (Query9.Cena_v)" gives "(Query9.Cena_v)" after the SUM, and dropping the outer
    // characters leaves "Query9.Cena_v"; resolveColumn() trims it later.
    return inner.mid(1, inner.size() - 2);
}

Document buildReport(const ReportTemplate& report, data::RowSource& rows) {
    Document doc(report.page.paperWidth, report.page.paperLength);
    ReportBuilder builder(report, rows, doc);
    builder.start();
    // Steps of a thousand rows until the builder reports it is finished or stopped.
    while (builder.step(1000)) {
    }
    return doc;
}

} // namespace reports
