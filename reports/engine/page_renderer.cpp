/*
 * Paints a document's pages with QPainter under a transform from tenths of a millimetre to device
 * pixels. PageRenderer keeps one QFont per document font, rebuilt when the logical DPI changes,
 * and draws a page's primitives in order. PageOutput owns a painter begun on a paged device,
 * starts a new device page before every page but the first, and must be finished to learn whether
 * the device failed. exportPdf writes through a PDF writer into a save file and puts it in place
 * only after the output has ended.
 */
#include "page_renderer.h"

#include "output_file.h"
#include "report_error.h"
#include "report_fonts.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace reports {

namespace {
constexpr double kTenthsPerInch = 254.0;
}

PageRenderer::PageRenderer(const Document& doc) : m_doc(doc) {}

// At 96 dpi and zoom 1, one tenth is 96/254 ≈ 0.378 px, so a sheet 2100 tenths wide spans about
// 794 px.
QTransform PageRenderer::sheetTransform(const QPaintDevice& device, double zoom) {
    return QTransform::fromScale(device.logicalDpiX() / kTenthsPerInch * zoom,
                                 device.logicalDpiY() / kTenthsPerInch * zoom);
}

void PageRenderer::prepareFonts(int dpi) {
    // Fonts are rebuilt when the DPI differs or the document's font count has changed since the
    // last paint.
    if (dpi == m_fontsDpi && m_fonts.size() == m_doc.fonts().size())
        return;
    // A font's point size counts in the device's dots; the transform then
    // scales from tenths of a millimetre, so the size is set to come out right.
    m_fonts.clear();
    for (const PageFont& f : m_doc.fonts()) {
        QFont q = toQFont(f.face);
        // At 96 dpi a 10-point font is set to 10·254/96 ≈ 26.46 points, and the transform's 96/254
        // scale brings it back to 10.
        q.setPointSizeF(f.face.pointSize * kTenthsPerInch / dpi);
        m_fonts.push_back(q);
    }
    m_fontsDpi = dpi;
}

void PageRenderer::paint(QPainter& painter, int index) {
    if (index < 0 || index >= m_doc.pageCount())
        return;
    prepareFonts(painter.device()->logicalDpiY());
    const Page& page = m_doc.page(index);
    const QPen hairline(Qt::black, 0);
    // A frame line never thinner than one device pixel: at a small zoom it
    // would otherwise round away to nothing on the screen.
    const QTransform device = painter.combinedTransform();
    // One device pixel in sheet units is the inverse of the scale: at 0.378 px a tenth, a pixel is
    // about 2.65 tenths. A zero scale gives 0, which sets no minimum.
    const double pixelX = device.m11() != 0 ? 1.0 / std::abs(device.m11()) : 0;
    const double pixelY = device.m22() != 0 ? 1.0 / std::abs(device.m22()) : 0;
    painter.save();
    painter.setPen(Qt::black);
    int currentFont = -1;
    for (const Primitive& p : page.primitives()) {
        switch (p.kind) {
        case PrimitiveKind::Fill:
            painter.fillRect(QRectF(p.x, p.y, p.w, p.h), Qt::white);
            break;
        case PrimitiveKind::Line: {
            // Hundredths divided by 10 give tenths: aux 35 gives 3.5, raised to one pixel when
            // that is wider.
            const double th = std::max(p.aux / 10.0, pixelY);
            const double tv = std::max(p.aux / 10.0, pixelX);
            QRectF bar;
            switch (p.edge) {
            case Edge::Top:
                bar = QRectF(p.x, p.y, p.w, th);
                break;
            case Edge::Bottom:
                // Bottom and right bars are shifted back by their thickness, so they end on the
                // edge and lie inside the band.
                bar = QRectF(p.x, p.y - th, p.w, th);
                break;
            case Edge::Left:
                bar = QRectF(p.x, p.y, tv, p.w);
                break;
            case Edge::Right:
                bar = QRectF(p.x - tv, p.y, tv, p.w);
                break;
            }
            painter.fillRect(bar, Qt::black);
            break;
        }
        case PrimitiveKind::Rule:
            // The pen of width 0 is one device pixel at any zoom; black pen and no brush are set
            // again afterwards for the primitives that follow.
            painter.setPen(hairline);
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(p.x, p.y, p.w, p.h));
            painter.setBrush(Qt::NoBrush);
            painter.setPen(Qt::black);
            break;
        case PrimitiveKind::Text: {
            if (p.aux >= m_fonts.size())
                break;
            // The font is set only when it differs from the last text's font, so runs in one font
            // cost one setFont.
            if (p.aux != currentFont) {
                painter.setFont(m_fonts[p.aux]);
                currentFont = p.aux;
            }
            const QStringView text = page.text(p);
            // Wraps the page's text pool without copying; the page outlives this call.
            const QString raw = QString::fromRawData(text.data(), text.size());
            // y is the top of the box; adding the ascent measured at build time puts the baseline
            // where the layout put it.
            painter.drawText(QPointF(p.x, p.y + m_doc.fonts()[p.aux].ascent), raw);
            break;
        }
        }
    }
    painter.restore();
}

PageOutput::PageOutput(QPagedPaintDevice& device, const Document& doc)
    : m_device(device), m_renderer(doc), m_painter(new QPainter) {
    if (!m_painter->begin(&device)) {
        // A constructor that throws runs no destructor, so the painter is freed here.
        delete m_painter;
        throw ReportError(
            QStringLiteral("Не удалось начать печать: устройство вывода недоступно."));
    }
}

PageOutput::~PageOutput() {
    // Ends a painter that finish() did not end, as when an exception unwinds; any failure is not
    // reported here.
    if (m_painter->isActive())
        m_painter->end();
    delete m_painter;
}

void PageOutput::print(int page) {
    if (!m_first)
        m_device.newPage();
    m_first = false;
    // Set for every page, so a transform left by an earlier page never carries over.
    m_painter->setTransform(PageRenderer::sheetTransform(m_device));
    m_renderer.paint(*m_painter, page);
}

void PageOutput::finish() {
    // A failed end is the only device failure reported; a second call after a successful end does
    // nothing.
    if (m_painter->isActive() && !m_painter->end())
        throw ReportError(QStringLiteral("Не удалось завершить печать."));
}

// The file is written beside its final place and takes that place only when
// complete, so a failure never leaves half a file nor spoils the one there.
void exportPdf(const Document& doc, const QString& fileName) {
    refuseDatabaseFile(fileName);
    QSaveFile file(fileName);
    if (!openReportFile(file))
        throw ReportError(writeFailure(file));
    {
        // The inner scope destroys PageOutput and the writer, ending the PDF in the file before it
        // is committed.
        QPdfWriter writer(&file);
        writer.setPageLayout(
            QPageLayout(QPageSize(QSizeF(doc.paperWidth() / 10.0, doc.paperLength() / 10.0),
                                  QPageSize::Millimeter),
                        QPageLayout::Portrait, QMarginsF()));
        writer.setCreator(QStringLiteral("procdesk"));
        PageOutput out(writer, doc);
        for (int i = 0; i < doc.pageCount(); ++i)
            out.print(i);
        out.finish();
    }
    if (!commitReportFile(file))
        throw ReportError(writeFailure(file));
}

} // namespace reports
