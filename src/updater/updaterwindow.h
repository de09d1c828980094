#pragma once

#include "updater/downloadworker.h"

#include "core/platform/platform.h"
#include "core/update/starthandshake.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace updater {

// The updater's only window: resolves the service, downloads the program's
// new executable on a worker, checks its signature and lets it prove that it
// runs, puts it in place of the old one (kept beside it until the new one has
// started) and starts whichever is in place.
class UpdaterWindow : public QWidget {
    Q_OBJECT
public:
    // arguments: the command-line parameters, without the program's own path.
    explicit UpdaterWindow(const QStringList& arguments, QWidget* parent = nullptr);
    ~UpdaterWindow() override;

    QString programName() const { return m_programName; }
    QString folderName() const { return m_folderName; }

    // "0": the service's address is known; "1": no service address file;
    // empty: the socket layer did not start or the name did not resolve.
    QString locateService(); // GetLocalIP
    // Takes the install folder's lock and downloads the program on the worker.
    void startDownload(const QString& programName); // UpdateCheck

    // Texts of the refusals that guard the installed program.
    static QString noKeyText();
    static QString badSignatureText();
    static QString replaceFailedText();
    static QString selfTestFailedText();
    static QString olderText();
    static QString restoredText();
    static QString otherUpdaterText();
    static QString programRunsText();

signals:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private slots:
    // The connect button, also pressed by itself a second after the window appears.
    void startUpdate(); // Button1Click
    void cancel();      // Button2Click
    // The worker has ended: what it brought is installed, or the program in place started.
    void downloadEnded(); // OnTerminate

private:
    // "program|folder": both plain file names, else the window does nothing.
    void readArguments(const QStringList& arguments); // FormCreate
    QString installFolder() const;
    QString executablePath() const;
    QString previousPath() const;
    // Another updater holds the folder: this one waits for its end (it starts
    // the program or says why) and then closes; a program's start that held
    // it for a moment is waited out, and the update goes on.
    void waitForOtherUpdater(const QString& programName);
    void install();
    // Whether a copy of the program runs (it holds the program's claim).
    bool programRuns() const;
    // Puts the previous program back (when there was one), tells the student
    // and starts it.
    void restorePrevious(bool hadPrevious);
    void startProgramAndClose();

    // The designer's names are the controls' object names.
    QLabel* m_picture;            // Image1
    QLabel* m_waitLabel;          // Label1
    QLabel* m_checkingLabel;      // Label2
    QLabel* m_autoUpdateLabel;    // Label3
    QPlainTextEdit* m_log;        // Memo1
    QProgressBar* m_gauge;        // CGauge1
    QPushButton* m_connectButton; // Button1
    QPushButton* m_cancelButton;  // Button2

    QString m_programName;
    QString m_folderName;
    QString m_address;
    QString m_tempPath;
    QByteArray m_publicKey;
    QPointer<DownloadWorker> m_worker;
    std::unique_ptr<platform::FileHold> m_lock;
    std::unique_ptr<starthandshake::Watch> m_start;
    bool m_shown = false;
    bool m_cancelled = false;
};

} // namespace updater
