/*
 * Turns a report into a table of cells and writes it as CSV. ReportTable takes the template's
 * first detail band, makes one column per field item ordered left to right, and names each column
 * from the column-header texts nearest it. Each group footer or summary band with totals is laid
 * out as a line of figures with captions. run() drives runReport() and sends a row per detail band
 * that has a row, and for each laid-out total band a caption row when it has captions, then a
 * figure row. exportCsv() writes the header row first, then run()'s rows, and commits the file
 * only after all of them.
 */
#include "report_csv.h"

#include "output_file.h"
#include "report_builder.h"
#include "report_error.h"
#include "total_format.h"

#include "data/row_source.h"

#include <QSaveFile>

#include <algorithm>
#include <cstdlib>

namespace reports {

namespace {

// A caption and its figure stand on one line of the band: their tops differ
// by less than this (tenths of a millimetre).
constexpr int kSameLine = mm(2);

// Currency numbers get two decimals; a float read from an integer or autoincrement column becomes
// an integer, the cast truncating toward zero (2.7 gives 2).
TableCell fieldCell(const data::FieldDef& field, const data::Value& value) {
    using Kind = data::Value::Kind;
    const bool number = value.kind() == Kind::Integer || value.kind() == Kind::Float;
    if (number && field.currency)
        return {value, 2};
    // As on the page: a whole-number column read back as a float prints whole.
    if (value.kind() == Kind::Float &&
        (field.type == data::FieldType::Integer || field.type == data::FieldType::AutoInc))
        return {data::Value::integer(static_cast<std::int64_t>(value.asFloat()))};
    return {value};
}

std::vector<std::size_t> itemsOfKind(const Band& band, ItemKind kind) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < band.items.size(); ++i)
        if (band.items[i].kind == kind)
            out.push_back(i);
    // Stable, so items with equal left keep their template order.
    std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
        return band.items[a].left < band.items[b].left;
    });
    return out;
}

} // namespace

ReportTable::ReportTable(const ReportTemplate& report, data::RowSource& rows)
    : m_report(report), m_rows(rows) {
    // Only the first detail band counts; later ones are ignored.
    for (const Band& b : report.bands)
        if (b.kind == BandKind::Detail && !m_detail)
            m_detail = &b;
    if (!m_detail)
        throw ReportError(QStringLiteral("В отчёте нет строки данных: его нельзя сохранить "
                                         "таблицей."));
    for (std::size_t i : itemsOfKind(*m_detail, ItemKind::Field))
        m_columns.push_back({i, m_detail->items[i].left, QString()});
    // Starts as one column per field; layOut() may widen it for totals that find no free column.
    m_width = static_cast<int>(m_columns.size());

    for (const Band& b : report.bands) {
        if (b.kind == BandKind::ColumnHeader) {
            for (std::size_t i : itemsOfKind(b, ItemKind::Text)) {
                // Each header text goes to the field column nearest its left edge; several texts
                // on one column join with a blank in left-to-right order, and -1 means there are
                // no columns.
                const int column = nearestColumn(b.items[i].left);
                if (column < 0)
                    continue;
                QString& caption = m_columns[static_cast<std::size_t>(column)].caption;
                caption += (caption.isEmpty() ? QString() : QStringLiteral(" ")) +
                           b.items[i].content.trimmed();
            }
        } else if ((b.kind == BandKind::GroupFooter || b.kind == BandKind::Summary) &&
                   !itemsOfKind(b, ItemKind::Total).empty()) {
            // Only group footers and summaries holding totals get a line; other bands never
            // produce table rows.
            m_lines.emplace(&b, layOut(b));
        }
    }
}

int ReportTable::nearestColumn(int left) const {
    int best = -1;
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        if (best < 0 || std::abs(m_columns[c].left - left) <
                            std::abs(m_columns[static_cast<std::size_t>(best)].left - left))
            best = static_cast<int>(c);
    return best;
}

