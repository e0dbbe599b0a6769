/*
 * Drives the preview window and the preview group over in-memory rows, running the Qt event loop
 * while the pages are built in slices. The checks cover progress texts, which actions are enabled
 * before and after the build, zoom, paging by keys, and Escape. Closing a window, or a group's
 * closeAll, must stop row reads at once, and a group closes only the windows it opened. Saved
 * reports must round-trip and bad files be refused. CSV export goes through the real file dialog,
 * with errors sent to a replaceable error-box handler. Waits use QTest::qWaitFor with timeouts,
 * and nested timers act from inside the modal loops that preview and the dialogs run.
 */
#include "reports/engine/memory_row_source.h"
#include "reports/engine/page_dump.h"
#include "reports/engine/report_error.h"
#include "reports/preview/preview_group.h"
#include "reports/preview/preview_window.h"

#include "controls/error_box.h"
#include "support/qt_printers.h"

#include "csv_reading.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace reports;
using data::FieldDef;
using data::FieldType;
using data::Value;

namespace {

// A listing of n lines, 90 to a page.
struct PreviewFixture : testing::Test {
    // Two columns: a name and a price. Rows appended by fill accumulate, so fill is called once
    // per test.
    MemoryRowSource rows{{{"Naim", FieldType::String}, {"Cena_v", FieldType::Float, 0, true}}};
    ReportTemplate report;

    void fill(int lines) {
        for (int i = 0; i < lines; ++i)
            rows.append(
                {Value::text(QStringLiteral("Процедура %1").arg(i / 7)), Value::real(100 + i % 5)});
        // Title, column header, detail and summary bands. The summary counts the lines, which the
        // CSV test reads back as "10".
        report.bands = {
            {"Title",
             BandKind::Title,
             40,
             {.bottom = true},
             {},
             {},
             {ReportItem::text("Caption", 600, 0, arial(10), "Отчёт")}},
            {"Head",
             BandKind::ColumnHeader,
             30,
             {},
             {},
             {},
             {ReportItem::text("Name", 50, 0, arial(6), "Имя")}},
            {"Line",
             BandKind::Detail,
             30,
             {},
             {},
             {},
             {ReportItem::field("Name", 50, 0, arial(6), "Naim"),
              ReportItem::field("Price", 1500, 0, arial(6), "Cena_v")}},
            {"Total",
             BandKind::Summary,
             50,
             {},
             {},
             {},
             {ReportItem::total("Count", 50, 0, arial(8), "COUNT")}},
        };
    }

