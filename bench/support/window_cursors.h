#pragma once

#include "data/table_cursor.h"

#include <memory>
#include <optional>

namespace data {
class Database;
}

// The main window's cursors on a database, set up as the window sets them up,
// for the benchmarks that move through the cards without the window itself.
namespace bench {

// What the assignments grid reads of Table2 after a move.
struct GridRead {
    int rowCount = 0;
    int currentRow = -1;
    int rowsRead = 0;
};

class WindowCursors {
public:
    struct Options {
        // Table2 with the window's field list (Nomer .. Mask) instead of
        // every field of the table.
        bool windowFields = false;
        // Table3 over the price list and Table4 over the children's list (its
        // names only), as the window opens them beside the cards.
        bool lists = false;
    };

    // Table1 over the cards (N_kurs, Fio), Table2 over the assignments as its
    // detail by N_kurs in kurs_op order, then the lists when asked; opened in
    // that order, Table1 on the first card.
    explicit WindowCursors(std::shared_ptr<data::Database> database);
    WindowCursors(std::shared_ptr<data::Database> database, Options options);

    // The next card, back to the first after the last; Table2 follows.
    void nextCard();

    // rowCount(), currentRow(), and the rows from the top, at most visibleRows
    // of them, as the grid reads them to paint.
    GridRead readGrid(int visibleRows) const;

    std::shared_ptr<data::Database> db;
    data::TableCursor table1;
    data::TableCursor table2;
    std::optional<data::TableCursor> table3;
    std::optional<data::TableCursor> table4;
};

} // namespace bench
