#pragma once

#include "csv_writer.h"
#include "report_template.h"

#include "data/row_source.h"

#include <functional>
#include <map>
#include <vector>

namespace reports {

struct PrintedBand;

// A report as a table, read from its own template, so that every report
// gets one without a table layout of its own:
//
// - the columns are the detail band's fields, left to right, each captioned
//   by the column header's texts nearest above it;
// - a row per detail band printed, its values as the report holds them
//   (money with two decimals, days as days);
// - each total line (a group footer, the summary) as a row of its figures,
//   a sum under the column it sums, a count under the column it stands in,
//   after a row of the captions printed beside them ("Всего:") when it has
//   any, each above its figure. Texts on other lines of those bands (a
//   signature line) are not data and stay out.
//
// The rows and figures come from a run of the report builder (runReport), so
// groups and totals are the ones the pages print.
class ReportTable {
public:
    using RowSink = std::function<void(const std::vector<TableCell>& row)>;

    // Throws ReportError for a template without a detail band. The template
    // and the rows must outlive the table.
    ReportTable(const ReportTemplate& report, data::RowSource& rows);

    int width() const { return m_width; }
    std::vector<TableCell> header() const;
    // Reads the report's rows from the first; returns the number of detail rows.
    int run(const RowSink& row) const;

private:
    struct Column {
        std::size_t item; // in the detail band
        int left;
        QString caption;
    };
    struct Figure {
        std::size_t item; // in the band
        int column;
        int decimals;  // -1: the shortest form
        bool textOnly; // a mask without digit places prints only its text
    };
    struct TotalLine {
        std::vector<Figure> figures;
        std::vector<QString> captions; // by column; all empty when it has none
        bool hasCaptions = false;
    };

    int nearestColumn(int left) const;
    TotalLine layOut(const Band& band);
    std::vector<TableCell> detailRow(const PrintedBand& printed) const;
    std::vector<TableCell> figureRow(const PrintedBand& printed, const TotalLine& line) const;

    const ReportTemplate& m_report;
    data::RowSource& m_rows;
    const Band* m_detail = nullptr;
    std::vector<Column> m_columns;
    std::map<const Band*, TotalLine> m_lines;
    int m_width = 0;
};

// Writes the report's table, read from the rows, to a CSV file for spreadsheets (see CsvWriter),
// in the desktop's regional formats. Like a PDF it is written beside the
// target and renamed into place once complete, so a failure leaves an earlier
// file as it was; a new file is its owner's alone, and an SQLite database is
// never written over. Returns the number of detail rows; throws ReportError.
int exportCsv(const ReportTemplate& report, data::RowSource& rows, const QString& fileName);

} // namespace reports
