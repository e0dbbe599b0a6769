// TForm1's controls: places and sizes in pixels at 96 dpi, relative to the
// window's client area or a panel's area inside its border.

#include "main_window.h"

#include "controls/date_time_picker.h"
#include "controls/db_edit.h"
#include "controls/db_grid.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/month_calendar.h"
#include "controls/panel.h"
#include "data/clinic_schema.h"

#include <QLabel>
#include <QPushButton>

namespace fields = data::clinic::fields;
namespace {

// Everything at the children's rate is shown on this pale pink.
const QColor kChildrenColour(0xFF, 0xEC, 0xFF);
const QColor kTotalRed(0xFF, 0x00, 0x00);

// Set with setPixelSize rather than a point size, so the text height stays the same whatever dots
// per inch the screen reports.
constexpr int kWindowCharHeight = 11; // "MS Sans Serif" 8 pt
constexpr int kTotalCharHeight = 12;  // 9 pt
constexpr int kDropDownCharHeight = 5;

// The parent takes ownership of the new label, so no caller deletes it.
QLabel* label(QWidget* parent, const QString& text, const QRect& place) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(place);
    return l;
}

// Labels size themselves to their text. The widths laid out fit the planned
// face; a wider substitute widens a label to the right instead of cutting
// its last letters.
void fitToText(QLabel* l) {
    // Keeps the laid-out width when the text is narrower and only ever widens; for example, a
    // width of 38 and a size hint of 44 give 44, with the height unchanged.
    l->resize(std::max(l->width(), l->sizeHint().width()), l->height());
}

QPushButton* button(QWidget* parent, const QString& text, const QRect& place) {
    auto* b = new QPushButton(text, parent);
    b->setGeometry(place);
    // Keeps the button from becoming the default button that Enter presses when it has the focus.
    b->setAutoDefault(false);
    return b;
}

void setBold(QWidget* w) {
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
}

// Sets both palette roles, WindowText for a label and Text for an edit field, so the same call
// colours Label1 and DBEdit3.
void setRedTotalFont(QWidget* w) {
    QFont f = w->font();
    f.setPixelSize(kTotalCharHeight);
    w->setFont(f);
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, kTotalRed);
    p.setColor(QPalette::Text, kTotalRed);
    w->setPalette(p);
}

} // namespace

void TForm1::createControls() {
    // This runs before any control is created, so setBold and setRedTotalFont copy the window
    // font. Called any later, they would copy the toolkit default font and fix it on their
    // controls.
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(kWindowCharHeight);
    // The window's own colour is the toolkit's button face already; labels
    // then write in the window-text colour.
    setFont(windowFont);

    // The grid, edits and drop-downs bind to the data sources, so createDataComponents must
    // already have run, as the constructor arranges.
    createCardArea();
    createAssignPanel();
    createReportPanel();
    // This button is a child of the window itself, not of either panel.
    BitBtn6 = button(this, QStringLiteral("Редактировать цены и услуги"), {8, 24, 233, 25});

    // Runs once every label exists; the list holds all seven.
    for (QLabel* l : {Label1, Label2, Label3, Label4, Label5, Label6, Label7})
        fitToText(l);
    // Dereferences every control pointer, so it must follow all the create steps.
    nameComponents();
    arrangeTabOrder();
    // The width is the grid's right edge (248 + 433) and the height is the report panel's bottom
    // edge (416 + 161).
    resize(681, 577);
}

// Each control carries its component name, so it can be found by name.
void TForm1::nameComponents() {
    const std::initializer_list<std::pair<QWidget*, const char*>> names = {
        {Label1, "Label1"},
        {Label2, "Label2"},
        {Label3, "Label3"},
        {DBGrid1, "DBGrid1"},
        {DBEdit1, "DBEdit1"},
        {DBEdit2, "DBEdit2"},
        {DBNavigator1, "DBNavigator1"},
        {DBNavigator2, "DBNavigator2"},
        {DBEdit3, "DBEdit3"},
        {DBEdit4, "DBEdit4"},
        {Panel1, "Panel1"},
        {Label4, "Label4"},
        {DBLookupComboBox2, "DBLookupComboBox2"},
        {DBLookupComboBox1, "DBLookupComboBox1"},
        {MonthCalendar1, "MonthCalendar1"},
        {Panel2, "Panel2"},
        {Label5, "Label5"},
        {Label6, "Label6"},
        {Label7, "Label7"},
        {DateTimePicker1, "DateTimePicker1"},
        {DateTimePicker2, "DateTimePicker2"},
        {BitBtn2, "BitBtn2"},
        {BitBtn3, "BitBtn3"},
        {BitBtn4, "BitBtn4"},
        {BitBtn5, "BitBtn5"},
        {BitBtn7, "BitBtn7"},
        {BitBtn1, "BitBtn1"},
        {BitBtn8, "BitBtn8"},
        {BitBtn6, "BitBtn6"},
    };
    for (const auto& [widget, name] : names)
        widget->setObjectName(QLatin1String(name));
    setObjectName(QStringLiteral("Form1"));
}

