#pragma once

#include "dataset_rows_model.h"

#include "row_cache.h"

#include <QAbstractListModel>
#include <QFrame>
#include <QPointer>

class QListView;

namespace controls {

// One field of every row of a list dataset, in the dataset's order, read
// through a RowCache so that a list of thousands stays quick to open.
class LookupListModel : public DatasetRowsModel<QAbstractListModel> {
    Q_OBJECT
public:
    explicit LookupListModel(QObject* parent = nullptr);

    void setDataset(data::Dataset* dataset, int field);
    void sync();
    // Every row is this high, so a view never measures rows it does not show.
    void setItemHeight(int pixels) { m_itemHeight = pixels; }
    // The text of a row as the list shows it.
    QString text(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QPointer<data::Dataset> m_dataset;
    int m_field = -1;
    int m_itemHeight = 16;
    mutable RowCache m_cache;
};

// The drop-down's list: a separate top-level window holding a list view.
// It closes itself on a click outside; hidden() then tells the drop-down.
class LookupPopup : public QFrame {
    Q_OBJECT
public:
    explicit LookupPopup(QWidget* owner);
    QListView* view() const { return m_view; }

signals:
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QListView* m_view;
};

} // namespace controls
