#pragma once

#include "data/field.h"
#include "data/value.h"

#include <QString>

class QKeyEvent;
class QLineEdit;

namespace data {
class Dataset;
}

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

// Whether a key pressed in an editor changes its text (typing, deleting,
// pasting, undoing): such a key starts the edit of the row.
bool changesText(const QKeyEvent* event);

// A key that changes the text of the current row: the row becomes the
// user's, its edit opened if need be (Dataset::claimRow). A refusal goes to
// the error box. Whether the row is being edited.
bool claimRow(data::Dataset* dataset);

// Limits an editor to the field's length: typing stops at the limit, and a
// pasted text that would not fit is refused whole, never cut to fit.
void limitLength(QLineEdit* editor, const data::FieldDef& field);

} // namespace controls::input
