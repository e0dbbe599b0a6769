#include "error_box.h"

#include "data/errors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <vector>

namespace controls {

namespace {
ErrorBox::Handler& installedHandler() {
    static ErrorBox::Handler handler;
    return handler;
}

// With no display a person could answer (headless runs), a modal box would
// wait forever: the text goes to the error stream instead.
bool headless() {
    const QString p = QGuiApplication::platformName();
    return p == QLatin1String("offscreen") || p == QLatin1String("minimal");
}

// The texts waiting for the end of a handler, by the event loop it runs in.
struct Waiting {
    int loopLevel;
    QStringList texts;
};

std::vector<Waiting>& waiting() {
    static std::vector<Waiting> batches;
    return batches;
}

int loopLevel() {
    return QThread::currentThread()->loopLevel();
}

bool batched() {
    return !waiting().empty() && waiting().back().loopLevel == loopLevel();
}

void display(const QString& text) {
    if (auto& h = installedHandler()) {
        h(text);
        return;
    }
    if (headless()) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), text,
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}
} // namespace

QString ErrorBox::textFor(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

void ErrorBox::show(const QString& message) {
    const QString text = textFor(message);
    if (!batched()) {
        display(text);
        return;
    }
    QStringList& texts = waiting().back().texts;
    if (!texts.contains(text))
        texts << text;
}

void ErrorBox::show(const std::exception& error) {
    if (const auto* db = dynamic_cast<const data::DatabaseError*>(&error))
        show(db->message());
    else
        show(QString::fromUtf8(error.what())); // the program's own errors say it in UTF-8
}

ErrorBox::Batch::Batch() : m_outermost(!batched()) {
    if (m_outermost)
        waiting().push_back({loopLevel(), {}});
}

ErrorBox::Batch::~Batch() {
    if (!m_outermost)
        return;
    const QStringList texts = std::move(waiting().back().texts);
    waiting().pop_back();
    try {
        for (const QString& text : texts)
            display(text);
    } catch (...) {
        std::fputs("Непредвиденная ошибка при показе сообщения об ошибке\n", stderr);
    }
}

ErrorBox::Handler ErrorBox::setHandler(Handler handler) {
    Handler old = std::move(installedHandler());
    installedHandler() = std::move(handler);
    return old;
}

} // namespace controls
