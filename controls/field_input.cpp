/*
 * Converts between field values and the text of an editor, and guards what the user types.
 * editText() produces an editor's starting text, and parse() turns typed text back into a Value or
 * throws DatabaseError naming the text. maxLength() and limitLength() cap string editors through a
 * validator that counts characters as the database does. changesText() and claimRow() decide when
 * a key starts editing the row.
 */
#include "field_input.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

#include "controls/error_box.h"
#include "data/dataset.h"
#include "data/display_text.h"
#include "data/errors.h"
#include "data/typed_day.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace controls::input {

using data::FieldDef;
using data::FieldType;
using data::Value;

QString editText(const FieldDef& field, const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Float:
        // A float held by an integer field is cut toward zero by the cast, so 3.9 shows as "3".
        if (field.type == FieldType::Integer || field.type == FieldType::AutoInc)
            return QString::number(static_cast<qint64>(value.asFloat()));
        return data::display::general(value.asFloat());
    case Value::Kind::Integer:
        return QString::number(value.asInteger());
    default:
        return data::display::text(field, value);
    }
}

namespace {

// Money may come back with its sign and group separators, as it was shown.
QString withoutMoneyDecoration(QString t) {
    // Removes the system locale's currency symbol, its ISO code and its group separator, plus
    // no-break space (U+00A0) and narrow no-break space (U+202F), which locales also use between
    // digit groups.
    const QLocale loc = QLocale::system();
    t.remove(loc.currencySymbol(QLocale::CurrencySymbol));
    t.remove(loc.currencySymbol(QLocale::CurrencyIsoCode));
    t.remove(loc.groupSeparator());
    t.remove(QChar(0x00A0));
    t.remove(QChar(0x202F));
    return t.trimmed();
}

bool toNumber(const FieldDef& field, const QString& text, double& out) {
    bool ok = false;
    const QLocale loc = QLocale::system();
    // The system locale is tried first and the C locale (dot decimal) next, so "2.5" is accepted
    // even where the comma is the decimal mark. The stripped text is tried only for money fields.
    out = loc.toDouble(text, &ok);
    if (!ok)
        out = QLocale::c().toDouble(text, &ok);
    if (!ok && field.currency) {
        const QString bare = withoutMoneyDecoration(text);
        out = loc.toDouble(bare, &ok);
        if (!ok)
            out = QLocale::c().toDouble(bare, &ok);
    }
    // Infinity and NaN parse but are refused here.
    return ok && std::isfinite(out);
}

[[noreturn]] void refuse(const QString& message) {
    throw data::DatabaseError(message);
}

// A field's size counts characters as the database does: a letter beyond
// the first 65536 (a rare hieroglyph, an emoji) is one, not two halves.
qsizetype characters(const QString& text) {
    // Each surrogate pair contributes one low surrogate. Subtracting those counts the pair once,
    // so "a" followed by an emoji has size 3 but counts 2.
    return text.size() - std::count_if(text.begin(), text.end(),
                                       [](QChar c) { return c.isLowSurrogate(); });
}

} // namespace

Value parse(const FieldDef& field, const QString& typed) {
    // Only strings keep their leading and trailing spaces. A string of spaces alone is therefore
    // kept, while empty text is NULL for every type.
    const QString text = field.type == FieldType::String ? typed : typed.trimmed();
    if (text.isEmpty())
        return Value::null();
    switch (field.type) {
    case FieldType::String:
        if (field.size > 0 && characters(text) > field.size)
            // One pass: a "%1" typed into the text stays as it is.
            refuse(QStringLiteral("Значение «%1» длиннее поля %2 (наибольшая длина %3)")
                       .arg(text, field.name, QString::number(field.size)));
        return Value::text(text);
    case FieldType::Integer:
    case FieldType::AutoInc: {
        bool ok = false;
        // The system locale may accept its own group separators; plain toLongLong() is the
        // fallback for C-style digits.
        const qlonglong v = QLocale::system().toLongLong(text, &ok);
        if (ok)
            return Value::integer(v);
        const qlonglong c = text.toLongLong(&ok);
        if (ok)
            return Value::integer(c);
        // refuse() never returns, so control cannot fall into the next case.
        refuse(QStringLiteral("«%1» не является целым числом").arg(text));
    }
    case FieldType::Float: {
        double d = 0;
        if (toNumber(field, text, d))
            return Value::real(d);
        refuse(QStringLiteral("«%1» не является числом").arg(text));
    }
    case FieldType::Date: {
        const QDate d = data::typedDay::parse(text);
        if (d.isValid())
            return Value::date(d);
        refuse(QStringLiteral("«%1» не является датой").arg(text));
    }
    }
    // Reached only for a field type none of the cases handles.
    refuse(QStringLiteral("«%1»: неизвестный тип поля %2").arg(text, field.name));
}

int maxLength(const FieldDef& field) {
    // Only string fields with a positive size have a limit, and 0 means none.
    return field.type == FieldType::String && field.size > 0 ? field.size : 0;
}

namespace {
// QLineEdit's own maximum length cuts a pasted text to fit; a validator that
// refuses anything longer refuses the whole paste instead.
class LengthValidator : public QValidator {
public:
    LengthValidator(int limit, QObject* parent) : QValidator(parent), m_limit(limit) {}
    int limit() const { return m_limit; }
    // There is no Intermediate state: any text over the limit is Invalid, so the editor keeps its
    // previous text and beeps.
    State validate(QString& text, int&) const override {
        if (characters(text) <= m_limit)
            return Acceptable;
        QApplication::beep();
        return Invalid;
    }

private:
    int m_limit;
};
} // namespace

bool changesText(const QKeyEvent* e) {
    // These count as changes even when held with Ctrl; other Ctrl, Alt or Meta combinations never
    // do.
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) ||
        e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo))
        return true;
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete)
        return true;
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString t = e->text();
    // A key counts when its text starts with a printable character: Shift+A gives "A" and counts,
    // while Tab gives a control character and does not.
    return !t.isEmpty() && t.at(0).isPrint();
}

void limitLength(QLineEdit* editor, const FieldDef& field) {
    const int limit = maxLength(field);
    // A LengthValidator with the same limit is left in place, so calling this again for the same
    // field costs nothing.
    if (const auto* current = dynamic_cast<const LengthValidator*>(editor->validator()))
        if (current->limit() == limit)
            return;
    // Whatever validator the editor had, of any kind, is deleted before the new one (or none, for
    // no limit) is installed.
    delete editor->validator();
    editor->setValidator(limit > 0 ? new LengthValidator(limit, editor) : nullptr);
}

bool claimRow(data::Dataset* dataset) {
    guarded([&] { dataset->claimRow(); });
    // The result is read after guarded(), so a refused claim shows its error and returns whether
    // the row is in edit mode at that point.
    return dataset->isEditing();
}

} // namespace controls::input
