/*
 * A modal dialog that searches cards as the user types and hands the chosen one to a callback.
 * Every change of the text reruns search(), which replaces both the list and m_found. Rows are
 * added in the order of m_found.cards, so a list row's index is its card's index. chooseCurrent()
 * maps the current row back through that index, calls the Choose callback, and closes the dialog
 * on true. On false it searches again and keeps the same card selected by rowId.
 */
#include "card_search_dialog.h"

#include "data/display_text.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

CardSearchDialog::CardSearchDialog(std::shared_ptr<data::Database> db, data::FieldDef numberField,
                                   Choose choose, QWidget* parent)
    : QDialog(parent), m_search(std::move(db)), m_numberField(std::move(numberField)),
      m_choose(std::move(choose)), m_text(new QLineEdit(this)), m_list(new QTreeWidget(this)),
      m_status(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Поиск карты"));
    setModal(true);
    m_text->setPlaceholderText(QStringLiteral("Номер карты или начало фамилии"));
    // The filter lets the text box pass its list-moving keys on to the list, which never takes
    // focus itself.
    m_text->installEventFilter(this);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QStringLiteral("Номер"), QStringLiteral("Фамилия И. О.")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    // The typing never leaves the text box; the list follows its keys.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(0, 90);
    m_status->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_status);
    resize(380, 360);
    m_text->setFocus();

    // Each keystroke queries the database again; there is no delay or batching.
    connect(m_text, &QLineEdit::textChanged, this, [this] { search(); });
    connect(m_text, &QLineEdit::returnPressed, this, [this] { chooseCurrent(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { chooseCurrent(); });
    // Run once with the empty text so the status shows the prompt from the start.
    search();
}

CardSearchDialog::~CardSearchDialog() = default;

// Up, Down, PageUp and PageDown are forwarded to the list and consumed, so the cursor in the text
// box does not move. Every other key goes to the text box as usual.
bool CardSearchDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            QCoreApplication::sendEvent(m_list, event);
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CardSearchDialog::search() {
    // Clearing both the rows and m_found first means an empty or failed search leaves nothing that
    // chooseCurrent could pick.
    m_list->clear();
    m_found = {};
    // Text made only of spaces counts as empty and runs no query.
    if (m_text->text().trimmed().isEmpty()) {
        m_status->setText(QStringLiteral("Введите номер карты или начало фамилии."));
        return;
    }
    try {
        // The text is passed as typed, untrimmed.
        m_found = m_search.find(m_text->text());
    } catch (const std::exception& e) {
        // Said here, not in a box at every key: the next key tries again.
        m_status->setText(QStringLiteral("Поиск не удался: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    for (const auto& card : m_found.cards)
        m_list->addTopLevelItem(new QTreeWidgetItem(
            QStringList{data::display::text(m_numberField, card.number), card.fio}));
    // The first row is made current so that Enter chooses it without any arrow key.
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    if (m_found.cards.isEmpty())
        m_status->setText(QStringLiteral("Карт не найдено."));
    else if (m_found.more)
        m_status->setText(QStringLiteral("Показаны первые %1 карт, найдено больше: уточните поиск.")
                              .arg(m_found.cards.size()));
    else
        m_status->setText(QStringLiteral("Найдено карт: %1.").arg(m_found.cards.size()));
}

void CardSearchDialog::chooseCurrent() {
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    // With no current item the index is -1, and Enter does nothing.
    if (row < 0 || row >= m_found.cards.size())
        return;
    if (m_choose(m_found.cards[row])) {
        accept();
        return;
    }
    // The card may be gone, or the register changed meanwhile: the list is
    // read again, on the same card where it is still listed.
    const std::int64_t chosen = m_found.cards[row].rowId;
    search();
    for (int i = 0; i < m_found.cards.size(); ++i)
        if (m_found.cards[i].rowId == chosen)
            m_list->setCurrentItem(m_list->topLevelItem(i));
}