void TForm1::createCardArea() {
    // Stands just left of DBEdit3 (x 600), on the same row as the totals.
    Label1 = label(this, QStringLiteral("ВСЕГО:"), {552, 516, 38, 13});
    setRedTotalFont(Label1);
    Label2 = label(this, QStringLiteral("Номер карты"), {16, 61, 68, 13});
    Label3 = label(this, QStringLiteral("Фамилия  И. О."), {16, 81, 80, 13});

    DBGrid1 = new controls::DBGrid(this);
    DBGrid1->setGeometry(248, 0, 433, 505);
    DBGrid1->setBackgroundColor(palette().color(QPalette::Button));
    DBGrid1->setTitleFont(font());
    // The grid shows the assignments of the current card through ds2.
    DBGrid1->setDataSource(ds2);
    // Only the children's price column is tinted; an empty colour leaves a column at the grid's
    // default.
    DBGrid1->setColumns({
        {fields::Naim, QStringLiteral("Наименование"), {}},
        {fields::Date_p, QStringLiteral("Дата"), {}},
        {fields::Cena_v, QStringLiteral("Цена"), {}},
        {fields::Cena_d, QStringLiteral("Цена (дет)"), kChildrenColour},
    });

    DBEdit1 = new controls::DBEdit(this);
    DBEdit1->setGeometry(112, 56, 121, 21);
    // The text of this edit is what cardNumberText returns to the totals and the card report.
    DBEdit1->bind(ds1, fields::N_kurs);
    DBEdit2 = new controls::DBEdit(this);
    DBEdit2->setGeometry(112, 80, 121, 21);
    DBEdit2->bind(ds1, fields::Fio);

    DBNavigator1 = new controls::DBNavigator(this);
    DBNavigator1->setGeometry(0, 120, 230, 25);
    DBNavigator1->setDataSource(ds1);
    DBNavigator2 = new controls::DBNavigator(this);
    DBNavigator2->setGeometry(288, 512, 230, 25);
    DBNavigator2->setDataSource(ds2);

    DBEdit3 = new controls::DBEdit(this);
    DBEdit3->setGeometry(600, 512, 65, 21);
    setRedTotalFont(DBEdit3);
    // Reads the adult total from Query1 through DataSource1, and stays hidden until
    // DBLookupComboBox1Click shows it.
    DBEdit3->bind(DataSource1, QStringLiteral("SUM OF Cena_v"));
    DBEdit3->hide();
    DBEdit4 = new controls::DBEdit(this);
    DBEdit4->setGeometry(600, 536, 65, 21);
    DBEdit4->setBackgroundColor(kChildrenColour);
    // Reads the children's total from Query2 through DataSource3; DBLookupComboBox2Click shows it.
    DBEdit4->bind(DataSource3, QStringLiteral("SUM OF Cena_d"));
    DBEdit4->hide();
}

void TForm1::createAssignPanel() {
    Panel1 = new controls::Panel(this);
    Panel1->setGeometry(0, 160, 241, 249);
    // Controls placed in the client area are positioned inside the panel's border, not at the
    // panel's outer edge.
    QWidget* area = Panel1->client();

    Label4 = label(area, QStringLiteral("Назначения"), {16, 8, 72, 13});
    setBold(Label4);

    DBLookupComboBox2 = new controls::DBLookupComboBox(area);
    DBLookupComboBox2->setGeometry(46, 206, 163, 21);
    DBLookupComboBox2->setBackgroundColor(kChildrenColour);
    DBLookupComboBox2->setDropDownRows(30);
    DBLookupComboBox2->setCharHeight(kDropDownCharHeight);
    DBLookupComboBox2->setClosedKeysOpenList(true);
    // Both drop-downs write the same field, the Naim of the current assignment row in ds2; only
    // their lists differ.
    DBLookupComboBox2->bind(ds2, fields::Naim);
    // The children's list comes from Table4 through DataSource2.
    DBLookupComboBox2->setList(DataSource2, fields::Naim, fields::Naim);

    DBLookupComboBox1 = new controls::DBLookupComboBox(area);
    DBLookupComboBox1->setGeometry(46, 181, 163, 21);
    DBLookupComboBox1->setDropDownRows(40);
    DBLookupComboBox1->setCharHeight(kDropDownCharHeight);
    DBLookupComboBox1->setClosedKeysOpenList(true);
    DBLookupComboBox1->bind(ds2, fields::Naim);
    // The adult list comes from the price list, Table3, through ds3.
    DBLookupComboBox1->setList(ds3, fields::Naim, fields::Naim);

    // Its date is the day each pick stores.
    MonthCalendar1 = new controls::MonthCalendar(area);
    MonthCalendar1->setGeometry(32, 24, 191, 154);
}

