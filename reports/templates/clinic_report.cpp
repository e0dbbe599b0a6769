#include "clinic_report.h"

#include "data/clinic_components.h"
#include "reports/engine/page_renderer.h"
#include "reports/engine/report_builder.h"
#include "reports/engine/report_csv.h"
#include "reports/preview/preview_window.h"

ClinicReport::ClinicReport(const QString& queryName,
                           const data::clinic::queries::StoredQuery& stored,
                           reports::ReportTemplate layout)
    : m_query(clinic::storedQuery(this, queryName, stored)), m_layout(std::move(layout)) {
    m_layout.rows = m_query;
}

ClinicReport::~ClinicReport() {
    // A preview still open would outlive the layout it reads.
    closePreview();
}

void ClinicReport::preview(QWidget* parent) {
    reports::preview(m_layout, parent);
}

reports::Document ClinicReport::build() const {
    return reports::buildReport(m_layout);
}

int ClinicReport::exportPdf(const QString& fileName) const {
    const reports::Document doc = build();
    reports::exportPdf(doc, fileName);
    return doc.pageCount();
}

int ClinicReport::exportCsv(const QString& fileName) const {
    return reports::exportCsv(m_layout, fileName);
}

void ClinicReport::closePreview() {
    reports::PreviewWindow::closeFor(m_layout);
}

void PeriodReport::openFor(const QDate& first, const QDate& last) {
    relaunch([&](data::Query& q) {
        q.setParam(0, data::Value::date(first));
        q.setParam(1, data::Value::date(last));
    });
}

void PeriodReport::launch(const QDate& first, const QDate& last, QWidget* parent) {
    openFor(first, last);
    preview(parent);
}
