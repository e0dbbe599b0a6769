#pragma once

#include "data/field.h"
#include "data/value.h"

#include <QString>

// Text the user types into a cell or an edit box, and back. Shown text comes
// from data::display::text; while editing, money is shown without its
// currency sign so that what the user sees can be typed back.
namespace controls::input {

// The text an editor starts with.
QString editText(const data::FieldDef& field, const data::Value& value);

// The value typed text stands for. Empty text is NULL. Throws
// data::DatabaseError with a message naming the text when the field cannot
// hold it (not a number, not a date, longer than the field); nothing is cut.
data::Value parse(const data::FieldDef& field, const QString& text);

// The longest text the field takes (0: no limit).
int maxLength(const data::FieldDef& field);

} // namespace controls::input