    // Finds an action by its visible text, or returns nullptr. Tests that call it directly depend
    // on the text matching exactly, ellipsis included.
    static QAction* action(QWidget& w, const QString& text) {
        for (QAction* a : w.findChildren<QAction*>())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    // Key clicks reach only the active window, so the test waits until the window system has made
    // it active.
    static void activate(QWidget& w) {
        w.show();
        QApplication::setActiveWindow(&w);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    }
};

} // namespace

TEST_F(PreviewFixture, ShowsTheFirstPageAtPageWidthWhilePagesArrive) {
    fill(50000);
    PreviewWindow w(report, rows);
    // Counts every pageCountChanged emission, to tell page-by-page updates from a single update at
    // the end.
    QSignalSpy pages(&w, &PreviewWindow::pageCountChanged);
    w.showMaximized();

    EXPECT_TRUE(w.isBuilding());
    EXPECT_EQ(w.zoom(), PreviewWindow::Zoom::PageWidth);
    // Printing and saving stay disabled until the build is complete, then they are enabled.
    EXPECT_FALSE(action(w, "Печать")->isEnabled());
    EXPECT_FALSE(action(w, "Принтер…")->isEnabled());
    EXPECT_FALSE(action(w, "Сохранить…")->isEnabled());

    // The build runs only while the event loop turns, and qWaitFor turns it for up to 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isComplete(); }, 20000));
    EXPECT_GT(pages.count(), 1); // page by page, not all at the end
    EXPECT_EQ(w.currentPage(), 0);
    EXPECT_EQ(w.pageCount(), 550);
    EXPECT_EQ(w.pageText(), "Страница 1 из 550");
    EXPECT_EQ(w.progressText(), "Отчёт готов: 100 %");
    EXPECT_TRUE(action(w, "Печать")->isEnabled());
    EXPECT_TRUE(action(w, "Сохранить…")->isEnabled());
    EXPECT_TRUE(action(w, "PDF…")->isEnabled());
}

namespace {

// Rows that cannot tell how many they are: the preview counts pages instead.
class UncountedRows : public data::RowSource {
public:
    // Forwards just these members to the wrapped source and gives no count of its own. The wrapped
    // source must outlive it, since only a reference is kept.
    explicit UncountedRows(data::RowSource& rows) : m_rows(rows) {}
    int columnCount() const override { return m_rows.columnCount(); }
    const FieldDef& column(int index) const override { return m_rows.column(index); }
    int columnIndex(const QString& name) const override { return m_rows.columnIndex(name); }
    bool isOpen() const override { return m_rows.isOpen(); }
    void first() override { m_rows.first(); }
    bool eof() const override { return m_rows.eof(); }
    void next() override { m_rows.next(); }
    Value value(int column) const override { return m_rows.value(column); }

private:
    data::RowSource& m_rows;
};

} // namespace

TEST_F(PreviewFixture, WithoutARowCountShowsThePagesMade) {
    fill(50000);
    UncountedRows uncounted(rows);
    PreviewWindow w(report, uncounted);
    const auto pagesMade = [](int count) {
        return QStringLiteral("Построение отчёта: страниц %1").arg(count);
    };
    // Before any event is processed, the text already uses the page count, which is the only
    // measure this source allows.
    EXPECT_EQ(w.progressText(), pagesMade(w.pageCount()));
    int whileBuilding = 0;
    // Only emissions made while building are checked. The last ones arrive when the text already
    // reads as finished.
    QObject::connect(&w, &PreviewWindow::pageCountChanged, [&](int count) {
        if (!w.isBuilding())
            return;
        ++whileBuilding;
        EXPECT_EQ(w.progressText(), pagesMade(count));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isComplete(); }, 20000));
    EXPECT_GT(whileBuilding, 0);
    EXPECT_EQ(w.progressText(), "Отчёт готов: 100 %");
}

// The count waits until the first page is on the screen; from then on the
// status line shows the share of the rows read.
TEST_F(PreviewFixture, ShowsThePercentOnceTheFirstPageIsShown) {
    // Enough rows for several of the preview's time slices even on a fast,
    // idle machine, where 50 000 are built in two.
    fill(400000);
    // With 400000 lines the build takes enough slices to catch the text after the first page is
    // shown.
    PreviewWindow w(report, rows);
    // Right after construction nothing is on screen yet, so the pages made are shown, not a
    // percent.
    EXPECT_EQ(w.progressText(), QStringLiteral("Построение отчёта: страниц %1").arg(w.pageCount()));
    QStringList shown;
    QObject::connect(&w, &PreviewWindow::pageCountChanged, [&] {
        if (w.isBuilding())
            shown << w.progressText();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isComplete(); }, 20000));
    ASSERT_GE(shown.size(), 2) << "pages made while building";
    const QRegularExpression percent(QStringLiteral("^Построение отчёта: ([0-9]+) %$"));
    // The last text seen during the build must be a percent strictly between 0 and 100, which
    // shows the share read moving.
    const auto match = percent.match(shown.last());
    ASSERT_TRUE(match.hasMatch()) << shown.join(u'\n').toStdString();
    EXPECT_GT(match.captured(1).toInt(), 0);
    EXPECT_LT(match.captured(1).toInt(), 100);
}

