/*
 * Appends primitives to a page and keeps every text run in one string per page, with only the
 * run's offset and length in the primitive. The document returns an existing font's index for an
 * equal font and adds a new one otherwise. Both estimate their memory from capacities.
 */
#include "page_store.h"

namespace reports {

void Page::addFill(int x, int y, int w, int h) {
    // Fill and Rule use no edge or aux; Edge::Top and zeros fill those fields.
    m_items.push_back({PrimitiveKind::Fill, Edge::Top, 0, x, y, w, h, 0, 0});
}

void Page::addLine(Edge edge, int x, int y, int length, int thicknessHundredths) {
    m_items.push_back({PrimitiveKind::Line, edge, static_cast<std::uint16_t>(thicknessHundredths),
                       x, y, length, 0, 0, 0});
}

void Page::addRule(int x, int y, int w, int h) {
    m_items.push_back({PrimitiveKind::Rule, Edge::Top, 0, x, y, w, h, 0, 0});
}

void Page::addText(int x, int y, int w, int h, int font, QStringView text) {
    // The offset is taken before appending: with "AB" already in the pool, adding "Всего:" gives
    // offset 2, length 6.
    const auto offset = static_cast<std::uint32_t>(m_text.size());
    m_text.append(text);
    m_items.push_back({PrimitiveKind::Text, Edge::Top, static_cast<std::uint16_t>(font), x, y, w, h,
                       offset, static_cast<std::uint32_t>(text.size())});
}

void Page::squeeze() {
    m_items.shrink_to_fit();
    m_text.squeeze();
}

void Page::clear() {
    // Swapping with an empty vector gives back its storage, which clear() would keep; the new
    // empty string drops the pool too.
    std::vector<Primitive>().swap(m_items);
    m_text = QString();
}

std::size_t Page::bytes() const {
    std::size_t n = sizeof(Page) + m_items.capacity() * sizeof(Primitive);
    if (m_text.capacity() > 0)
        n += static_cast<std::size_t>(m_text.capacity()) * sizeof(QChar) + 2 * sizeof(void*);
    return n;
}

int Document::addFont(const PageFont& font) {
    // Equality compares the face and the ascent, so one face measured with another ascent gets an
    // index of its own.
    for (std::size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i] == font)
            return static_cast<int>(i);
    m_fonts.push_back(font);
    return static_cast<int>(m_fonts.size() - 1);
}

Page& Document::newPage() {
    return m_pages.emplace_back();
}

void Document::clear() {
    m_fonts.clear();
    m_pages.clear();
}

std::size_t Document::bytes() const {
    std::size_t n = sizeof(Document) + m_fonts.capacity() * sizeof(PageFont);
    for (const PageFont& f : m_fonts)
        n += static_cast<std::size_t>(f.face.family.capacity()) * sizeof(QChar);
    // Unused room in the page vector counts as empty Page objects; the pages in use count
    // themselves through bytes().
    n += (m_pages.capacity() - m_pages.size()) * sizeof(Page);
    for (const Page& p : m_pages)
        n += p.bytes();
    return n;
}

} // namespace reports
