#pragma once

#include <QString>
#include <QVector>

namespace data {
class Database;
}

namespace dbtool {

struct CopiedTable {
    QString table;
    qint64 rows = 0;
};

// Moves a clinic's rows from one database into another whose tables exist and
// are empty, whatever the engines: one transaction on the target, the tables
// in the order they are created, every row with its own row id, so that the
// assignments keep their numbers and every table its order. Before the
// transaction commits, each table's row count, row ids and money columns are
// compared with the source; any difference, a non-empty target or a row the
// target refuses throws DatabaseError and leaves the target as it was.
QVector<CopiedTable> copyClinic(data::Database& source, data::Database& target);

} // namespace dbtool
