#pragma once

#include <QString>
#include <QStringList>

// Letter case and the letter "ё" folded away, so that "ИВАНОВ", "иванов" and
// "Иванов" are one text, and "Фёдоров" is "федоров". The Latin and Russian
// alphabets fold; every other character stays as it is.
//
// The engine folds stored text in SQL and the program folds what the user
// typed here, character for character alike, so that the two compare. The
// SQL is built of replace() alone: every engine has it, and another program
// writing the table (sqlite3, psql) runs a trigger made of it without any
// function of ours.
namespace data::folding {

QString fold(const QString& text);

// SQL that folds a text, "%1" the text, as steps each applied to the result
// of the one before: SQLite's parser takes about thirty calls nested in one
// expression, and the whole folding nests sixty.
QStringList sqlSteps();

} // namespace data::folding
