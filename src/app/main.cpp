#include "app/firstflush.h"
#include "app/mainwindow.h"
#include "app/startupchecks.h"
#include "gui/login/loginwindow.h"
#include "gui/webviewer/browsersetup.h"

#include "core/platform/platform.h"
#include "core/ports.h"
#include "core/update/selftest.h"
#include "core/update/starthandshake.h"
#include "gui/widgets/appstyle.h"
#include "gui/widgets/desktopshell.h"
#include "gui/widgets/messagedialogs.h"
#include "gui/widgets/qttranslations.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace {

// An exception that no handler caught is shown, and the program goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            dialogs().error(QString::fromUtf8(e.what()));
        } catch (...) {
            dialogs().error(QStringLiteral("Unknown error"));
        }
        return false;
    }
};

// Runs what once, when widget's first paint event arrives (before that paint).
void atFirstPaint(QWidget* widget, std::function<void()> what)
{
    struct Filter : QObject {
        std::function<void()> what;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint) {
                watched->removeEventFilter(this);
                deleteLater();
                what();
            }
            return false;
        }
    };
    auto* filter = new Filter;
    filter->what = std::move(what);
    filter->setParent(widget);
    widget->installEventFilter(filter);
}

} // namespace

// The program; main() ends the process with what it returns.
static int runProgram(int argc, char* argv[])
{
    const bool selfTest = argc == 2 && selftest::argument() == argv[1];
    webviewer::prepareBeforeApplication();
    // The font library's start runs beside Qt's; the windows wait for it.
    std::optional<platform::FontSetup> fontSetup;
    if (!selfTest)
        fontSetup.emplace();
    // The start-up's questions (other copies, then the update service) run
    // while Qt comes up and the windows are built; the main window takes the
    // answers in order. Not for the updater's check below.
    std::unique_ptr<StartupChecks> checks;
    if (const QString exeName = selfTest ? QString() : platform::programFileName(); !exeName.isEmpty()) {
        checks = std::make_unique<StartupChecks>();
        checks->begin(exeName, true);
    }
    Application app(argc, argv);
    // Qt's message box buttons and file choosers in Korean, as everything else.
    loadQtTranslations(app);
    // The updater's check of a new executable: the application object on the
    // platform plugin of this environment (Qt ends the program when the plugin
    // cannot come up) and a native window, never shown; then the answer, with
    // no file touched and no other copy disturbed.
    if (selfTest) {
        QWidget probe;
        probe.setAttribute(Qt::WA_DontShowOnScreen);
        probe.winId();
        if (!QGuiApplication::primaryScreen() || !probe.windowHandle())
            return 1;
        const QByteArray line = selftest::reply("merrowindstu", MW_PROGRAM_VERSION);
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Started by the updater: it waits for word that the login window is on
    // screen, and puts the previous program back if none comes.
    starthandshake::begin();
    // Where the platform's style is Fusion, the same style with a cheaper
    // group-box frame.
    if (app.style()->name() == QLatin1String("fusion"))
        QApplication::setStyle(new AppStyle(app.style()));
    // The application title (the caption of plain notices). Not the display name:
    // that one the window system would append to every caption, "Error" included.
    app.setApplicationName(QStringLiteral("숙제프로그램1.0"));
    MessageDialogs messageDialogs;
    setRealDialogs(&messageDialogs);
    DesktopShell desktopShell;
    setRealShell(&desktopShell);

    // Where the system did not name the executable, the questions start now.
    if (!checks) {
        checks = std::make_unique<StartupChecks>();
        checks->begin(QFileInfo(QCoreApplication::applicationFilePath()).fileName(), true);
    }

    // The windows, in their order. The login window comes on screen first,
    // filled in by the start-up sequence; the main window follows once the
    // login window has been painted, and builds its first page's controls as
    // it is shown. The viewer, the message box and the deletion dialog are
    // built by the main window when they are first needed.
    fontSetup.reset();
    MainWindow form1(nullptr, MainWindow::FirstPage::AtFirstShow);
    form1.useStartupChecks(std::move(checks));
    LoginWindow form2;
    form1.loginWindow = &form2;
    form2.setTargets(form1.loginTargets());
    // Closing the main window ends the program, also while the login window
    // is still on screen.
    form2.setAttribute(Qt::WA_QuitOnClose, false);
    form1.startUp();
    // The login window stands centred over the main window, where the
    // platform places it as it is made.
    form1.winId();
    form2.move(form1.frameGeometry().center() - form2.rect().center());
    form2.show();
    const auto showMainWindow = [&form1, &form2] {
        if (form1.isVisible())
            return;
        form1.show();
        // Above the main window also where no window manager keeps it on top,
        // and the one that takes the keys: the main window stays disabled.
        form2.raise();
        form2.activateWindow();
    };
    atFirstPaint(&form2, [showMainWindow] { QMetaObject::invokeMethod(qApp, showMainWindow, Qt::QueuedConnection); });
    atFirstPaint(&form2, [] { starthandshake::reportShown(); });
    // Also when the login window is not painted soon (a start minimized).
    QTimer::singleShot(250, &form1, showMainWindow);

    // MW_LOGIN_WHEN_SHOWN=BRANCH:ID:PASSWORD: the login the two modes below
    // make as the person would (the branch's index in the list, the ID and
    // the password typed in, then the login button).
    const QStringList login = qEnvironmentVariable("MW_LOGIN_WHEN_SHOWN").split(QLatin1Char(':'));
    const auto logIn = [&form2, login] {
        form2.academyCombo->setCurrentIndex(login.at(0).toInt());
        form2.idEdit->setText(login.at(1));
        form2.passwordEdit->setText(login.mid(2).join(QLatin1Char(':')));
        QMetaObject::invokeMethod(&form2, &LoginWindow::login, Qt::QueuedConnection);
    };

    // MW_SCREENSHOT_DIR=<folder>: pictures of the login and the main window,
    // then the program ends (the set-up's run command uses it without a display).
    // With MW_LOGIN_WHEN_SHOWN the main window's picture is taken once that
    // login has filled it in; a login that fails leaves no main.png.
    const QString shots = qEnvironmentVariable("MW_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QTimer::singleShot(1500, &app, [&, login, logIn] {
            QDir().mkpath(shots);
            form2.grab().save(QDir(shots).filePath("login.png"));
            if (login.size() < 3) {
                form1.grab().save(QDir(shots).filePath("main.png"));
                app.quit();
                return;
            }
            QObject::connect(&form2, &LoginWindow::loginEnded, &app, [&](bool loggedIn) {
                if (!loggedIn) {
                    std::fputs("screenshots: the login failed\n", stderr);
                    app.quit();
                    return;
                }
                // After the queued work of the first page (its level picture and lists).
                QTimer::singleShot(500, &app, [&] {
                    form1.grab().save(QDir(shots).filePath("main.png"));
                    app.quit();
                });
            });
            logIn();
        });
    }
    // MW_EXIT_WHEN_SHOWN=1: say "shown" once the login window has been painted
    // and handed to the screen, and end once the main window has been too
    // (the start-up benchmark measures up to both). Before it, one line "academy: NAME" per
    // item of the academy list (the package's test checks that the names came
    // from the deployment file).
    if (qEnvironmentVariableIsSet("MW_EXIT_WHEN_SHOWN")) {
        afterFirstFlush(&form2, [&form2] {
            const QComboBox* academies = form2.academyCombo;
            for (int i = 0; academies && i < academies->count(); ++i)
                std::printf("academy: %s\n", academies->itemText(i).toUtf8().constData());
            std::puts("shown");
            std::fflush(stdout);
        });
        // MW_LOGIN_WHEN_SHOWN=BRANCH:ID:PASSWORD (with MW_EXIT_WHEN_SHOWN):
        // then logs in as the person would, says "message: TEXT" for each
        // message box (and closes it), "logged in" or "not logged in" when
        // the attempt has ended, and ends. The package's test logs in so on
        // a fresh machine.
        if (login.size() >= 3) {
            auto* boxes = new QTimer(&app);
            QObject::connect(boxes, &QTimer::timeout, [] {
                if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    std::printf("message: %s\n", box->text().toUtf8().constData());
                    std::fflush(stdout);
                    box->done(0);
                }
            });
            boxes->start(100);
            QObject::connect(&form2, &LoginWindow::loginEnded, [](bool loggedIn) {
                std::puts(loggedIn ? "logged in" : "not logged in");
                std::fflush(stdout);
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            });
            atFirstPaint(&form1, [logIn] {
                std::puts("main window shown");
                std::fflush(stdout);
                logIn();
            });
        } else {
            afterFirstFlush(&form1, [] {
                std::puts("main window shown");
                std::fflush(stdout);
                QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
            });
        }
    }
    return app.exec();
}

int main(int argc, char* argv[])
{
    return platform::finishProcess(runProgram(argc, argv));
}
