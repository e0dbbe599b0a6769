#pragma once

#include "page_store.h"
#include "report_template.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QStringView>

#include <memory>
#include <vector>

namespace reports {

// Report text is Arial; Liberation Sans has Arial's metrics and is what the
// desktop has. Called once at start-up, before any report is built.
void registerReportFonts();

// The QFont a report font prints in. Kerning is off so that a text is as wide
// as the sum of its letters, on every device alike.
QFont toQFont(const FontSpec& face);

// Measures report text at a fixed resolution, so a layout never depends on the
// screen it is first shown on. Widths and heights are in tenths of a millimetre.
class TextMeasure {
public:
    TextMeasure();
    ~TextMeasure();

    // The font's metrics and its index for width().
    int addFont(const FontSpec& face);
    PageFont pageFont(int font) const;
    // Height of a text box: ascent plus descent, rounded up.
    int boxHeight(int font) const;
    // Width of the box of a one-line text, rounded up.
    int width(int font, QStringView text);

private:
    struct Measured;
    QImage m_device;
    std::vector<std::unique_ptr<Measured>> m_fonts;
};

} // namespace reports
