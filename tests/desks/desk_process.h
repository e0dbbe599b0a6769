#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

// A desk of the program running as a process of its own, driven line by
// line (see desk_main.cpp for the commands). Errors the desk shows are
// gathered; a command's own answer is returned.
class Desk {
public:
    // What the main window shows.
    struct Screen {
        QString number;
        QString name;
        int state = -1;    // the cards cursor's state
        QStringList items; // "Naim|Date_p|Cena_v|Cena_d" of the card's assignments
        QString adultTotal;
        QString childTotal;
        QStringList prices; // the adult drop-down's list
        QStringList editor; // the price list editor's rows
    };

    // Starts the program over the alias "tarnex" given by entry (the lines
    // after the group line), as the desk named workplace.
    Desk(const QString& folder, const QString& workplace, const QString& entry);
    ~Desk();
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    QStringList run(const QString& command);
    Screen show();
    // Shows again, letting the desk's message loop run between looks, until
    // the screen satisfies ready or a generous while has passed.
    Screen showWhen(const std::function<bool(const Screen&)>& ready);

    // The error boxes shown since the last call.
    QStringList takeErrors();
    // Ends the process at once, as a crash or a pulled plug would.
    void kill();
    bool started() const { return m_started; }
    QString startupOutput() const { return m_startup; }

private:
    QStringList readUntil(const QString& last);
    QString stoppedAnswering();

    QProcess m_process;
    QStringList m_errors;
    QString m_startup;
    bool m_started = false;
};
