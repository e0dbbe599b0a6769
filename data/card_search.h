#pragma once

#include "value.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace data {

class Database;
class Statement;

namespace clinic {

// One card a search found.
struct CardMatch {
    std::int64_t rowId = 0; // the stored row: cards may share a number
    Value number;
    QString fio;
};

struct CardMatches {
    QVector<CardMatch> cards; // at most CardSearch::kShown
    bool more = false;        // more cards match than are listed
};

// Finds cards by what the desk types, in one statement per keystroke that
// reads a few rows of indexes, never the whole register:
//
//   "12"     the cards whose number, as the desktop writes it, begins with 12:
//            12 itself and 12,5 ([12; 13)), then 120..129,9 ([120; 130)),
//            then 1200..1299,9 and so on, each range in number order;
//   "12,5"   the desktop's decimal point fixes the whole part: [12,5; 12,6);
//   "ив"     the cards whose name's first, second or third word begins with
//            it in any letter case, "ё" as "е" ("Иванов И. И.", "Ивлев А. Б.",
//            "Сидоров Иван"), first-word matches first, each in name order;
//   "и. и."  so initials find their cards too.
//
// A name is found through its keys: the folded text of the name from each
// of its first three words on, stored in a table of their own with an index,
// and kept by triggers on the cards table, whatever program writes it
// (createKeys). procdesk-db create and upgrade make them; on a database
// without them the search still answers, reading the whole cards table as it
// goes and keeping only the rows it lists.
class CardSearch {
public:
    static constexpr int kShown = 50;

    explicit CardSearch(std::shared_ptr<Database> db);
    ~CardSearch();

    // Empty text finds nothing.
    CardMatches find(const QString& typed);
    // Whether the database has the keys (else names are found by reading
    // every card).
    bool indexed();

    // Makes the keys' table, its indexes and triggers, and the keys of the
    // cards already stored, inside the caller's transaction.
    static void createKeys(Database& db);
    // The keys' table, as stored.
    static QString keyTable();
    // How many keys differ from what the stored cards call for (keys missing
    // and keys to no purpose): 0 while the triggers keep them.
    static std::int64_t staleKeys(Database& db);
    // Makes every card's keys again, inside the caller's transaction.
    static void rebuildKeys(Database& db);
    // The triggers that keep the keys, made again. They write with the
    // owner's rights and look names up in the schema alone: whoever changes
    // a card cannot write the keys, nor catch the triggers' writes with a
    // table of their own of the same name.
    static void keepKeys(Database& db);
    // Whether the triggers run so (where the engine has users).
    static bool keptByOwner(Database& db);

private:
    Statement& statement(const QString& sql);
    // Without the keys: every card read once, the first rows of each word
    // kept.
    CardMatches scanNames(const QString& prefix);

    std::shared_ptr<Database> m_db;
    std::map<QString, std::unique_ptr<Statement>> m_statements;
    std::optional<bool> m_indexed;
};

} // namespace clinic
} // namespace data
