#pragma once

#include <QString>

#include <cmath>
#include <optional>
#include <vector>

// A report template is plain data: page setup, a report font, and bands with
// their items. It holds no rows: the builder is handed them beside it and
// turns the two into pages, so one template serves any number of row sources
// at once. Nothing here draws.
//
// Every position and size is in tenths of a millimetre. Layouts are written
// in millimetres, so templates say mm(82.55) and get the nearest tenth.
namespace reports {

constexpr int mm(double millimetres) {
    return static_cast<int>(millimetres >= 0 ? millimetres * 10 + 0.5 : millimetres * 10 - 0.5);
}

struct PageSetup {
    int paperWidth = 2100; // A4 portrait
    int paperLength = 2970;
    int topMargin = 100;
    int bottomMargin = 100;
    int leftMargin = 100;
    int rightMargin = 100;
    int bandWidth = mm(189.97);

    int printableHeight() const { return paperLength - topMargin - bottomMargin; }
};

struct FontSpec {
    QString family = QStringLiteral("Arial");
    int pointSize = 10;
    bool bold = false;
    bool italic = false;

    bool operator==(const FontSpec&) const = default;
};

enum FontStyle { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

inline FontSpec arial(int pointSize, FontStyle style = Regular) {
    return FontSpec{QStringLiteral("Arial"), pointSize, (style & Bold) != 0, (style & Italic) != 0};
}

// An item without a font of its own prints in its report's font.
inline constexpr std::nullopt_t reportFont = std::nullopt;

enum class ItemKind { Text, Field, Total, DateStamp, Rule };

struct ReportItem {
    QString name;
    ItemKind kind = ItemKind::Text;
    int left = 0;
    int top = 0; // may be negative: the box then starts above the band
    std::optional<FontSpec> font;
    // Text: the text. Field: a result column ("Naim", "COUNT OF Naim").
    // Total: "COUNT" or "SUM(Query9.Cena_v)".
    QString content;
    QString mask;   // totals only; empty prints the general number form
    int width = 0;  // rules only
    int height = 0; // rules only

    static ReportItem text(QString name, int left, int top, std::optional<FontSpec> font,
                           QString text) {
        return make(std::move(name), ItemKind::Text, left, top, std::move(font), std::move(text));
    }
    static ReportItem field(QString name, int left, int top, std::optional<FontSpec> font,
                            QString column) {
        return make(std::move(name), ItemKind::Field, left, top, std::move(font),
                    std::move(column));
    }
    static ReportItem total(QString name, int left, int top, std::optional<FontSpec> font,
                            QString expression, QString mask = QString()) {
        ReportItem item = make(std::move(name), ItemKind::Total, left, top, std::move(font),
                               std::move(expression));
        item.mask = std::move(mask);
        return item;
    }
    static ReportItem dateStamp(QString name, int left, int top, std::optional<FontSpec> font) {
        return make(std::move(name), ItemKind::DateStamp, left, top, std::move(font), QString());
    }
    static ReportItem rule(QString name, int left, int top, int width, int height) {
        ReportItem item = make(std::move(name), ItemKind::Rule, left, top, std::nullopt, QString());
        item.width = width;
        item.height = height;
        return item;
    }

private:
    static ReportItem make(QString name, ItemKind kind, int left, int top,
                           std::optional<FontSpec> font, QString content) {
        ReportItem item;
        item.name = std::move(name);
        item.kind = kind;
        item.left = left;
        item.top = top;
        item.font = std::move(font);
        item.content = std::move(content);
        return item;
    }
};

enum class BandKind { Title, ColumnHeader, GroupHeader, Detail, GroupFooter, Summary };

// Frame lines lie inside the band's rectangle, all of one width.
struct Frame {
    bool top = false;
    bool bottom = false;
    bool left = false;
    bool right = false;
    int widthPoints = 1;

    // Line thickness in hundredths of a millimetre: 1 pt is 0.35 mm, 2 pt 0.71 mm.
    int widthHundredths() const {
        return static_cast<int>(std::lround(widthPoints * 2540.0 / 72.0));
    }
};

struct Band {
    QString name;
    BandKind kind = BandKind::Detail;
    int height = 0;
    Frame frame;
    // Group headers only. The key is a result column, written as
    // "Query9.Naim" or "Naim"; empty makes one group of the whole report.
    QString groupKey;
    QString footerName;
    std::vector<ReportItem> items; // painted in this order
};

struct ReportTemplate {
    PageSetup page;
    FontSpec font;
    std::vector<Band> bands; // the kind, not the order, decides when a band prints
};

} // namespace reports
