#pragma once

#include "query.h"

#include <QPair>
#include <QStringList>
#include <QVector>

// The queries of the clinic database, line by line as the windows and
// reports store them (blanks and empty lines kept), with the types their
// parameters declare. The main window and the reports take them from here.
namespace data::clinic::queries {

struct StoredQuery {
    QStringList sql;
    QVector<QPair<QString, ParamType>> params; // declared types by name
};

// Sets the SQL of a query and declares its parameters' types.
void applyTo(Query& query, const StoredQuery& stored);

StoredQuery query1();  // card's adult total, "SUM OF Cena_v"; Kurs
StoredQuery query2();  // card's children's total, "SUM OF Cena_d"; Kurs
StoredQuery query3();  // card statement; Kurs
StoredQuery query9();  // procedures at the adult rate in a period; one, two
StoredQuery query10(); // services in a period; one, two
StoredQuery query11(); // procedures at the children's rate in a period; one, two
StoredQuery query12(); // one chosen name at the adult rate in a period; one, two, T
StoredQuery query19(); // summary by procedure for a period; one, two
StoredQuery query20(); // summary by service for a period; one, two

} // namespace data::clinic::queries
