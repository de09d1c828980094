#pragma once

#include "core/ports.h"

// The real dialogs: modal message boxes over the active window.
class MessageDialogs : public Dialogs {
public:
    void notice(const QString& text) override;
    void error(const QString& text) override;
    void okBox(const QString& text) override;
    bool confirm(const QString& text) override;
    bool question(const QString& text) override;
    QString chooseFolder(const QString& title) override;
    QString chooseFile(const QString& title) override;
};
