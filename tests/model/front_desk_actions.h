#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <ostream>
#include <random>
#include <vector>

// What a front-desk user does, one step at a time, as the edit-path test
// drives it on the real windows and replays it on the model. Each action has
// a one-line text form, so that a failing sequence prints as a reproduction
// that reads back (see parse()).
namespace frontdesk {

enum class Kind {
    TypeCell,      // main grid: click a cell of the current row, type a value
    TypeCard,      // a card's edit box: select all, type a value (empty clears)
    CardsNav,      // a button of the cards navigator
    RowsNav,       // a button of the assignments navigator
    ClickRow,      // main grid: click a row
    GridKey,       // main grid: Insert, Down, Escape, Ctrl+Delete
    Pick,          // a drop-down: open it, click an item or press Escape
    TypedPick,     // a drop-down: type letters, then Enter or Escape
    OpenPriceList, // the price list editor
    PriceCell,     // price list grid: click a cell of the current row, type
    PriceNav,      // a button of the price list navigator
    PriceClickRow, // price list grid: click a row
    PriceKey,      // price list grid: Insert, Down, Escape, Ctrl+Delete
    ClosePriceList,
    CloseMain, // the main window; ends a sequence
};

// Navigator buttons, in the navigator's order.
enum class Button { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
enum class GridKey { Insert, Down, Escape, CtrlDelete };

struct Action {
    Kind kind = Kind::CloseMain;
    QString field; // TypeCell, TypeCard, PriceCell: the field typed into
    QString text;  // what is typed; Pick: the item ("" closes with Escape)
                   // TypedPick: the letters, then Enter (answer) or Escape
    Button button = Button::First;
    bool answer = false; // to "Delete record?"
    int row = 0;         // ClickRow, PriceClickRow: the row clicked
    GridKey key = GridKey::Down;
    bool children = false; // Pick, TypedPick: the children's drop-down
    // Another session holds the assignments' table (on a file: the whole
    // file) while the action is taken, and lets it go afterwards. Written
    // "busy " in front of the action.
    bool busy = false;

    QString toText() const;
};

// Reads an action back from toText(); nullopt for a line it does not know.
std::optional<Action> parse(const QString& line);
std::vector<Action> parseAll(const QStringList& lines);
QStringList toLines(const std::vector<Action>& actions);

void PrintTo(const Action& a, std::ostream* os);

} // namespace frontdesk
