/*
 * Builds the price-list dialog from a cursor over proc.DB with five fields, one data source over
 * it, and a grid and a navigator both bound to that source, so the navigator's moves and the
 * grid's edits act on the same rows. Its outer size is set in the constructor and again on the
 * first show, which also centres it over its owner; each show makes it transient for the owner's
 * window. Closing settles the pending row first and stays open if that throws, and a bare Escape
 * is swallowed before the dialog's own handling.
 */
#include "price_list_editor.h"

#include "window_placement.h"

#include "data/clinic_components.h"
#include "controls/error_box.h"
#include "data/clinic_schema.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QWindow>

namespace {
QFont windowFont() {
    // The size is given in pixels rather than points.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    return f;
}
} // namespace

TForm8::TForm8(QWidget* owner) : m_owner(owner) {
    setWindowTitle(QStringLiteral("Редактирование справочника процедур и услуг"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(windowFont());
    setBackgroundRole(QPalette::Button);
    setSizeGripEnabled(false);

    Table19 = clinic::openCursor(this, QStringLiteral("Table19"), QStringLiteral("proc.DB"),
                                 {data::clinic::fields::Nom, data::clinic::fields::Naim,
                                  data::clinic::fields::Cena_v, data::clinic::fields::Cena_d,
                                  data::clinic::fields::Mask});
    DataSource19 = new data::DataSource(QStringLiteral("DataSource19"), Table19, this);
    clinic::registerPendingRows(Table19);

    DBGrid1 = new controls::DBGrid(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(8, 0, 473, 585);
    DBGrid1->setTitleFont(windowFont());
    DBGrid1->setBackgroundColor(palette().color(QPalette::Base));
    // Only the Cena_d column gets its own background colour; the others pass {} and keep the
    // grid's.
    DBGrid1->setColumns({
        {data::clinic::fields::Nom, QStringLiteral("№ п.п"), {}},
        {data::clinic::fields::Naim, QStringLiteral("Ноименование"), {}},
        {data::clinic::fields::Cena_v, QStringLiteral("Цена"), {}},
        {data::clinic::fields::Cena_d, QStringLiteral("Цена (дет)"), QColor(0xFF, 0xEC, 0xFF)},
        {data::clinic::fields::Mask, QStringLiteral("Вид"), {}},
    });
    DBGrid1->setDataSource(DataSource19);

    DBNavigator1 = new controls::DBNavigator(this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setGeometry(104, 592, 240, 25);
    DBNavigator1->setDataSource(DataSource19);

    setTabOrder(DBGrid1, DBNavigator1);
    // Sizing here gives the dialog its outer size before it is ever shown; the first show sets it
    // again together with the centring.
    pricelist::setOuterSize(this, InitialOuterSize, m_owner);
}

TForm8::~TForm8() = default;

void TForm8::showEvent(QShowEvent* event) {
    // Only the first show sizes and centres the window; later shows keep the size and place the
    // user left.
    if (!m_shownBefore) {
        m_shownBefore = true;
        pricelist::setOuterSize(this, InitialOuterSize, m_owner);
        pricelist::centreOver(this, m_owner);
    }
    // The owner may be gone, since m_owner is a QPointer, and either window may not have a native
    // handle yet, so each is checked before linking them.
    if (m_owner && m_owner->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(m_owner->windowHandle());
    QDialog::showEvent(event);
    // Focus is given after the base handling, so every show starts in the grid.
    DBGrid1->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm8::closeEvent(QCloseEvent* event) {
    bool finished = false;
    // finished becomes true only if updateRecord and then finishPending both return without
    // throwing.
    controls::guarded([&] {
        Table19->updateRecord();
        Table19->finishPending();
        finished = true;
    });
    if (!finished) {
        // Ignoring the event keeps the dialog open with the refused row still in place.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TForm8::keyPressEvent(QKeyEvent* event) {
    // QDialog closes on Escape by rejecting, so a bare Escape is returned here before reaching it;
    // Escape with modifiers still goes on.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        return;
    QDialog::keyPressEvent(event);
}