void TForm1::createReportPanel() {
    Panel2 = new controls::Panel(this);
    // Starts 161 pixels tall; addReportButton adds 32 pixels for each new row of buttons.
    Panel2->setGeometry(0, 416, 241, 161);
    QWidget* area = Panel2->client();

    Label5 = label(area, QStringLiteral("Отчеты"), {16, 8, 44, 13});
    setBold(Label5);
    Label6 = label(area, QStringLiteral("c"), {128, 12, 6, 13});
    Label7 = label(area, QStringLiteral("по"), {120, 32, 12, 13});

    // The period is fixed at every start; it is never derived from today.
    DateTimePicker1 = new controls::DateTimePicker(area);
    DateTimePicker1->setGeometry(144, 8, 81, 21);
    // Only the date part is read, in launchPeriodReport; the times have no effect.
    DateTimePicker1->setValue(QDateTime(QDate(2009, 11, 1), QTime(15, 29, 47)));
    DateTimePicker2 = new controls::DateTimePicker(area);
    DateTimePicker2->setGeometry(144, 32, 81, 21);
    DateTimePicker2->setValue(QDateTime(QDate(2009, 11, 30), QTime(15, 31, 39)));

    // The buttons are created in component order, not screen order. The left column sits at y 24,
    // 56, 88 and 120, and the right column at x 129 to 131.
    BitBtn2 = button(area, QStringLiteral("Процедуры"), {12, 56, 100, 25});
    BitBtn3 = button(area, QStringLiteral("Услуги"), {12, 120, 100, 25});
    BitBtn4 = button(area, QStringLiteral("Детские проц"), {12, 88, 100, 25});
    BitBtn5 = button(area, QStringLiteral("Выбор "), {129, 55, 99, 25});
    BitBtn7 = button(area, QStringLiteral("Свод (проц) "), {131, 88, 100, 25});
    BitBtn1 = button(area, QStringLiteral("Карта"), {12, 24, 100, 25});
    BitBtn8 = button(area, QStringLiteral("Свод (услуги) "), {131, 120, 100, 25});
}

// Further report buttons fill rows under the panel's own, left column first;
// the panel and the window grow by a row for each row begun.
QPushButton* TForm1::addReportButton(const QString& caption) {
    // Each row is a 25-pixel button plus a 7-pixel gap, the same step as between the panel's own
    // rows (56 to 88).
    constexpr int kRowHeight = 32;
    // For example, count 0 gives column 0 and row 0, which grows the panel and places the button
    // at (12, 152). Count 1 gives (131, 152) with no growth, and count 2 grows the panel again and
    // places the button at (12, 184).
    const int column = m_addedReports % 2;
    const int row = m_addedReports / 2;
    ++m_addedReports;
    if (column == 0) {
        Panel2->resize(Panel2->width(), Panel2->height() + kRowHeight);
        resize(width(), height() + kRowHeight);
    }
    QPushButton* b = button(Panel2->client(), caption,
                            {column == 0 ? 12 : 131, 152 + row * kRowHeight, 100, 25});
    // A child added after its window is shown stays hidden until shown explicitly.
    b->show();
    return b;
}

// Tab order within each parent, the window's own controls first and each
// panel's controls where the panel stands. Qt skips hidden controls itself.
void TForm1::arrangeTabOrder() {
    // BitBtn6 comes last although it sits at the top of the window, because the order follows this
    // list and not the screen.
    const QList<QWidget*> chain = {
        DBGrid1,           DBEdit1,        DBEdit2, DBEdit3, DBEdit4, DBLookupComboBox2,
        DBLookupComboBox1, MonthCalendar1, BitBtn1, BitBtn2, BitBtn3, DateTimePicker1,
        DateTimePicker2,   BitBtn4,        BitBtn5, BitBtn7, BitBtn8, BitBtn6,
    };
    // Each call links a neighbouring pair, so the 18 widgets take 17 calls.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}
