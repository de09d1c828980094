#pragma once

#include <QString>

#include <functional>

class Database;
class QLineEdit;
class QWidget;

// What the main window hands to the post-login initialisation: the figure
// fields that today's record fills, the progress panel, and the steps that
// belong to other windows and pages (done through the callbacks, so this
// layer needs none of their headers). An empty callback is skipped.
struct LoginInitTargets {
    QLineEdit* AppItem21 = nullptr;
    QLineEdit* AppItem22 = nullptr;
    QLineEdit* AppItem23 = nullptr;
    QLineEdit* AppItem3 = nullptr;
    QLineEdit* AppItem4 = nullptr;
    QWidget* ProgressPanel = nullptr;
    // The login window's version caption, appended to the login diagnostic text.
    QString versionText;
    std::function<void()> blankViewer;      // the web viewer to an empty page
    std::function<void()> hideMessageTabs;  // the message box's tabs to 1 x 1 pixel
    std::function<void()> recordList;       // the unsaved-recordings list
};

// Prepares the main window after a successful login: today's study figures of
// the student's record (when there is one), the progress panel hidden, the
// viewer blanked, the message box's tabs shrunk, the unsaved list rebuilt.
// One guarded unit: an error ends it silently, the login stays successful.
void LoginInit(Database& db, const LoginInitTargets& targets);
