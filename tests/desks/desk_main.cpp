// One front desk for the tests of several desks: the whole program, as
// `procdesk` starts it over the alias registry PROCDESK_ALIASES names, with
// a line of commands on stdin for each thing a user does. The message loop
// runs between commands, so what other desks write arrives as it would.
//
// Each command's answer ends with the line "ok". An error box shows as a
// line "error|TEXT" where it appears; "Delete record?" is answered yes.
//
//   card N                 go to the card numbered N
//   number TEXT | name TEXT  type into the card's number or name field,
//                          replacing what it shows
//   cards BUTTON | items BUTTON  press a button of the cards' or the
//                          assignments' navigator (first, prior, next,
//                          last, insert, delete, edit, post, cancel, refresh)
//   pick adult|child NAME  pick an item in a drop-down
//   editor-add NAME PRICE  the price list editor stores a new adult item
//   report BUTTON          press a report button (card, procedures, services,
//                          children, summary-procedures, summary-services),
//                          answers "report|PAGES|TEXT OF THE FIRST PAGE'S RUNS"
//                          once the preview is complete, and closes it
//   search TEXT            Ctrl+F, TEXT typed into "Поиск карты", Enter
//   show                   what the window shows (see Desk::Screen)
//   wait MS                let the message loop run
#include "app/application.h"
#include "app/instances.h"
#include "app/startup_error.h"
#include "support/typing.h"

#include "assign/card_search_dialog.h"
#include "assign/main_window.h"
#include "controls/confirm.h"
#include "controls/db_edit.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/error_box.h"
#include "pricelist/price_list_editor.h"
#include "reports/preview/preview_window.h"

#include <QApplication>
#include <QFileInfo>
#include <QListView>
#include <QMetaEnum>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

void say(const QString& line) {
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

QString text(const data::Value& v) {
    return v.toText();
}

void press(controls::DBNavigator* navigator, const QString& name) {
    const auto names = QMetaEnum::fromType<controls::DBNavigator::Button>();
    bool ok = false;
    const int value = names.keyToValue((name.left(1).toUpper() + name.mid(1)).toLatin1(), &ok);
    if (!ok)
        throw std::runtime_error("unknown button");
    QTest::mouseClick(navigator->button(controls::DBNavigator::Button(value)), Qt::LeftButton);
}

void typeInto(controls::DBEdit* edit, const QString& what) {
    edit->setFocus();
    edit->selectAll();
    typeText(edit, what);
}

void pick(controls::DBLookupComboBox* combo, const QString& name) {
    QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
    if (!combo->isListOpen())
        throw std::runtime_error("the list did not open");
    QListView* view = combo->listView();
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        if (index.data().toString() != name)
            continue;
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        return;
    }
    QTest::keyClick(view, Qt::Key_Escape);
    throw std::runtime_error("no such item in the list");
}

void show() {
    TForm1& f = *Form1;
    say(QStringLiteral("card|%1|%2|%3")
            .arg(f.DBEdit1->text(), f.DBEdit2->text(), QString::number(int(f.Table1->state()))));
    for (const data::Dataset::Row& r : f.Table2->rows(0, f.Table2->rowCount())) {
        QStringList parts;
        for (const char* field : {"Naim", "Date_p", "Cena_v", "Cena_d"})
            parts << text(r.value(f.Table2->fieldIndex(QLatin1String(field))));
        say(QStringLiteral("item|") + parts.join(u'|'));
    }
    say(QStringLiteral("totals|%1|%2").arg(f.DBEdit3->text(), f.DBEdit4->text()));
    QStringList prices;
    for (const data::Dataset::Row& r : f.Table3->rows(0, f.Table3->rowCount()))
        prices << text(r.value(f.Table3->fieldIndex(QStringLiteral("Naim"))));
    say(QStringLiteral("prices|") + prices.join(u','));
    QStringList edited;
    for (const data::Dataset::Row& r : Form8->Table19->rows(0, Form8->Table19->rowCount()))
        edited << text(r.value(Form8->Table19->fieldIndex(QStringLiteral("Naim"))));
    say(QStringLiteral("editor|") + edited.join(u','));
}

void addToPriceList(const QString& name, const QString& price) {
    data::TableCursor* t = Form8->Table19;
    t->append();
    t->setValue(QStringLiteral("Naim"), data::Value::text(name));
    t->setValue(QStringLiteral("Cena_v"), data::Value::real(price.toDouble()));
    t->setValue(QStringLiteral("Mask"), data::Value::text(QStringLiteral("p")));
    t->post();
}

