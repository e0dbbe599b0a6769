/*
 * Serves one field of a dataset's rows to a list view and provides the popup window that hosts
 * that view. The model's row count comes from the dataset when setDataset() or sync() runs, and
 * row text is read lazily through m_cache and formatted by display::text.
 */
#include "lookup_list.h"

#include "data/display_text.h"

#include <QListView>
#include <QVBoxLayout>

namespace controls {

LookupListModel::LookupListModel(QObject* parent) : DatasetRowsModel(parent), m_cache(48) {}

void LookupListModel::setDataset(data::Dataset* dataset, int field) {
    beginResetModel();
    m_dataset = dataset;
    m_field = field;
    m_cache.setDataset(dataset);
    // No rows when there is no dataset, the dataset is inactive or the field index is negative.
    m_rows = m_dataset && m_dataset->isActive() && field >= 0 ? m_dataset->rowCount() : 0;
    endResetModel();
}

void LookupListModel::sync() {
    // Cached values are dropped first, so rows read after the dataset changed come from the
    // dataset again.
    m_cache.clear();
    const int rows = m_dataset && m_dataset->isActive() && m_field >= 0 ? m_dataset->rowCount() : 0;
    resizeRows(rows);
    // All remaining rows are reported changed, so views re-read their text.
    if (m_rows > 0)
        emit dataChanged(index(0), index(m_rows - 1));
}

QString LookupListModel::text(int row) const {
    if (!m_dataset || m_field < 0 || row < 0 || row >= m_rows)
        return QString();
    return data::display::text(m_dataset->field(m_field), m_cache.value(row, m_field));
}

int LookupListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

QVariant LookupListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role == Qt::SizeHintRole)
        return QSize(1, m_itemHeight);
    if (role != Qt::DisplayRole)
        return {};
    return text(index.row());
}

LookupPopup::LookupPopup(QWidget* owner) : QFrame(owner, Qt::Popup), m_view(new QListView(this)) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    // A click on the drop-down itself only closes the list; it must not
    // reopen it at once.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_view);
    m_view->setFrameStyle(QFrame::NoFrame);
    m_view->setUniformItemSizes(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setTextElideMode(Qt::ElideRight);
    // Focus given to the popup goes to the list, so keys move through the list.
    setFocusProxy(m_view);
}

void LookupPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Emitted after every hide, whether the outside click closed the popup or code hid it.
    emit hidden();
}

} // namespace controls
