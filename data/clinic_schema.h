#pragma once

#include <QStringList>

namespace data {

class Database;

// The four tables of the clinic database, their declared fields and the
// index "kurs_op". Only procdesk-db creates them; the program opens them.
namespace clinic {

// Creates the tables and the index in an empty database, in one transaction.
// Throws when any of them exists already.
void createTables(Database& db);

// What is wrong with a database's schema and data; empty when all is well.
QStringList check(Database& db);

} // namespace clinic
} // namespace data
