#pragma once

#include "controls/db_lookup_combo_box.h"
#include "data/dataset.h"
#include "data/table_cursor.h"

#include <QDate>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <utility>

// What the chooser needs of the program, handed over by whoever makes it:
// the window it stands over (the main window), the period of the listing it
// previews, and that listing's launcher.
struct ChooserContext {
    QPointer<QWidget> owner;
    std::function<std::pair<QDate, QDate>()> period;
    std::function<void(const QString& name, const QDate& from, const QDate& to, QWidget* parent)>
        launchListing;
};

// The dialog "Выбор процедуры": one name from the price list; every
// close-up of the list previews the one-procedure listing for that name over
// the period its context gives (the main window's).
class TForm7 : public QDialog {
    Q_OBJECT
public:
    explicit TForm7(ChooserContext context = {});
    ~TForm7() override;

    static constexpr QSize ClientSize{229, 63};

    data::TableCursor* Table13;
    data::DataSource* DataSource13;
    controls::DBLookupComboBox* DBLookupComboBox1;

    // Launches the listing (QuickReport6's) for the shown name and the
    // period; returns when the preview closes. Runs also when the list
    // closed without a choice.
    void DBLookupComboBox1CloseUp(QObject* Sender);

protected:
    void showEvent(QShowEvent* event) override;
    // Escape closes the open list; it never closes the dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    ChooserContext m_context;
    bool m_shownBefore = false;
};
