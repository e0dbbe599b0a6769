#pragma once

// What the tests of procdesk-db share: an alias registry of their own, the
// tool run in this process, and tables read back row by row.
#include "data/database.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <ostream>

// An alias registry in a folder of its own, named by PROCDESK_ALIASES while
// the object lives.
class AliasFile {
public:
    AliasFile();
    ~AliasFile();
    AliasFile(const AliasFile&) = delete;
    AliasFile& operator=(const AliasFile&) = delete;

    // Adds an alias: the entry's lines without the group line.
    void add(const QString& alias, const QString& entry);
    // Adds an alias of an SQLite file in the folder; returns the file's path.
    QString addFile(const QString& alias);
    const QTemporaryDir& folder() const { return m_dir; }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

struct ToolRun {
    int code = -1;
    QString out;
    QString err;
};
void PrintTo(const ToolRun& run, std::ostream* os);
// What a run said, in a failed expectation's message.
std::ostream& operator<<(std::ostream& os, const ToolRun& run);

// A file's permission bits (with setgid and the like); -1 when it is missing.
int modeOf(const QString& path);

// procdesk-db with these arguments, in this process.
ToolRun runTool(const QStringList& args);

// A table's rows in row-id order, each "id: value | value ..." over every
// declared field: two databases hold the same rows in the same order with the
// same ids exactly when these are equal.
QStringList tableRows(data::Database& db, const QString& table);
// tableRows of every clinic table, by table.
QMap<QString, QStringList> clinicRows(data::Database& db);

// Deletes some rows of every clinic table, never its last, so that the row
// ids have gaps a copy must keep.
void punchGaps(data::Database& db);

// Adds a row to every clinic table and lists those that refused it or gave it
// another id than the one after the highest; empty when all is well.
QStringList newRowIdProblems(data::Database& db);