TEST_F(PreviewFixture, ZoomsToWholePageRealSizeAndPageWidth) {
    fill(10);
    PreviewWindow w(report, rows);
    w.resize(800, 900);
    w.show();
    // The scale right after showing is the page-width zoom, which the window starts in.
    const double width = w.scale();

    action(w, "Весь лист")->trigger();
    EXPECT_LT(w.scale(), width);
    action(w, "100 %")->trigger();
    // The document's units are tenths of a millimetre and an inch is 254 of them. At 96 dpi, real
    // size is 96 / 254, about 0.378 pixels per unit.
    EXPECT_DOUBLE_EQ(w.scale(), w.logicalDpiX() / 254.0);
    action(w, "По ширине")->trigger();
    EXPECT_DOUBLE_EQ(w.scale(), width);
}

TEST_F(PreviewFixture, PagesWithTheKeys) {
    fill(500);
    PreviewWindow w(report, rows);
    activate(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isComplete(); }, 10000));
    // 500 lines make six pages, numbered 0 to 5 by currentPage.
    ASSERT_EQ(w.pageCount(), 6);

    struct Press {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    // PageUp on the first page and PageDown on the last stay put. End and Ctrl+PageDown go to page
    // 5; Home and Ctrl+PageUp go to page 0.
    const Press presses[] = {
        {Qt::Key_PageUp, Qt::NoModifier, 0},      {Qt::Key_PageDown, Qt::NoModifier, 1},
        {Qt::Key_PageDown, Qt::NoModifier, 2},    {Qt::Key_End, Qt::NoModifier, 5},
        {Qt::Key_PageDown, Qt::NoModifier, 5},    {Qt::Key_PageUp, Qt::NoModifier, 4},
        {Qt::Key_Home, Qt::NoModifier, 0},        {Qt::Key_PageDown, Qt::ControlModifier, 5},
        {Qt::Key_PageUp, Qt::ControlModifier, 0},
    };
    for (const Press& p : presses) {
        QTest::keyClick(&w, p.key, p.modifiers);
        EXPECT_EQ(w.currentPage(), p.page)
            << QKeySequence(p.key | p.modifiers).toString().toStdString();
    }
    // pageText counts from 1, so page 0 reads "Страница 1".
    EXPECT_EQ(w.pageText(), "Страница 1 из 6");
}

TEST_F(PreviewFixture, EscapeCloses) {
    fill(10);
    PreviewWindow w(report, rows);
    activate(w);
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isVisible());
}

TEST_F(PreviewFixture, ClosingWhileBuildingStopsReadingRows) {
    fill(200000);
    PreviewWindow w(report, rows);
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.pageCount() > 2; }, 10000));
    ASSERT_TRUE(w.isBuilding());

    w.close();
    // The read count is taken right after close. Another 100 ms of events must not add a single
    // read.
    const int reads = rows.reads();
    QTest::qWait(100);

    EXPECT_FALSE(w.isBuilding());
    EXPECT_EQ(rows.reads(), reads);
    EXPECT_LT(reads, 200000);
}

TEST_F(PreviewFixture, PreviewReturnsWhenTheWindowCloses) {
    fill(3000);
    PreviewGroup previews;
    bool sawBuilding = false;
    // Fires 50 ms into the event loop that previews.preview runs, and notes the window as
    // maximised and visible before closing it.
    QTimer::singleShot(50, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<PreviewWindow*>(w)) {
                sawBuilding = p->isVisible() && p->isMaximized();
                previews.closeAll();
            }
    });

    // Does not return until the window closes, so the timer above is what ends it.
    previews.preview(report, rows);

    EXPECT_TRUE(sawBuilding);
    // Runs pending deleteLater calls, so the check below shows the windows are deleted, not just
    // hidden.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<PreviewWindow*>(w), nullptr);
}

