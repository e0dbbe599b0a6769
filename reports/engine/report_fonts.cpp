#include "report_fonts.h"

#include <cmath>
#include <unordered_map>

namespace reports {

namespace {
// 2540 dots per inch: one dot is a hundredth of a millimetre.
constexpr double kDotsPerTenth = 10.0;
constexpr int kDotsPerMetre = 100000;
// Letters up to the end of Cyrillic are looked up in a table, other single
// letters (the rouble sign, dashes, "№") in a map; only what shaping may join
// with its neighbours (combining marks, surrogate pairs) is measured as a whole.
constexpr char16_t kTableEnd = 0x0530;
} // namespace

void registerReportFonts() {
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
}

QFont toQFont(const FontSpec& face) {
    QFont f(face.family);
    f.setPointSizeF(face.pointSize);
    f.setBold(face.bold);
    f.setItalic(face.italic);
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

struct TextMeasure::Measured {
    FontSpec face;
    QFont font;
    QFontMetricsF metrics;
    double ascent;
    int boxHeight;
    std::vector<double> advances; // NaN until first asked
    std::unordered_map<char16_t, double> otherAdvances;

    Measured(const FontSpec& s, QPaintDevice* device)
        : face(s), font(toQFont(s)), metrics(font, device),
          ascent(metrics.ascent() / kDotsPerTenth),
          boxHeight(
              static_cast<int>(std::ceil((metrics.ascent() + metrics.descent()) / kDotsPerTenth))),
          advances(kTableEnd, std::nan("")) {}
};

TextMeasure::TextMeasure() : m_device(1, 1, QImage::Format_Mono) {
    m_device.setDotsPerMeterX(kDotsPerMetre);
    m_device.setDotsPerMeterY(kDotsPerMetre);
}

TextMeasure::~TextMeasure() = default;

int TextMeasure::addFont(const FontSpec& face) {
    for (std::size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i]->face == face)
            return static_cast<int>(i);
    m_fonts.push_back(std::make_unique<Measured>(face, &m_device));
    return static_cast<int>(m_fonts.size() - 1);
}

PageFont TextMeasure::pageFont(int font) const {
    const Measured& m = *m_fonts[static_cast<std::size_t>(font)];
    return PageFont{m.face, m.ascent};
}

int TextMeasure::boxHeight(int font) const {
    return m_fonts[static_cast<std::size_t>(font)]->boxHeight;
}

int TextMeasure::width(int font, QStringView text) {
    Measured& m = *m_fonts[static_cast<std::size_t>(font)];
    double dots = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < kTableEnd) {
            double& a = m.advances[u];
            if (std::isnan(a))
                a = m.metrics.horizontalAdvance(c);
            dots += a;
            continue;
        }
        if (c.isSurrogate() || c.isMark()) {
            dots = m.metrics.horizontalAdvance(text.toString());
            break;
        }
        auto [it, added] = m.otherAdvances.try_emplace(u, 0.0);
        if (added)
            it->second = m.metrics.horizontalAdvance(c);
        dots += it->second;
    }
    return static_cast<int>(std::ceil(dots / kDotsPerTenth - 1e-6));
}

} // namespace reports
