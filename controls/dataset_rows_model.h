#pragma once

// A Qt item model over a dataset's rows keeps its own count of them, and
// brings it to the dataset's count with insert and remove notifications
// rather than a reset, so a view keeps its current row and scroll position.
namespace controls {

template <class Model>
class DatasetRowsModel : public Model {
protected:
    using Model::Model;

    void resizeRows(int rows) {
        if (rows > m_rows) {
            this->beginInsertRows({}, m_rows, rows - 1);
            m_rows = rows;
            this->endInsertRows();
        } else if (rows < m_rows) {
            this->beginRemoveRows({}, rows, m_rows - 1);
            m_rows = rows;
            this->endRemoveRows();
        }
    }

    int m_rows = 0;
};

} // namespace controls
