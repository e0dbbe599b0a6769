#pragma once

#include <QCalendarWidget>

namespace controls {

// One month, a grey title bar with white text, days on white, today circled,
// weeks starting on the system locale's first day.
class MonthCalendar : public QCalendarWidget {
    Q_OBJECT
public:
    explicit MonthCalendar(QWidget* parent = nullptr);

    QDate date() const { return selectedDate(); }
    void setDate(const QDate& date);

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override;
};

} // namespace controls
