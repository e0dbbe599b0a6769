#pragma once

#include "data/clinic_queries.h"
#include "data/query.h"
#include "reports/engine/page_store.h"
#include "reports/engine/report_template.h"
#include "reports/preview/preview_group.h"

#include <QDate>
#include <QDateTime>
#include <QObject>

class QWidget;

// What every report template of the clinic shares: one query of its own,
// closed until a launcher opens it, and a layout that is plain data read by
// the report engine.
//
// A launcher runs the same steps whether it previews or writes a file:
//
//     QuickReport3->openFor(first, last); // close, set the period, open
//     QuickReport3->preview(this);         // returns when the preview closes
//
// openFor() first closes this report's preview, stopping its build, so the
// query is never closed under a builder that still reads it. When the query
// cannot be opened the error passes to the caller and the query stays closed.
class ClinicReport : public QObject {
    Q_OBJECT
public:
    ClinicReport(const QString& queryName, const data::clinic::queries::StoredQuery& stored,
                 reports::ReportTemplate layout);
    ~ClinicReport() override;

    data::Query* query() const { return m_query; }
    // Built from the report's query.
    const reports::ReportTemplate& layout() const { return m_layout; }

    // Builds from the open query and shows the preview window; returns when
    // the window is closed. Errors before the first page throw, and no window opens.
    void preview(QWidget* parent = nullptr);
    // The whole report from the open query, built at once.
    reports::Document build() const;
    // The same pages as on paper, into a PDF file; returns the number of
    // pages. Throws ReportError.
    int exportPdf(const QString& fileName) const;
    // The report's rows and totals from the open query, as a CSV table for
    // spreadsheets; returns the number of rows listed. Throws ReportError.
    int exportCsv(const QString& fileName) const;

    // Closes this report's preview windows, stopping their builds.
    void closePreview();

protected:
    // Launch steps 1 and 3 around the caller's parameters: the preview and the
    // query are closed before setParams runs, and the query is opened after.
    template <class SetParams> void relaunch(SetParams setParams) {
        closePreview();
        m_query->close();
        setParams(*m_query);
        m_query->open();
    }

    data::Query* m_query;

private:
    reports::ReportTemplate m_layout;
    reports::PreviewGroup m_previews; // the previews of this report, reading m_query
};

// A report over the period of the main window: the first and the last day,
// both included, go to the parameters at positions 0 and 1 as days.
class PeriodReport : public ClinicReport {
    Q_OBJECT
public:
    using ClinicReport::ClinicReport;

    void openFor(const QDate& first, const QDate& last);
    // A picker's value: its time of day plays no part.
    void openFor(const QDateTime& first, const QDateTime& last) {
        openFor(first.date(), last.date());
    }
    // openFor() and preview().
    void launch(const QDate& first, const QDate& last, QWidget* parent = nullptr);
};
