#pragma once

#include <QString>

#include <functional>

namespace usecases {
struct AfterLogin;
}
class QLineEdit;
class QWidget;

// What the main window hands to the post-login initialisation: the figure
// fields that today's record fills, the progress panel, and the steps that
// belong to other windows and pages (done through the callbacks, so this
// layer needs none of their headers). An empty callback is skipped.
struct LoginInitTargets {
    QLineEdit* speakingCount1 = nullptr;   // AppItem21 (m_item21)
    QLineEdit* speakingCount2 = nullptr;   // AppItem22 (m_item22)
    QLineEdit* speakingCount3 = nullptr;   // AppItem23 (m_item23)
    QLineEdit* vocabularyCount = nullptr;  // AppItem3 (m_item3)
    QLineEdit* listeningMinutes = nullptr; // AppItem4 (m_item4)
    QWidget* progressPanel = nullptr;
    // The login window's version caption, appended to the login diagnostic text.
    QString versionText;
    std::function<void()> blankViewer;           // the web viewer to an empty page
    std::function<void()> hideMessageTabs;       // the message box's tabs to 1 x 1 pixel
    std::function<void()> listUnsavedRecordings; // the unsaved-recordings list
};

// Prepares the main window after a successful login with what the core found
// (core/usecases/login.h): the FTP probe's word in the diagnostic text,
// today's study figures of the student's record (when there is one), the
// progress panel hidden, the viewer blanked, the message box's tabs shrunk,
// the unsaved list rebuilt. When the figures could not be read the rest is
// skipped silently; the login stays successful.
void initAfterLogin(const usecases::AfterLogin& found, const LoginInitTargets& targets); // LoginInit
