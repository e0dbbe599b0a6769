/*
 * Sets up a master-detail cursor pair for benchmarks: cards in table1 drive their assignments in
 * table2 through N_kurs, with the price lists opened as well when asked. nextCard moves the
 * master, and readGrid reads what a grid would show of the detail rows. Options decide whether
 * table2 is limited to its seven window fields and whether table3 and table4 exist at all.
 */
#include "bench/support/window_cursors.h"

#include "data/database.h"

#include <algorithm>
#include <utility>

namespace bench {

WindowCursors::WindowCursors(std::shared_ptr<data::Database> database)
    : WindowCursors(std::move(database), Options{}) {}

WindowCursors::WindowCursors(std::shared_ptr<data::Database> database, Options options)
    : db(std::move(database)), table1(QStringLiteral("Table1")), table2(QStringLiteral("Table2")) {
    table1.setDatabase(db);
    table1.setTableName(QStringLiteral("fam.db"));
    table1.setFieldNames({QStringLiteral("N_kurs"), QStringLiteral("Fio")});
    table2.setDatabase(db);
    table2.setTableName(QStringLiteral("oper.db"));
    table2.setIndexName(QStringLiteral("kurs_op"));
    if (options.windowFields)
        table2.setFieldNames({QStringLiteral("Nomer"), QStringLiteral("N_kurs"),
                              QStringLiteral("Naim"), QStringLiteral("Date_p"),
                              QStringLiteral("Cena_v"), QStringLiteral("Cena_d"),
                              QStringLiteral("Mask")});
    // Links table2 to table1 on N_kurs, so table2 holds only the current card's assignments.
    table2.setMaster(&table1, QStringLiteral("N_kurs"), QStringLiteral("N_kurs"));
    if (options.lists) {
        table3.emplace(QStringLiteral("Table3"));
        table3->setDatabase(db);
        table3->setTableName(QStringLiteral("proc.DB"));
        table4.emplace(QStringLiteral("Table4"));
        table4->setDatabase(db);
        table4->setTableName(QStringLiteral("procd.DB"));
        table4->setFieldNames({QStringLiteral("Naim")});
    }
    // The master is opened before its detail.
    table1.open();
    table2.open();
    if (options.lists) {
        table3->open();
        table4->open();
    }
}

// Wraps back to the first card at the end, so repeated calls cycle through every card.
void WindowCursors::nextCard() {
    table1.next();
    if (table1.eof())
        table1.first();
}

// Reads at most visibleRows rows from the top, for example a card with 20 assignments and a 30-row
// grid reads 20.
GridRead WindowCursors::readGrid(int visibleRows) const {
    GridRead read;
    read.rowCount = table2.rowCount();
    read.currentRow = table2.currentRow();
    read.rowsRead = int(table2.rows(0, std::min(read.rowCount, visibleRows)).size());
    return read;
}

} // namespace bench
