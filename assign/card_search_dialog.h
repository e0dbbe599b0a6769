#pragma once

#include "data/card_search.h"
#include "data/field.h"

#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QTreeWidget;

// "Поиск карты": a text box and the cards it finds, listed as one types.
// Up and Down move in the list while the typing goes on; Enter or a double
// click hands the card to the caller, and the dialog closes once the caller
// has reached it. When it could not (it has said why), the dialog stays and
// lists afresh. Escape closes it and changes nothing.
class CardSearchDialog : public QDialog {
    Q_OBJECT
public:
    // Reaches the chosen card; false when it could not.
    using Choose = std::function<bool(const data::clinic::CardMatch&)>;

    CardSearchDialog(std::shared_ptr<data::Database> db, data::FieldDef numberField, Choose choose,
                     QWidget* parent = nullptr);
    ~CardSearchDialog() override;

    QLineEdit* textBox() const { return m_text; }
    QTreeWidget* list() const { return m_list; }
    QLabel* status() const { return m_status; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void search();
    void chooseCurrent();

    data::clinic::CardSearch m_search;
    data::FieldDef m_numberField;
    Choose m_choose;
    data::clinic::CardMatches m_found;
    QLineEdit* m_text;
    QTreeWidget* m_list;
    QLabel* m_status;
};
