#pragma once

#include "report_template.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <vector>

// A built report: a document of pages, each a list of drawing primitives in
// painting order. Coordinates are tenths of a millimetre from the sheet's
// top-left corner. Renderers, the dump and the report file read only this;
// none of them sees the template or the rows.
namespace reports {

enum class PrimitiveKind : std::uint8_t { Fill, Line, Rule, Text };
enum class Edge : std::uint8_t { Top, Bottom, Left, Right };

// One drawing step, kept small: a listing page holds a few hundred of them.
//  Fill: white rectangle x, y, w, h.
//  Line: black bar along an edge of a band, inside it. x, y is where the edge
//        starts, w the edge's length, aux the bar's thickness in hundredths of
//        a millimetre; a top or left bar grows down or right from the edge, a
//        bottom or right bar up or left.
//  Rule: rectangle x, y, w, h filled white, outlined one device pixel.
//  Text: the text from the top-left corner of its box x, y, w, h; aux is the
//        font's index in the document. Where the box must be white under the
//        text, a Fill of the box comes first.
struct Primitive {
    PrimitiveKind kind;
    Edge edge;
    std::uint16_t aux;
    std::int32_t x;
    std::int32_t y;
    std::int32_t w;
    std::int32_t h;
    std::uint32_t textOffset;
    std::uint32_t textLength;
};

// A font of the document with the metrics the page was laid out with, so
// every renderer puts the baseline where the builder measured it.
struct PageFont {
    FontSpec face;
    double ascent = 0; // tenths of a millimetre, box top to baseline

    bool operator==(const PageFont&) const = default;
};

class Page {
public:
    void addFill(int x, int y, int w, int h);
    void addLine(Edge edge, int x, int y, int length, int thicknessHundredths);
    void addRule(int x, int y, int w, int h);
    void addText(int x, int y, int w, int h, int font, QStringView text);
    // The report file adds primitives it has already checked.
    void addPrimitive(const Primitive& p) { m_items.push_back(p); }
    void setTextPool(QString pool) { m_text = std::move(pool); }

    const std::vector<Primitive>& primitives() const { return m_items; }
    QStringView text(const Primitive& p) const {
        return QStringView(m_text).mid(p.textOffset, p.textLength);
    }
    const QString& textPool() const { return m_text; }

    void reserve(int primitives, int textChars) {
        m_items.reserve(static_cast<std::size_t>(primitives));
        m_text.reserve(textChars);
    }
    // Gives back the room kept for growth once the page is complete.
    void squeeze();
    void clear();
    std::size_t bytes() const;

private:
    std::vector<Primitive> m_items;
    QString m_text; // every text run of the page, back to back
};

class Document {
public:
    Document() = default;
    Document(int paperWidth, int paperLength)
        : m_paperWidth(paperWidth), m_paperLength(paperLength) {}

    int paperWidth() const { return m_paperWidth; }
    int paperLength() const { return m_paperLength; }

    // The index of the font, added on first use.
    int addFont(const PageFont& font);
    const std::vector<PageFont>& fonts() const { return m_fonts; }

    int pageCount() const { return static_cast<int>(m_pages.size()); }
    const Page& page(int index) const { return m_pages[static_cast<std::size_t>(index)]; }
    Page& page(int index) { return m_pages[static_cast<std::size_t>(index)]; }
    Page& newPage();
    // Frees the primitives of a page already printed and no longer shown.
    void releasePage(int index) { m_pages[static_cast<std::size_t>(index)].clear(); }
    void clearPages() { m_pages.clear(); }
    void clear();

    std::size_t bytes() const;

private:
    int m_paperWidth = 2100;
    int m_paperLength = 2970;
    std::vector<PageFont> m_fonts;
    std::vector<Page> m_pages;
};

} // namespace reports
