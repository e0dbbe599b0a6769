/*
 * Configures QCalendarWidget to follow the system locale and restyles it. The title bar becomes
 * grey with white text, weekend days use the normal text colour and the day grid sits on white.
 * paintCell() draws the stock cell and then circles today's date. setDate() both selects a date
 * and turns to its month.
 */
#include "month_calendar.h"

#include <QLocale>
#include <QPainter>
#include <QTableView>
#include <QTextCharFormat>
#include <QToolButton>

namespace controls {

MonthCalendar::MonthCalendar(QWidget* parent) : QCalendarWidget(parent) {
    const QLocale loc = QLocale::system();
    setLocale(loc);
    setFirstDayOfWeek(loc.firstDayOfWeek());
    setSelectionMode(QCalendarWidget::SingleSelection);
    setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    setGridVisible(false);

    // Looks up the widget's internal navigation bar by its object name. If it is not found, the
    // bar keeps its default look.
    if (auto* bar = findChild<QWidget*>(QStringLiteral("qt_calendar_navigationbar"))) {
        // The bar fills itself in the highlight colour and its month and year
        // buttons write in the highlighted-text colour.
        QPalette p = bar->palette();
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Highlight})
            p.setColor(role, QColor(0x80, 0x80, 0x80));
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
            p.setColor(role, Qt::white);
        bar->setAutoFillBackground(true);
        bar->setPalette(p);
        // The month and year tool buttons get the same palette, since they do not take it from the
        // bar.
        for (auto* b : bar->findChildren<QToolButton*>())
            b->setPalette(p);
    }
    // Weekends in the days' own colour, as the desktop shows them.
    for (Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) {
        QTextCharFormat format = weekdayTextFormat(day);
        // QCalendarWidget's own weekend format sets its own foreground colour. Saturday and Sunday
        // are given the palette's text colour instead.
        format.setForeground(palette().brush(QPalette::Text));
        setWeekdayTextFormat(day, format);
    }
    // The day grid's base and alternate base are both white, so all rows look the same.
    if (auto* days = findChild<QTableView*>(QStringLiteral("qt_calendar_calendarview"))) {
        QPalette p = days->palette();
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::AlternateBase, Qt::white);
        days->setPalette(p);
    }
}

void MonthCalendar::setDate(const QDate& date) {
    setSelectedDate(date);
    // Selecting a date alone does not change the shown page; this also moves the page to the
    // date's month.
    setCurrentPage(date.year(), date.month());
}

void MonthCalendar::paintCell(QPainter* painter, const QRect& rect, QDate date) const {
    QCalendarWidget::paintCell(painter, rect, date);
    // Only today's cell gets the red circle, inset 1.5 pixels so its line stays inside the cell.
    if (date != QDate::currentDate())
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor(0xC0, 0, 0), 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5));
    painter->restore();
}

} // namespace controls
