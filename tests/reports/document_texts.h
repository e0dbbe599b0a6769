#pragma once

#include "reports/engine/page_store.h"

#include <QString>

#include <vector>

// The texts a built report prints, in painting order.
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
