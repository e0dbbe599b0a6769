#pragma once

#include <QDateEdit>
#include <QTime>

namespace controls {

// A date in the system's short date format with a drop-down calendar. It
// holds a time of day as well, which it never shows.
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

private:
    QTime m_time{0, 0};
};

} // namespace controls
