#pragma once

#include "controls/db_navigator.h"
#include "data/dataset.h"
#include "data/query.h"
#include "data/table_cursor.h"

#include <QDate>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class AssignmentDesk;
class QDialog;
class QLabel;
class QPushButton;

namespace controls {
class DBEdit;
class DBGrid;
class DBLookupComboBox;
class DateTimePicker;
class MonthCalendar;
class Panel;
} // namespace controls

// The main window "Назначение процедур и услуг": the cards, the current
// card's assignments, the assignment drop-downs and the report buttons.
//
// A pick in a drop-down fills the current assignment row (name, price, day,
// kind), stores it and opens the next empty row of the card; the card's
// adult and children's totals are shown beneath the grid. After an adult
// pick only the adult drop-down and total stay visible, after a children's
// pick only the children's ones, until a press on the cards navigator
// brings both drop-downs back. Moving to another card refreshes both totals,
// so neither shows another card's sum; a pick on a card without a usable
// number stores nothing.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // Shows the window, centred on the desktop the first time.
    void showFirstTime();

    // Cards, assignments (detail of the cards through "kurs_op"), price list,
    // children's list; open from creation.
    data::TableCursor* Table1;
    data::TableCursor* Table2;
    data::TableCursor* Table3;
    data::TableCursor* Table4;
    // The card's adult and children's totals; closed until a handler opens them.
    data::Query* Query1;
    data::Query* Query2;

    data::DataSource* ds1;
    data::DataSource* ds2;
    data::DataSource* ds3;
    data::DataSource* DataSource1;
    data::DataSource* DataSource2;
    data::DataSource* DataSource3;

    // The controls, in creation order.
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    controls::DBGrid* DBGrid1;
    controls::DBEdit* DBEdit1;
    controls::DBEdit* DBEdit2;
    controls::DBNavigator* DBNavigator1;
    controls::DBNavigator* DBNavigator2;
    controls::DBEdit* DBEdit3;
    controls::DBEdit* DBEdit4;
    controls::Panel* Panel1;
    QLabel* Label4;
    controls::DBLookupComboBox* DBLookupComboBox2;
    controls::DBLookupComboBox* DBLookupComboBox1;
    controls::MonthCalendar* MonthCalendar1;
    controls::Panel* Panel2;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    controls::DateTimePicker* DateTimePicker1;
    controls::DateTimePicker* DateTimePicker2;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    QPushButton* BitBtn5;
    QPushButton* BitBtn7;
    QPushButton* BitBtn1;
    QPushButton* BitBtn8;
    QPushButton* BitBtn6;

    // Handlers. Each runs through controls::guarded: what it throws is shown
    // in the error box and the steps after the failing one do not run.
    void FormCreate();
    void DBGrid1CellClick(int column);
    void DBNavigator1Click(controls::DBNavigator::Button button);
    void DBLookupComboBox1Click();
    // chosen: the list closed on a choice (Enter or a click on an item).
    void DBLookupComboBox1CloseUp(bool chosen);
    void DBLookupComboBox2Click();
    void DBLookupComboBox2CloseUp(bool chosen);
    void Table2AfterInsert();
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn3Click();
    void BitBtn4Click();
    void BitBtn5Click();
    void BitBtn6Click();
    void BitBtn7Click();
    void BitBtn8Click();

    // Ctrl+F anywhere in the window: "Поиск карты", which moves the cards
    // cursor to the chosen card as the cards navigator would.
    void findCard();
    // The move itself: the pending rows are finished first, a failure goes to
    // the error box, and DBNavigator1Click follows a move. False when the
    // cursor stayed where it was.
    bool moveToCard(std::int64_t rowId);

    // The card number as the totals and the card report take it: the text
    // DBEdit1 shows, or what the user is typing there.
    QString cardNumberText() const;

    // The message shown instead of storing a pick on a card without a number.
    static QString noCardNumberMessage();

    // What the window opens but does not own, handed over by the start-up
    // once it exists: the reports the report panel's buttons launch and the
    // two dialogs. A button with nothing handed to it does nothing. A
    // launcher returns when its preview is closed.
    using CardReportLauncher = std::function<void(const QString& cardNumber, QWidget* parent)>;
    using PeriodReportLauncher =
        std::function<void(const QDate& first, const QDate& last, QWidget* parent)>;
    // BitBtn1: with the card number text.
    void setCardReport(CardReportLauncher launch);
    // A report button of the panel: with the period of the two pickers.
    void setPeriodReport(QPushButton* button, PeriodReportLauncher launch);
    // A further report: a button of its own at the foot of the report
    // panel, which grows by a row of buttons for every two added.
    QPushButton* addPeriodReport(const QString& caption, PeriodReportLauncher launch);
    // BitBtn5 and BitBtn6.
    void setDialogs(QDialog* chooser, QDialog* priceListEditor);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createDataComponents();
    void createControls();
    void createCardArea();
    void createAssignPanel();
    void createReportPanel();
    void nameComponents();
    void arrangeTabOrder();
    void connectHandlers();
    void launchPeriodReport(QPushButton* button);
    QPushButton* addReportButton(const QString& caption);

    // Close, set Kurs to the card number text, open.
    void refreshTotal(data::Query* query);

    // Undoes the name a drop-down wrote and says why nothing is stored.
    void refusePick();
    // A close-up goes on to store only after a choice on a card with a
    // number.
    bool pickMayStore(bool chosen);

    // The rules the handlers apply.
    std::unique_ptr<AssignmentDesk> m_desk;
    CardReportLauncher m_cardReport;
    std::map<QPushButton*, PeriodReportLauncher> m_periodReports;
    QPointer<QDialog> m_chooser;
    QPointer<QDialog> m_priceListEditor;
    int m_addedReports = 0;
    bool m_shownBefore = false;
};
