#pragma once

#include "core/ports.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Records every message the program would show, with its kind, and answers
// confirmations and choosers from a script.
class FakeDialogs : public Dialogs {
public:
    struct Shown {
        Kind kind;
        QString text;
    };

    FakeDialogs() { setDialogs(this); }
    ~FakeDialogs() override { setDialogs(nullptr); }

    void notice(const QString& text) override { record(Kind::Notice, text); }
    void error(const QString& text) override { record(Kind::Error, text); }
    void okBox(const QString& text) override { record(Kind::Ok, text); }
    bool confirm(const QString& text) override
    {
        record(Kind::Confirm, text);
        return confirmAnswers.isEmpty() ? true : confirmAnswers.takeFirst();
    }
    QString chooseFolder(const QString& title) override
    {
        record(Kind::Confirm, QStringLiteral("folder: ") + title, false);
        return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
    }
    QString chooseFile(const QString& title) override
    {
        record(Kind::Confirm, QStringLiteral("file: ") + title, false);
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }

    // Texts of the messages shown so far (choosers are not messages).
    QStringList texts() const
    {
        QStringList t;
        for (const Shown& s : messages)
            t << s.text;
        return t;
    }
    void clear() { messages.clear(); }

    QList<Shown> messages;
    QList<bool> confirmAnswers; // default answer: yes
    QStringList folderAnswers;  // default answer: cancelled
    QStringList fileAnswers;
    // Called with each message as it is shown (a test can act while a box is "open").
    std::function<void(const Shown&)> onShow;

private:
    void record(Kind kind, const QString& text, bool isMessage = true)
    {
        Shown s{kind, text};
        if (isMessage)
            messages << s;
        if (onShow)
            onShow(s);
    }
};

// Records what the program would open instead of opening it.
class FakeShell : public Shell {
public:
    struct Opened {
        QString what; // "program", "document" or "address"
        QString target;
        QStringList arguments;
    };

    FakeShell() { setShell(this); }
    ~FakeShell() override { setShell(nullptr); }

    bool openProgram(const QString& program, const QStringList& arguments) override
    {
        opened << Opened{QStringLiteral("program"), program, arguments};
        return result;
    }
    bool openDocument(const QString& path) override
    {
        opened << Opened{QStringLiteral("document"), path, {}};
        return result;
    }
    bool openAddress(const QString& url) override
    {
        opened << Opened{QStringLiteral("address"), url, {}};
        return result;
    }

    QList<Opened> opened;
    bool result = true;
};

// A clock that stands where the test puts it.
class FakeClock : public Clock {
public:
    explicit FakeClock(const QDateTime& at) : at(at) { setClock(this); }
    ~FakeClock() override { setClock(nullptr); }
    QDateTime now() const override { return at; }
    QDateTime at;
};
