#pragma once

#include <QDateEdit>
#include <QTime>

namespace controls {

// A date in the system's short date format with a drop-down calendar. It
// holds a time of day as well, which it never shows.
//
// Its year takes two typed digits or four, whatever the format shows: the
// digits typed into the year section are read as a two-digit year (placed as
// every date entry of the program places one, data/typed_day.h) until the
// fourth makes a full year.
class DateTimePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DateTimePicker(QWidget* parent = nullptr);

    QDateTime value() const { return QDateTime(date(), m_time); }
    void setValue(const QDateTime& value);

protected:
    // Tab leaves the picker as it leaves any control; the left and right
    // arrows move between day, month and year.
    bool focusNextPrevChild(bool next) override { return QWidget::focusNextPrevChild(next); }
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void typeYearDigit(QChar digit);

    QTime m_time{0, 0};
    QString m_yearDigits; // typed into the year section so far
};

} // namespace controls
