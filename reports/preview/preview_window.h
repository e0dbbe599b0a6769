#pragma once

#include "reports/engine/page_store.h"
#include "reports/engine/report_template.h"

#include "data/row_source.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QPrinter;
class QScrollArea;
class QTimer;

namespace reports {

class ReportBuilder;

// The preview of a report: shows the pages while the report is still being
// built (the builder is stepped from the event loop, so the window and the
// rest of the program stay responsive), pages through them, zooms, prints,
// exports to PDF, saves the report's rows and totals as CSV for spreadsheets,
// saves the prepared report to a file and loads one.
// Closing the window stops the build.
class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    enum class Zoom { WholePage, RealSize, PageWidth };

    // Starts building the template from the rows; a template or rows that
    // cannot be built throw here, before any window shows. The template and
    // the rows must outlive the window.
    PreviewWindow(const ReportTemplate& report, data::RowSource& rows, QWidget* parent = nullptr);
    // Shows pages made before, such as a report loaded from a file.
    explicit PreviewWindow(Document doc, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    const Document& document() const { return *m_doc; }
    int currentPage() const { return m_page; } // 0-based
    int pageCount() const { return m_doc->pageCount(); }
    bool isBuilding() const;
    bool isComplete() const { return m_complete; }
    int progress() const;
    Zoom zoom() const { return m_zoom; }
    // Pixels per tenth of a millimetre at the current zoom.
    double scale() const;
    QString pageText() const;
    QString progressText() const;

    void setZoom(Zoom zoom);
    void showPage(int page);
    void firstPage() { showPage(0); }
    void previousPage() { showPage(m_page - 1); }
    void nextPage() { showPage(m_page + 1); }
    void lastPage() { showPage(pageCount() - 1); }

    void printerSetup();
    void print();
    void saveToFile();
    void loadFromFile();
    void exportToPdf();
    void saveAsCsv();
    // The file parts without dialogs; they throw ReportFileError/ReportError.
    void save(const QString& fileName) const;
    void load(const QString& fileName);
    void exportPdf(const QString& fileName) const;
    // Reads the report's rows once more, from the first, once the build is
    // complete; a report loaded from a file has none, only its pages, and throws.
    void exportCsv(const QString& fileName) const;

    // Closes every preview, stopping their builds. A launcher closes only its
    // own through its PreviewGroup.
    static void closeAll();

signals:
    void pageCountChanged(int count);
    void completed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class PageView;

    void setUp();
    void buildStep();
    void stopBuild();
    void updateView();
    void updateStatus();
    void updateActions();

    const ReportTemplate* m_report = nullptr; // both null for a loaded report
    data::RowSource* m_rows = nullptr;
    std::unique_ptr<Document> m_doc;
    std::unique_ptr<ReportBuilder> m_builder;
    std::unique_ptr<QPrinter> m_printer;
    QTimer* m_buildTimer = nullptr;
    bool m_complete = false;
    bool m_countRows = false; // the progress in per cent, once a page is shown
    int m_page = 0;
    Zoom m_zoom = Zoom::PageWidth;

    QScrollArea* m_scroll = nullptr;
    PageView* m_view = nullptr;
    QLabel* m_progressLabel = nullptr;
    QLabel* m_pageLabel = nullptr;
    QAction* m_wholePage = nullptr;
    QAction* m_realSize = nullptr;
    QAction* m_pageWidth = nullptr;
    QAction* m_first = nullptr;
    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_last = nullptr;
    QAction* m_setup = nullptr;
    QAction* m_print = nullptr;
    QAction* m_save = nullptr;
    QAction* m_open = nullptr;
    QAction* m_pdf = nullptr;
    QAction* m_csv = nullptr;
    QAction* m_close = nullptr;
};

// Builds the report from the rows and shows it in a preview window,
// returning when the window is closed. The window is not modal: every other
// window keeps working meanwhile. Errors of the template or the rows before
// the first page throw here and no window opens. The template and the rows
// must outlive the window.
void preview(const ReportTemplate& report, data::RowSource& rows, QWidget* parent = nullptr);

// Shows a preview made with new, maximised, and returns when it is closed;
// it deletes itself on closing.
void showUntilClosed(PreviewWindow* window);

} // namespace reports