// Two launchers of one template, each previewing rows of its own: closing
// one's previews stops that build and leaves the other's window alone.
TEST_F(PreviewFixture, AGroupClosesOnlyThePreviewsItOpened) {
    fill(200000);
    // A copy with its own read position and count, so rows.reads() measures only the first group's
    // build.
    MemoryRowSource otherRows = rows; // the same lines, read apart
    PreviewGroup first;
    PreviewGroup second;
    // Returns a visible preview window other than besides, or nullptr.
    const auto shownPreview = [](const PreviewWindow* besides) -> PreviewWindow* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<PreviewWindow*>(w); p && p != besides && p->isVisible())
                return p;
        return nullptr;
    };
    QPointer<PreviewWindow> firstWindow;
    QPointer<PreviewWindow> secondWindow;
    // Runs inside first.preview's loop. It schedules the inner timer, then blocks in
    // second.preview, and the inner timer fires in that nested loop while both windows are up.
    QTimer::singleShot(0, [&] {
        firstWindow = shownPreview(nullptr);
        QTimer::singleShot(0, [&] {
            secondWindow = shownPreview(firstWindow);
            if (firstWindow && secondWindow) {
                EXPECT_TRUE(firstWindow->isBuilding());
                first.closeAll();
                // Snapshot of the first build's reads, taken right after its group is closed.
                const int reads = rows.reads();
                QTest::qWait(100);
                EXPECT_FALSE(firstWindow && firstWindow->isVisible());
                EXPECT_EQ(rows.reads(), reads);
                EXPECT_TRUE(secondWindow && secondWindow->isVisible());
                EXPECT_TRUE(secondWindow &&
                            (secondWindow->isBuilding() || secondWindow->isComplete()));
            } else {
                ADD_FAILURE() << "two previews shown";
            }
            // Both groups are closed, so that both nested preview calls return and the test can
            // end.
            first.closeAll();
            second.closeAll();
        });
        second.preview(report, otherRows);
    });

    first.preview(report, rows);

    // Once first.preview has returned, the second window must be gone too.
    EXPECT_FALSE(secondWindow && secondWindow->isVisible());
}

TEST_F(PreviewFixture, TemplateErrorThrowsBeforeAnyWindowOpens) {
    fill(10);
    // Binds the detail's name item to "Fio", a column these rows lack.
    report.bands[2].items[0].content = "Fio";
    EXPECT_THROW(preview(report, rows), ReportError);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<PreviewWindow*>(w) && w->isVisible());
}

TEST_F(PreviewFixture, SavedReportOpensInAnotherPreviewAndABadFileIsRefused) {
    fill(300);
    PreviewWindow built(report, rows);
    ASSERT_TRUE(QTest::qWaitFor([&] { return built.isComplete(); }, 10000));
    QTemporaryDir dir;
    const QString name = dir.filePath("report.pdrep");
    built.save(name);

    // A window built from an empty document with no rows, like one that opens a file.
    PreviewWindow loaded{Document()};
    loaded.load(name);

    EXPECT_EQ(loaded.pageCount(), built.pageCount());
    // A dump of every page, compared as text, so any difference in the loaded pages shows.
    EXPECT_EQ(dumpDocument(loaded.document()), dumpDocument(built.document()));
    EXPECT_TRUE(action(loaded, "Печать")->isEnabled());

    QFile bad(dir.filePath("bad.pdrep"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a report");
    bad.close();
    // A refused file leaves the loaded document as it was.
    EXPECT_THROW(loaded.load(bad.fileName()), ReportFileError);
    EXPECT_EQ(loaded.pageCount(), built.pageCount());
}

namespace {

// Chooses a file in the save dialog that the action opens, as a user types
// its name and presses Enter; returns the dialog's filters.
QStringList saveThroughDialog(QAction* action, const QString& typed) {
    QStringList filters;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        filters = dialog->nameFilters();
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!name) {
            ADD_FAILURE() << "no file name box";
            dialog->reject();
            return;
        }
        name->setText(typed);
        // Return accepts the dialog with the name typed.
        QTest::keyClick(name, Qt::Key_Return);
    });
    poll.start();
    action->trigger();
    return filters;
}

} // namespace