ReportTable::TotalLine ReportTable::layOut(const Band& band) {
    TotalLine line;
    std::vector<bool> used(static_cast<std::size_t>(m_width), false);
    for (std::size_t i : itemsOfKind(band, ItemKind::Total)) {
        const ReportItem& item = band.items[i];
        int column = -1;
        // A SUM is placed under the detail column that reads the same source column, the last one
        // if several do; COUNT, or a sum with no such column, goes to the nearest column by left,
        // or to column 0 when there are none.
        if (const std::optional<QString> summed = summedColumn(item)) {
            const int source = resolveColumn(m_rows, *summed);
            for (std::size_t c = 0; c < m_columns.size() && source >= 0; ++c)
                if (resolveColumn(m_rows, m_detail->items[m_columns[c].item].content) == source)
                    column = static_cast<int>(c);
        }
        if (column < 0)
            column = std::max(0, nearestColumn(item.left));
        // Two figures under one column: the later one moves right, into a
        // column of its own at the end if need be, so that none is lost.
        while (column < m_width && used[static_cast<std::size_t>(column)])
            ++column;
        if (column >= m_width) {
            m_width = column + 1;
            used.resize(static_cast<std::size_t>(m_width), false);
        }
        used[static_cast<std::size_t>(column)] = true;
        const TotalMask mask(item.mask);
        // decimals is -1 for an empty mask; a mask without places makes the figure textOnly,
        // written as the mask formats it instead of as a number.
        line.figures.push_back({i, column, mask.isEmpty() ? -1 : mask.fractionPlaces(),
                                !mask.isEmpty() && !mask.hasPlaces()});
    }
    line.captions.resize(static_cast<std::size_t>(m_width));
    for (std::size_t i : itemsOfKind(band, ItemKind::Text)) {
        const ReportItem& label = band.items[i];
        // A caption names the figure that follows it on its line, or else the
        // one before it.
        const Figure* after = nullptr;
        const Figure* before = nullptr;
        for (const Figure& f : line.figures) {
            const ReportItem& figure = band.items[f.item];
            // Same line means tops differ by less than kSameLine. Example: a caption at left 100
            // with figures at 300 and 500 on its line names the one at 300; a figure at equal left
            // counts as before it.
            if (std::abs(figure.top - label.top) >= kSameLine)
                continue;
            if (figure.left > label.left) {
                if (!after || figure.left < band.items[after->item].left)
                    after = &f;
            } else if (!before || figure.left > band.items[before->item].left) {
                before = &f;
            }
        }
        const Figure* named = after ? after : before;
        if (!named)
            continue;
        QString& caption = line.captions[static_cast<std::size_t>(named->column)];
        caption += (caption.isEmpty() ? QString() : QStringLiteral(" ")) + label.content.trimmed();
        line.hasCaptions = true;
    }
    return line;
}

std::vector<TableCell> ReportTable::header() const {
    // Sized to the final width, so columns added for totals get blank header cells.
    std::vector<TableCell> row(static_cast<std::size_t>(m_width));
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        if (!m_columns[c].caption.isEmpty())
            row[c].value = data::Value::text(m_columns[c].caption);
    return row;
}

std::vector<TableCell> ReportTable::detailRow(const PrintedBand& printed) const {
    std::vector<TableCell> row(static_cast<std::size_t>(m_width));
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        // printed.items pairs one to one with the detail band's items, so the stored item index
        // finds the field's value.
        const PrintedItem& item = printed.items[m_columns[c].item];
        row[c] = fieldCell(*item.field, item.value);
    }
    return row;
}

std::vector<TableCell> ReportTable::figureRow(const PrintedBand& printed,
                                              const TotalLine& line) const {
    std::vector<TableCell> row(static_cast<std::size_t>(m_width));
    for (const Figure& f : line.figures) {
        const PrintedItem& item = printed.items[f.item];
        const TotalValue& total = *item.total;
        TableCell& cell = row[static_cast<std::size_t>(f.column)];
        // A textOnly figure is written as formatted text; otherwise the raw integer or float goes
        // out with the mask's decimals.
        if (f.textOnly)
            cell.value = data::Value::text(TotalMask(item.item->mask).format(total));
        else
            cell = {total.isFloat ? data::Value::real(total.real)
                                  : data::Value::integer(total.integer),
                    f.decimals};
    }
    return row;
}

int ReportTable::run(const RowSink& sink) const {
    int rows = 0;
    runReport(m_report, m_rows, [&](const PrintedBand& printed) {
        if (printed.band == m_detail) {
            // The detail band of a report without rows still prints but adds no row and is not
            // counted.
            if (printed.hasRow) {
                sink(detailRow(printed));
                ++rows;
            }
            return;
        }
        const auto line = m_lines.find(printed.band);
        if (line == m_lines.end())
            return;
        // The caption row goes before its figures and only when some caption was found.
        if (line->second.hasCaptions) {
            std::vector<TableCell> captions(static_cast<std::size_t>(m_width));
            for (std::size_t c = 0; c < line->second.captions.size(); ++c)
                if (!line->second.captions[c].isEmpty())
                    captions[c].value = data::Value::text(line->second.captions[c]);
            sink(captions);
        }
        sink(figureRow(printed, line->second));
    });
    // The count of detail rows sent, not of all rows written.
    return rows;
}

int exportCsv(const ReportTemplate& report, data::RowSource& rows, const QString& fileName) {
    refuseDatabaseFile(fileName);
    // The table is built before the file opens, so a template that cannot be a table leaves no
    // file behind.
    const ReportTable table(report, rows);
    QSaveFile file(fileName);
    if (!openReportFile(file))
        throw ReportError(writeFailure(file));
    CsvWriter csv(file);
    const auto write = [&](const std::vector<TableCell>& row) {
        // A failed write throws out of runReport(), which ends the builder, and the save file,
        // never committed, discards what was written.
        if (!csv.writeRow(row))
            throw ReportError(writeFailure(file));
    };
    write(table.header());
    const int listed = table.run(write);
    if (!commitReportFile(file))
        throw ReportError(writeFailure(file));
    return listed;
}

} // namespace reports
