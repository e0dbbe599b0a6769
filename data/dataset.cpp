#include "dataset.h"

#include "errors.h"

namespace data {

Dataset::Dataset(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {
    setObjectName(m_name);
}

Dataset::~Dataset() = default;

int Dataset::fieldIndex(const QString& fieldName) const {
    const int i = findField(fieldName);
    if (i < 0)
        throw DatabaseError(QStringLiteral("%1: Field '%2' not found").arg(m_name, fieldName));
    return i;
}

void Dataset::setState(State s) {
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(s);
}

void Dataset::readOnlyError() const {
    throw DatabaseError(QStringLiteral("%1: набор данных только для чтения").arg(m_name));
}

void Dataset::edit() { readOnlyError(); }
void Dataset::insert() { readOnlyError(); }
void Dataset::post() { readOnlyError(); }
void Dataset::cancel() {}
void Dataset::remove() { readOnlyError(); }

DataSource::DataSource(QString name, Dataset* dataset, QObject* parent)
    : QObject(parent), m_name(std::move(name)) {
    setObjectName(m_name);
    setDataset(dataset);
}

void DataSource::setDataset(Dataset* dataset) {
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    m_dataset = dataset;
    if (!dataset)
        return;
    m_links << connect(dataset, &Dataset::stateChanged, this, &DataSource::stateChanged)
            << connect(dataset, &Dataset::fieldChanged, this, &DataSource::fieldChanged)
            << connect(dataset, &Dataset::rowsChanged, this, &DataSource::rowsChanged);
}

} // namespace data
