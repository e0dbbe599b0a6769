#pragma once

#include "data/clinic_queries.h"
#include "data/query.h"

#include <QObject>

// What every report template of the clinic shares: one query of its own,
// closed until a launcher opens it.
class ClinicReport : public QObject {
    Q_OBJECT
public:
    ClinicReport(const QString& queryName, const data::clinic::queries::StoredQuery& stored);
    ~ClinicReport() override;

    data::Query* query() const { return m_query; }

protected:
    data::Query* m_query;
};
