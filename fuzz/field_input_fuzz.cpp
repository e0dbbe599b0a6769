// Text typed into a cell or an edit box, for each kind of field, under the
// desktop's locale: it is refused with DatabaseError or read as a value of
// the field's kind; the value's editing text reads back as the same value
// (a float to the fifteen digits shown, stable from then on); money shown
// with its sign reads back to the kopeck; and the number read from a text
// value agrees with what the edit box reads from the same text.
#include "fuzz_support.h"

#include "controls/field_input.h"
#include "data/display_text.h"
#include "data/errors.h"

#include <QDate>

#include <array>
#include <cmath>

using data::FieldDef;
using data::FieldType;
using data::Value;

namespace {

FieldDef field(FieldType type, int size = 0, bool currency = false) {
    FieldDef f;
    f.name = QStringLiteral("Поле");
    f.type = type;
    f.size = size;
    f.currency = currency;
    return f;
}

const std::array<FieldDef, 7> kFields = {
    field(FieldType::Integer),       field(FieldType::AutoInc),
    field(FieldType::Float),         field(FieldType::Float, 0, true),
    field(FieldType::Date),          field(FieldType::String, 5),
    field(FieldType::String),
};

Value::Kind kindOf(FieldType type) {
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc:
        return Value::Kind::Integer;
    case FieldType::Float:
        return Value::Kind::Float;
    case FieldType::Date:
        return Value::Kind::Date;
    case FieldType::String:
        break;
    }
    return Value::Kind::Text;
}

QString shown(const Value& v) {
    return v.isNull() ? QStringLiteral("NULL") : v.toText();
}

std::optional<Value> read(const FieldDef& f, const QString& text) {
    try {
        return controls::input::parse(f, text);
    } catch (const data::DatabaseError& e) {
        fuzz::check(e.message().contains(text.trimmed()),
                    QStringLiteral("a refusal of «%1» does not name it: %2").arg(text, e.message()));
        return std::nullopt;
    }
}

bool near(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const FieldDef& f = kFields[data[0] % kFields.size()];
    const QString typed = QString::fromUtf8(fuzz::bytes(data + 1, size - 1));
    const std::optional<Value> v = read(f, typed);

    if (f.type == FieldType::Float && !f.currency) {
        std::optional<double> number;
        try {
            number = Value::text(typed).toDouble();
        } catch (const data::ConversionError&) {
        }
        fuzz::check(number.has_value() == (v && !v->isNull()),
                    QStringLiteral("«%1»: the edit box and a text value disagree").arg(typed));
        if (number)
            fuzz::check(*number == v->asFloat(),
                        QStringLiteral("«%1» is %2 in the edit box, %3 as a text value")
                            .arg(typed, shown(*v))
                            .arg(*number));
    }
    if (!v || v->isNull())
        return 0;
    fuzz::check(v->kind() == kindOf(f.type),
                QStringLiteral("«%1» read as a %2").arg(typed, v->typeName()));

    const QString edited = controls::input::editText(f, *v);
    const std::optional<Value> again = read(f, edited);
    fuzz::check(again.has_value() && !again->isNull(),
                QStringLiteral("«%1» read as %2, its editing text «%3» is refused")
                    .arg(typed, shown(*v), edited));
    if (f.type == FieldType::Float) {
        const double x = v->asFloat();
        fuzz::check(near(again->asFloat(), x, std::fabs(x) * 1e-14),
                    QStringLiteral("«%1» read as %2, its editing text «%3» as %4")
                        .arg(typed, shown(*v), edited, shown(*again)));
        fuzz::check(controls::input::editText(f, *again) == edited,
                    QStringLiteral("the editing text «%1» of «%2» changes").arg(edited, typed));
    } else {
        fuzz::check(*again == *v, QStringLiteral("«%1» read as %2, its editing text «%3» as %4")
                                      .arg(typed, shown(*v), edited, shown(*again)));
    }

    if (f.currency) {
        const QString money = data::display::text(f, *v);
        const std::optional<Value> paid = read(f, money);
        const double x = v->asFloat();
        fuzz::check(paid && !paid->isNull() && near(paid->asFloat(), x, 0.005 + std::fabs(x) * 1e-14),
                    QStringLiteral("«%1» read as %2, shown «%3», read back as %4")
                        .arg(typed, shown(*v), money, paid ? shown(*paid) : QStringLiteral("refused")));
    }
    return 0;
}
