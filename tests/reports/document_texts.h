#pragma once

#include "reports/engine/page_store.h"

#include <QString>

#include <vector>

// What a built report prints, read back for tests.

// The texts, in painting order.
inline std::vector<QString> pageTexts(const reports::Document& doc, int page) {
    std::vector<QString> out;
    const reports::Page& p = doc.page(page);
    for (const reports::Primitive& prim : p.primitives())
        if (prim.kind == reports::PrimitiveKind::Text)
            out.push_back(p.text(prim).toString());
    return out;
}

inline std::vector<QString> allTexts(const reports::Document& doc) {
    std::vector<QString> out;
    for (int i = 0; i < doc.pageCount(); ++i)
        for (QString& s : pageTexts(doc, i))
            out.push_back(std::move(s));
    return out;
}

// The heights of the bands on a page, top to bottom: bands are told apart by
// their white fills.
inline std::vector<int> bandHeights(const reports::Document& doc, int page) {
    std::vector<int> out;
    for (const reports::Primitive& p : doc.page(page).primitives())
        if (p.kind == reports::PrimitiveKind::Fill)
            out.push_back(p.h);
    return out;
}
