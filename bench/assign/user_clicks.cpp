/*
 * Picks a drop-down row by mouse: one click opens the combo, the list scrolls the row into view,
 * and a second click lands on it.
 */
#include "user_clicks.h"

#include "controls/db_lookup_combo_box.h"

#include <QListView>
#include <QTest>

void clickListRow(controls::DBLookupComboBox* combo, int row) {
    QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
    QListView* view = combo->listView();
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}
