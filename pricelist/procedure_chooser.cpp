/*
 * Builds a small fixed-size dialog whose one control is a lookup combo box listing the Naim field
 * of the proc.DB cursor. Each time that list closes up, the handler asks the context for the
 * period and passes the combo box's shown text, the two dates and the dialog itself to the
 * context's launcher. On its first show the dialog is centred over the owner. On every show its
 * native window is made transient for the owner's when both exist, and the combo box then takes
 * focus.
 */
#include "procedure_chooser.h"

#include "window_placement.h"

#include "data/clinic_components.h"
#include "controls/error_box.h"
#include "data/clinic_schema.h"

#include <QKeyEvent>
#include <QWindow>

TForm7::TForm7(ChooserContext context) : m_context(std::move(context)) {
    setWindowTitle(QStringLiteral("Выбор процедуры"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    setBackgroundRole(QPalette::Button);
    setFixedSize(ClientSize);

    Table13 = clinic::openCursor(this, QStringLiteral("Table13"), QStringLiteral("proc.DB"), {});
    DataSource13 = new data::DataSource(QStringLiteral("DataSource13"), Table13, this);

    DBLookupComboBox1 = new controls::DBLookupComboBox(this);
    DBLookupComboBox1->setObjectName(QStringLiteral("DBLookupComboBox1"));
    DBLookupComboBox1->setGeometry(24, 16, 193, 21);
    DBLookupComboBox1->bind(nullptr, {});
    DBLookupComboBox1->setList(DataSource13, data::clinic::fields::Naim,
                               data::clinic::fields::Naim);
    DBLookupComboBox1->setDropDownRows(30);
    DBLookupComboBox1->setBackgroundColor(palette().color(QPalette::Base));
    connect(DBLookupComboBox1, &controls::DBLookupComboBox::closeUp, this,
            [this] { controls::guarded([this] { DBLookupComboBox1CloseUp(DBLookupComboBox1); }); });
}

TForm7::~TForm7() = default;

void TForm7::DBLookupComboBox1CloseUp(QObject*) {
    // The preview belongs to this dialog: a window of its own that stays
    // usable while the dialog keeps the main window waiting.
    if (!m_context.launchListing || !m_context.period)
        return;
    // The period is read again at each close-up, so a period changed in the owner between two
    // close-ups is the one used.
    const auto [from, to] = m_context.period();
    m_context.launchListing(DBLookupComboBox1->text(), from, to, this);
}

void TForm7::showEvent(QShowEvent* event) {
    // Centring happens only once, so a dialog the user moved keeps that place when it is hidden
    // and shown again.
    if (!m_shownBefore) {
        m_shownBefore = true;
        pricelist::centreOver(this, m_context.owner);
    }
    // Either window may still lack a native handle; the link is then skipped for this show and
    // tried again on the next.
    if (m_context.owner && m_context.owner->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(m_context.owner->windowHandle());
    QDialog::showEvent(event);
    DBLookupComboBox1->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm7::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape is swallowed before QDialog sees it, so it never rejects the dialog;
    // Escape with a modifier goes on to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        return;
    QDialog::keyPressEvent(event);
}
