#pragma once

#include "memory_dataset.h"
#include "support/qt_printers.h"
#include "support/typing.h"

#include "controls/confirm.h"
#include "controls/date_time_picker.h"
#include "controls/error_box.h"

#include <QLineEdit>
#include <QStringList>
#include <QTest>

// What the error box would have shown, collected instead of a modal box.
class ErrorCapture {
public:
    ErrorCapture() {
        m_old = controls::ErrorBox::setHandler([this](const QString& text) { m_texts << text; });
    }
    ~ErrorCapture() { controls::ErrorBox::setHandler(std::move(m_old)); }
    const QStringList& texts() const { return m_texts; }

private:
    controls::ErrorBox::Handler m_old;
    QStringList m_texts;
};

// Answers "Delete record?" without a modal box and remembers the question.
class ConfirmAnswer {
public:
    explicit ConfirmAnswer(bool ok) {
        m_old = controls::DeleteConfirmation::setHandler(
            [this, ok](const QString& caption, const QString& text) {
                m_asked << caption + QLatin1Char('|') + text;
                return ok;
            });
    }
    ~ConfirmAnswer() { controls::DeleteConfirmation::setHandler(std::move(m_old)); }
    const QStringList& asked() const { return m_asked; }

private:
    controls::DeleteConfirmation::Handler m_old;
    QStringList m_asked;
};

inline data::FieldDef stringField(const QString& name, int size) {
    data::FieldDef f;
    f.name = name;
    f.type = data::FieldType::String;
    f.size = size;
    return f;
}

inline data::FieldDef floatField(const QString& name, bool currency = false) {
    data::FieldDef f;
    f.name = name;
    f.type = data::FieldType::Float;
    f.currency = currency;
    return f;
}

inline data::FieldDef dateField(const QString& name) {
    data::FieldDef f;
    f.name = name;
    f.type = data::FieldType::Date;
    return f;
}

inline data::Value text(const char* s) {
    return data::Value::text(QString::fromUtf8(s));
}

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <ostream>

namespace data {
inline void PrintTo(const Value& v, std::ostream* os) {
    *os << v.typeName().toStdString() << '(' << v.toText().toStdString() << ')';
}
} // namespace data

// A date picker and another control to leave it for, in a window that is
// shown and active.
struct PickerWindow {
    PickerWindow() : picker(new controls::DateTimePicker(&window)), other(new QLineEdit(&window)) {
        other->move(0, 40);
        window.show();
        window.activateWindow();
        active = QTest::qWaitForWindowActive(&window);
    }

    // Types a day section by section, as a user does, and leaves the picker,
    // which then reads what was typed.
    void type(const char* month, const char* day, const char* year) {
        picker->setFocus();
        const struct {
            QDateTimeEdit::Section section;
            const char* digits;
        } steps[] = {{QDateTimeEdit::MonthSection, month},
                     {QDateTimeEdit::DaySection, day},
                     {QDateTimeEdit::YearSection, year}};
        for (const auto& step : steps) {
            picker->setCurrentSection(step.section);
            picker->setSelectedSection(step.section);
            QTest::keyClicks(picker, QString::fromLatin1(step.digits));
        }
        other->setFocus();
    }

    QWidget window;
    controls::DateTimePicker* picker;
    QLineEdit* other;
    bool active = false;
};
