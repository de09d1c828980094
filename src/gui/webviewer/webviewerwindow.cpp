#include "gui/webviewer/webviewerwindow.h"

#include "core/platform/runtimemodule.h"
#include "core/ports.h"

#include <QCloseEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Makes a browser from the browser module, loaded at the first call (see
// core/platform/runtimemodule.h for where it is looked for); nullptr when it
// cannot be loaded, and it is tried again at the next call.
QWidget* createBrowser(QWidget* parent)
{
    static QWidget* (*create)(QWidget*) = nullptr;
    static RuntimeModule module("mw_browser", {{"mw_create_browser", create}});
    QString why;
    if (module.load(&why))
        return create(parent);
    qWarning("browser module: %s", qUtf8Printable(why));
    return nullptr;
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

bool WebViewerWindow::showsPages()
{
#ifdef MW_DESKTOP_BROWSER
    return false;
#else
    return true;
#endif
}

void WebViewerWindow::navigate(const QString& address)
{
    m_address = address;
    if (!showsPages()) {
        // The desktop's browser has no page of ours to leave for the blank one.
        if (!isBlank(address) && !shell().openAddress(address))
            dialogs().error(QStringLiteral("웹 브라우저를 시작할 수 없습니다."));
        return;
    }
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
