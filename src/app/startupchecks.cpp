#include "app/startupchecks.h"

#include <QFileInfo>
#include <QThread>

StartupChecks::~StartupChecks()
{
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void StartupChecks::begin(const QString& exeName, bool askService)
{
    if (m_thread)
        return;
    m_exeName = exeName;
    m_askService = askService;
    m_installFolder = platform::installFolder();
    // Copies of this program settle it among themselves through a claim of
    // the user (on Windows, of the session): of two copies that start at the
    // same moment exactly one holds it, and another user's copy never counts.
    m_claim = std::make_unique<platform::InstanceClaim>(exeName);
    m_claimState = m_claim->state();
    m_thread = QThread::create([this] { run(); });
    m_thread->start();
}

void StartupChecks::run()
{
    // With a claim, the copies under our own name, this one too, are counted
    // by it; without one, the process list counts them all. Other programs of
    // the user whose names contain ours are found in the process list.
    const bool claimed = m_claimState != platform::InstanceClaim::State::Unavailable;
    int count = claimed ? 1 : 0;
    if (m_claimState == platform::InstanceClaim::State::HeldByAnother)
        ++count;
    if (const auto executables = platform::userExecutables()) {
        for (const QString& exe : *executables) {
            const QString name = QFileInfo(exe).fileName();
            if (name.contains(m_exeName) && !(claimed && name == m_exeName))
                ++count;
        }
    }
    m_copies = count;
    m_copiesKnown.release();
    if (count >= 2 || !m_askService)
        return;
    // The settings are read here, beside the building; the start-up takes
    // them with the answer.
    Asked asked{DeploymentSettings::load(m_installFolder), {}};
    asked.answer = versioncheck::askService(m_installFolder, asked.settings);
    m_asked = std::move(asked);
}

int StartupChecks::copies()
{
    if (!m_thread)
        return 0;
    m_copiesTaken = true;
    m_copiesKnown.acquire();
    m_copiesKnown.release();
    return m_copies;
}

std::optional<StartupChecks::Asked> StartupChecks::serviceAnswer()
{
    if (m_thread)
        m_thread->wait();
    return m_asked;
}
