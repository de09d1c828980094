/*
 * Shows web pages in a window whose browser widget comes from a library loaded at run time. The
 * first address that is not blank makes navigate() load the library and add the browser to the
 * layout; later addresses reuse it. Closing goes through prepareToClose(), which sends an existing
 * browser to the blank page.
 */
#include "gui/webviewer/webviewerwindow.h"

#include "core/ports.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLibrary>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Loads the browser module (beside the executable; in a test build also from
// the build tree) and makes a browser; nullptr when it cannot be loaded.
QWidget* createBrowser(QWidget* parent)
{
    using Create = QWidget* (*)(QWidget*);
    static Create create = [] {
        // The search runs once per process and its result is kept, a failure included, so later
        // navigations do not look again. The function stays callable after module is gone, because
        // QLibrary's destructor does not unload the library.
        QStringList places = {QCoreApplication::applicationDirPath()};
#ifdef MW_BROWSER_BUILD_DIR
        places << QStringLiteral(MW_BROWSER_BUILD_DIR);
#endif
        for (const QString& place : places) {
            QLibrary module(place + QStringLiteral("/mw_browser"));
            if (auto f = reinterpret_cast<Create>(module.resolve("mw_create_browser")))
                return f;
        }
        return Create(nullptr);
    }();
    return create ? create(parent) : nullptr;
}

} // namespace

WebViewerWindow::WebViewerWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("동영상재생"));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setGeometry(596, 324, 429, 206);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

WebViewerWindow::~WebViewerWindow() = default;

bool WebViewerWindow::isBlank(const QString& address)
{
    return address.trimmed().compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
}

void WebViewerWindow::navigate(const QString& address)
{
    m_address = address;
    if (!m_browser) {
        if (isBlank(address))
            return;
        m_browser = createBrowser(this);
        if (!m_browser) {
            dialogs().error(QStringLiteral("웹 브라우저를 시작할 수 없습니다."));
            return;
        }
        m_browser->setObjectName(QStringLiteral("WebBrowser1"));
        m_browser->setAccessibleName(QStringLiteral("웹 브라우저"));
        m_layout->addWidget(m_browser);
    }
    // Set by property name, so this code needs only QWidget and none of the engine's headers.
    m_browser->setProperty("url", QUrl(address));
}

bool WebViewerWindow::prepareToClose()
{
    // With no browser yet, navigate() returns early on this address, so closing does not start the
    // engine.
    navigate(QStringLiteral("About:blank"));
    return true;
}

void WebViewerWindow::closeEvent(QCloseEvent* event)
{
    if (prepareToClose())
        event->accept();
    else
        event->ignore();
}
