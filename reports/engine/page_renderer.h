#pragma once

#include "page_store.h"

#include <QFont>
#include <QTransform>

#include <vector>

class QPainter;
class QPaintDevice;
class QPagedPaintDevice;

namespace reports {

// Draws the pages of a document with QPainter: on the screen, on a printer,
// into PDF. It works in the document's own units; the painter's transform
// maps them to the device, so a page is never rewritten to be scaled.
class PageRenderer {
public:
    explicit PageRenderer(const Document& doc);

    // Maps tenths of a millimetre to the device's pixels at the given zoom
    // (1 is the paper's real size).
    static QTransform sheetTransform(const QPaintDevice& device, double zoom = 1.0);

    // Paints one page; the painter's transform must map tenths of a
    // millimetre of the sheet, from its top-left corner, to the device.
    void paint(QPainter& painter, int page);

private:
    void prepareFonts(int dpi);

    const Document& m_doc;
    std::vector<QFont> m_fonts;
    int m_fontsDpi = 0;
};

// Puts pages one after another on a printer or a PDF writer. The device's
// page layout is the caller's; positions count from the sheet's corner.
class PageOutput {
public:
    // Throws ReportError when the device cannot start.
    PageOutput(QPagedPaintDevice& device, const Document& doc);
    ~PageOutput();
    PageOutput(const PageOutput&) = delete;
    PageOutput& operator=(const PageOutput&) = delete;

    void print(int page);
    // Ends the output; throws ReportError when the device failed.
    void finish();

private:
    QPagedPaintDevice& m_device;
    PageRenderer m_renderer;
    QPainter* m_painter;
    bool m_first = true;
};

// The document as a PDF file (the same pages as on paper); throws ReportError.
void exportPdf(const Document& doc, const QString& fileName);

} // namespace reports