QPushButton* reportButton(TForm1& f, const QString& name) {
    const QMap<QString, QPushButton*> buttons{
        {QStringLiteral("card"), f.BitBtn1},
        {QStringLiteral("procedures"), f.BitBtn2},
        {QStringLiteral("services"), f.BitBtn3},
        {QStringLiteral("children"), f.BitBtn4},
        {QStringLiteral("summary-procedures"), f.BitBtn7},
        {QStringLiteral("summary-services"), f.BitBtn8},
    };
    if (!buttons.contains(name))
        throw std::runtime_error("unknown report");
    return buttons.value(name);
}

// The preview's loop runs until the window closes: the look at it is made
// from inside, once the build is complete.
void report(TForm1& f, const QString& name) {
    QString answer = QStringLiteral("report|none");
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* preview = qobject_cast<reports::PreviewWindow*>(w);
            if (!preview || !preview->isVisible() || !preview->isComplete())
                continue;
            QStringList runs;
            if (preview->pageCount() > 0) {
                const reports::Page& page = preview->document().page(0);
                for (const reports::Primitive& p : page.primitives())
                    if (p.kind == reports::PrimitiveKind::Text)
                        runs << page.text(p).toString();
            }
            answer = QStringLiteral("report|%1|%2")
                         .arg(preview->pageCount())
                         .arg(runs.join(u' ').replace(u'\n', u' '));
            reports::PreviewWindow::closeAll();
        }
    });
    poll.start(20);
    QTest::mouseClick(reportButton(f, name), Qt::LeftButton);
    say(answer);
}

// The dialog is modal: it is filled and answered from inside its loop.
void search(TForm1& f, const QString& text) {
    // The offscreen platform gives the window back only on request.
    f.activateWindow();
    QTest::qWaitForWindowActive(&f);
    f.DBEdit1->setFocus();
    QTimer::singleShot(0, [text] {
        auto* dialog = qobject_cast<CardSearchDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        typeInto(dialog->textBox(), text);
        QTest::keyClick(dialog->textBox(), Qt::Key_Return);
        if (dialog->isVisible())
            dialog->reject();
    });
    QTest::keyClick(f.DBEdit1, Qt::Key_F, Qt::ControlModifier);
}

void perform(const QString& line) {
    const QString command = line.section(u' ', 0, 0);
    const QString rest = line.section(u' ', 1);
    TForm1& f = *Form1;
    if (command == u"card")
        f.Table1->locate(QStringLiteral("N_kurs"), data::Value::real(rest.toDouble()));
    else if (command == u"number")
        typeInto(f.DBEdit1, rest);
    else if (command == u"name")
        typeInto(f.DBEdit2, rest);
    else if (command == u"cards")
        press(f.DBNavigator1, rest);
    else if (command == u"items")
        press(f.DBNavigator2, rest);
    else if (command == u"pick")
        pick(rest.section(u' ', 0, 0) == u"child" ? f.DBLookupComboBox2 : f.DBLookupComboBox1,
             rest.section(u' ', 1));
    else if (command == u"editor-add")
        addToPriceList(rest.section(u' ', 0, -2), rest.section(u' ', -1));
    else if (command == u"show")
        show();
    else if (command == u"report")
        report(f, rest);
    else if (command == u"search")
        search(f, rest);
    else if (command == u"wait")
        QTest::qWait(rest.toInt());
    else
        throw std::runtime_error("unknown command");
}

// Commands arrive whole lines at a time, whenever the test sends them.
class CommandReader : public QObject {
public:
    CommandReader() : m_notifier(STDIN_FILENO, QSocketNotifier::Read) {
        connect(&m_notifier, &QSocketNotifier::activated, this, &CommandReader::readSome);
    }

private:
    void readSome() {
        char chunk[4096];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            m_notifier.setEnabled(false);
            QApplication::quit();
            return;
        }
        m_pending.append(chunk, n);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(m_pending.left(end));
            m_pending.remove(0, end + 1);
            try {
                perform(line);
            } catch (const std::exception& e) {
                controls::ErrorBox::show(e);
            }
            say(QStringLiteral("ok"));
        }
    }

    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    app::prepareApplication();
    controls::ErrorBox::setHandler([](const QString& message) {
        say(QStringLiteral("error|") + QString(message).replace(u'\n', u' '));
    });
    controls::DeleteConfirmation::setHandler([](const QString&, const QString&) { return true; });
    try {
        app::createInstances();
    } catch (const std::exception& e) {
        app::showStartupError(e, QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
        app::destroyInstances();
        return 1;
    }
    Form1->showFirstTime();
    Form1->activateWindow();
    say(QStringLiteral("ready"));
    CommandReader reader;
    const int code = application.exec();
    app::destroyInstances();
    return code;
}
