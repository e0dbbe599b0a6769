// Refusals of typed text name the text exactly as it was typed, whatever
// it holds.

#include "support/qt_printers.h"

#include "controls/field_input.h"
#include "data/errors.h"

#include <gtest/gtest.h>

TEST(FieldInputTest, ARefusalQuotesTheTypedTextAsIs) {
    data::FieldDef fio;
    fio.name = QStringLiteral("Fio");
    fio.type = data::FieldType::String;
    fio.size = 3;
    // Percent signs with digits are what a message's placeholders look like.
    for (const QString& typed : {QStringLiteral("%1%2%3"), QStringLiteral("50%0 скидка"),
                                 QStringLiteral("%9%8")}) {
        SCOPED_TRACE(typed.toStdString());
        try {
            controls::input::parse(fio, typed);
            FAIL() << "accepted";
        } catch (const data::DatabaseError& e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("Значение «%1» длиннее поля Fio (наибольшая длина 3)").arg(typed));
        }
    }
}
