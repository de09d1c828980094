#pragma once

#include "core/deploymentsettings.h"
#include "core/platform/platform.h"
#include "core/update/versioncheck.h"

#include <QSemaphore>
#include <QString>

#include <memory>
#include <optional>

class QThread;

// The start-up's two slow questions, asked on a thread of their own while the
// windows are built: which of the user's programs count as copies of this one
// (the claim of the single-instance rule and the user's process list), then,
// when this is the only copy, what the update service says. The answers are
// taken by the main window's start-up in its own order (the copies, then the
// version, then the login window), so that the student sees the same start;
// only the waiting moves. Another copy found means the service was not asked:
// the start-up asks it after the message, as it always has.
// Threads: begin, copies, takeClaim and serviceAnswer on the user-interface
// thread; the thread of its own touches only what it returns.
class StartupChecks {
public:
    StartupChecks() = default;
    ~StartupChecks();
    StartupChecks(const StartupChecks&) = delete;
    StartupChecks& operator=(const StartupChecks&) = delete;

    // Claims this copy's place under exeName (the program file's name) and
    // starts the questions; the service only with askService. Needs no
    // application object: main() begins before making it.
    void begin(const QString& exeName, bool askService);

    // How many copies run, this one included (2 or more: the start is refused).
    int copies();
    bool copiesTaken() const { return m_copiesTaken; }
    // The claim, to be held for the whole run.
    std::unique_ptr<platform::InstanceClaim> takeClaim() { return std::move(m_claim); }
    // The deployment settings the question was asked with, read once, and
    // the service's answer; none when it was not asked (another copy runs).
    struct Asked {
        DeploymentSettings settings;
        versioncheck::ServiceAnswer answer;
    };
    std::optional<Asked> serviceAnswer();

private:
    void run();

    QString m_exeName;
    bool m_askService = false;
    bool m_copiesTaken = false;
    QString m_installFolder;
    std::unique_ptr<platform::InstanceClaim> m_claim;
    platform::InstanceClaim::State m_claimState = platform::InstanceClaim::State::Unavailable;
    QThread* m_thread = nullptr;
    QSemaphore m_copiesKnown;
    int m_copies = 0;
    std::optional<Asked> m_asked;
};
