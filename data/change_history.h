#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <optional>

namespace data {

class Database;

namespace clinic {

// One row written: a card, an assignment or a price list row.
struct Change {
    // Copy: the whole clinic was copied in from another database (the
    // record's "after" names it under "Из"); no row of its own.
    enum class Kind { Insert, Update, Delete, Copy };

    std::int64_t id = 0;
    QDateTime at; // UTC
    QString who;  // empty: a program that did not name its writer
    QString table;
    std::int64_t rowId = 0;
    Kind kind = Kind::Insert;
    QJsonObject before; // every field's value; empty for an insert
    QJsonObject after;  // empty for a delete
};

// Which changes to list; an empty filter lists them all.
struct ChangeFilter {
    std::optional<double> card; // a card's rows and its assignments
    QString table;
    QDate from; // local days, both included; invalid is open
    QDate to;
};

// The history of every change to the four tables, kept by triggers in the
// transaction of the change itself, whatever program writes: a change is
// never stored without its record, nor a record without its change.
//
// Each record names the moment (UTC), who wrote it, the table, the row id
// and every field's value before and after as JSON. Who is the server's
// login and its application_name, or on an SQLite file the user and the
// machine of a program of ours; another program on the file (sqlite3) is
// recorded without a name.
class ChangeHistory {
public:
    // The table of records, as stored.
    static QString table();
    // Whether the database keeps the history.
    static bool present(Database& db);
    // Makes the table and the triggers of the four tables, inside the
    // caller's transaction.
    static void create(Database& db);
    // The tables whose triggers are missing (dropped by hand).
    static QStringList untracked(Database& db);
    // Makes the missing triggers again, inside the caller's transaction.
    static void track(Database& db, const QStringList& tables);
    // Names this program's user and machine in what it writes on this
    // connection, where the engine does not know them itself.
    static void nameWriter(Database& db);
    // Stops naming this program's user in what it writes on this
    // connection: records written as they were elsewhere keep their writer.
    static void unnameWriter(Database& db);
    // "user (machine)".
    static QString writerName();

    // Records that the clinic was copied in from another database, by whom
    // and when, inside the caller's transaction.
    static void recordCopy(Database& db, const QString& from);

    // Newest first.
    static QVector<Change> read(Database& db, const ChangeFilter& filter);
    static std::optional<Change> find(Database& db, std::int64_t id);
    // Puts the row that change id replaced or deleted back as it was before
    // it, in one transaction that is itself recorded. Refused when the row
    // has changed since (a later change would be undone with it) or, for a
    // deleted row, when its id is taken again; the message says so. Returns
    // the change undone.
    static Change restore(Database& db, std::int64_t id);
};

} // namespace clinic
} // namespace data