// "Сохранить как CSV…" writes the rows and totals of the report shown, read
// once more from its rows; a failure goes to the error box and leaves no file.
TEST_F(PreviewFixture, SavesTheReportShownAsCsv) {
    fill(10);
    PreviewWindow w(report, rows);
    activate(w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isComplete(); }, 10000));
    QAction* csv = action(w, "Сохранить как CSV…");
    ASSERT_NE(csv, nullptr);
    ASSERT_TRUE(csv->isEnabled());
    QStringList errors;
    const auto previous =
        controls::ErrorBox::setHandler([&](const QString& text) { errors << text; });
    QTemporaryDir dir;

    // The name is typed without a suffix, yet the file read below is "отчёт.csv", so the dialog's
    // default suffix is applied.
    EXPECT_EQ(saveThroughDialog(csv, dir.filePath("отчёт")), QStringList{"Файлы CSV (*.csv)"});

    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    const std::vector<QStringList> table = readCsv(dir.filePath("отчёт.csv"));
    // Twelve rows: the header, the 10 lines and the totals row.
    ASSERT_EQ(table.size(), 12u);
    // The price column has no header item, so its header cell is empty.
    EXPECT_EQ(table.front(), QStringList({"Имя", ""}));
    // The price is written in the current locale with two decimals, so the decimal separator
    // follows the machine's locale.
    EXPECT_EQ(table[1], QStringList({"Процедура 0", QLocale().toString(100.0, 'f', 2)}));
    EXPECT_EQ(table.back(), QStringList({"10", ""}));

    // A folder that does not exist: the handler gets the message, and neither the file nor the
    // folder is created.
    saveThroughDialog(csv, dir.filePath("нет/отчёт.csv"));
    EXPECT_EQ(errors, QStringList{"Не удалось записать файл «" + dir.filePath("нет/отчёт.csv") +
                                  "»: папки «" + dir.filePath("нет") + "» нет."});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"отчёт.csv"});
    // Puts back the earlier handler, so later tests get the usual error box.
    controls::ErrorBox::setHandler(previous);
}

// A saved report keeps its pages only: no rows to make a table of.
TEST_F(PreviewFixture, ASavedReportOpenedFromItsFileCannotBeSavedAsCsv) {
    fill(10);
    PreviewWindow built(report, rows);
    ASSERT_TRUE(QTest::qWaitFor([&] { return built.isComplete(); }, 10000));
    QTemporaryDir dir;
    built.save(dir.filePath("report.pdrep"));

    PreviewWindow loaded{Document()};
    loaded.load(dir.filePath("report.pdrep"));

    // A loaded report has no rows, so the action is disabled and a direct call throws without
    // creating the file.
    EXPECT_FALSE(action(loaded, "Сохранить как CSV…")->isEnabled());
    EXPECT_THROW(loaded.exportCsv(dir.filePath("отчёт.csv")), ReportError);
    EXPECT_FALSE(QFile::exists(dir.filePath("отчёт.csv")));
}

// The table reads the rows from the first: while the pages are still being
// built it waits, and the build goes on undisturbed.
TEST_F(PreviewFixture, SavesNoCsvWhileBuilding) {
    fill(50000);
    PreviewWindow w(report, rows);
    ASSERT_TRUE(w.isBuilding());
    QTemporaryDir dir;

    // Before the build ends, the CSV action is disabled and a direct call throws.
    EXPECT_FALSE(action(w, "Сохранить как CSV…")->isEnabled());
    EXPECT_THROW(w.exportCsv(dir.filePath("отчёт.csv")), ReportError);

    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isComplete(); }, 20000));
    // The full 550 pages show that the refused export did not disturb the build.
    EXPECT_EQ(w.pageCount(), 550);
    EXPECT_FALSE(QFile::exists(dir.filePath("отчёт.csv")));
    EXPECT_TRUE(action(w, "Сохранить как CSV…")->isEnabled());
}
