#pragma once

#include "data/value.h"

#include <QLocale>
#include <QString>

#include <vector>

class QIODevice;

namespace reports {

// One cell of a table for spreadsheets: the value as the report holds it,
// not as the page prints it, so that numbers stay numbers.
struct TableCell {
    data::Value value; // NULL: an empty cell
    int decimals = -1; // numbers: the places after the point (money has two); -1 the shortest form
};

// Writes a table as CSV that spreadsheets set to the desktop's region open
// directly: UTF-8 after a byte-order mark (without it they guess the
// encoding), ";" between cells (a comma is the decimal separator in many
// regions), CRLF after every row, and a cell in double quotes when it holds
// ";", a quote (doubled), CR or LF.
//
// Numbers take the locale's decimal separator and no group separators, so a
// spreadsheet reads them as numbers; days take its short date format.
// A text that begins with "=", "+", "-", "@", a tab or CR would be taken for
// a formula (a name typed as "=HYPERLINK(...)" becomes a live link), so it
// gets a leading "'", which spreadsheets read as "this cell is text". A NUL,
// which ends the text for many readers, is written as U+FFFD.
class CsvWriter {
public:
    explicit CsvWriter(QIODevice& out, const QLocale& locale = QLocale());

    // False when the device refused the bytes; see its errorString().
    bool writeRow(const std::vector<TableCell>& cells);

    // A cell as it is written between the separators.
    QString cellText(const TableCell& cell) const;

private:
    QIODevice& m_out;
    QLocale m_locale;
    bool m_started = false;
};

} // namespace reports
