#include "preview_group.h"

#include "preview_window.h"

#include <algorithm>

namespace reports {

PreviewGroup::~PreviewGroup() {
    closeAll();
}

void PreviewGroup::preview(const ReportTemplate& report, data::RowSource& rows, QWidget* parent) {
    auto* window = new PreviewWindow(report, rows, parent);
    std::erase_if(m_windows, [](const QPointer<PreviewWindow>& w) { return w.isNull(); });
    m_windows.emplace_back(window);
    // The group may be gone by the time the window closes: nothing of it is
    // touched after this.
    showUntilClosed(window);
}

void PreviewGroup::closeAll() {
    // A closed window deletes itself later; its pointer here turns null then.
    const std::vector<QPointer<PreviewWindow>> windows = m_windows;
    for (const QPointer<PreviewWindow>& w : windows)
        if (w)
            w->close();
}

} // namespace reports
