#pragma once

namespace data {
class Database;
}

namespace dbtool {

// Fills an empty clinic database with a realistic demo set: cards, a price
// list of procedures and services, a children's list and assignments over
// several months around November 2009. Always the same data.
void fillDemoData(data::Database& db);

} // namespace dbtool
