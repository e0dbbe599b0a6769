/*
 * Implements the shared report steps by handing the report's own query and layout to the report
 * engine. Preview goes through the preview group, build and the PDF export build a whole document,
 * and the CSV export gives layout and query straight to the engine. The query is made once at
 * construction from the stored query. Every output step expects it opened first by relaunch(), and
 * destruction closes the previews before the layout and the query go.
 */
#include "clinic_report.h"

#include "data/clinic_components.h"
#include "reports/engine/page_renderer.h"
#include "reports/engine/report_builder.h"
#include "reports/engine/report_csv.h"

ClinicReport::ClinicReport(const QString& queryName,
                           const data::clinic::queries::StoredQuery& stored,
                           reports::ReportTemplate layout)
    : m_query(clinic::storedQuery(this, queryName, stored)), m_layout(std::move(layout)) {}

ClinicReport::~ClinicReport() {
    // A preview still open would outlive the layout and the query it reads.
    closePreview();
}

void ClinicReport::preview(QWidget* parent) {
    m_previews.preview(m_layout, *m_query, parent);
}

reports::Document ClinicReport::build() const {
    return reports::buildReport(m_layout, *m_query);
}

int ClinicReport::exportPdf(const QString& fileName) const {
    // Built once and kept, so the page count returned is that of the pages actually written to the
    // file.
    const reports::Document doc = build();
    reports::exportPdf(doc, fileName);
    return doc.pageCount();
}

int ClinicReport::exportCsv(const QString& fileName) const {
    // Unlike exportPdf no Document is built here; the engine reads layout and query itself, and
    // its row count is returned as it is.
    return reports::exportCsv(m_layout, *m_query, fileName);
}

void ClinicReport::closePreview() {
    m_previews.closeAll();
}

void PeriodReport::openFor(const QDate& first, const QDate& last) {
    // The lambda runs inside relaunch, between the query's close and open, so capturing the dates
    // by reference lasts long enough.
    relaunch([&](data::Query& q) {
        q.setParam(0, data::Value::date(first));
        q.setParam(1, data::Value::date(last));
    });
}

void PeriodReport::launch(const QDate& first, const QDate& last, QWidget* parent) {
    openFor(first, last);
    preview(parent);
}
