/*
 * Shows a web address in a window of its own, with a browser that is created on the first address
 * that is not blank and then kept for later ones.
 */
#include "tform4.h"

#include <QCloseEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineView>

TForm4::TForm4(QWidget* parent) : QWidget(parent, Qt::Window)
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

TForm4::~TForm4() = default;

bool TForm4::isBlank(const QString& address)
{
    // Outer spaces and case do not count, so the "About:blank" sent on closing matches.
    return address.trimmed().compare(QLatin1String("about:blank"), Qt::CaseInsensitive) == 0;
}

void TForm4::Navigate(const QString& address)
{
    m_address = address;
    if (!m_browser) {
        if (isBlank(address))
            return;
        m_browser = new QWebEngineView(this);
        m_browser->setObjectName(QStringLiteral("WebBrowser1"));
        m_browser->setAccessibleName(QStringLiteral("웹 브라우저"));
        m_layout->addWidget(m_browser);
    }
    m_browser->load(QUrl(address));
}

bool TForm4::FormCloseQuery()
{
    // Leaving the page stops whatever it plays, since closing by default only hides the window and
    // keeps the browser.
    Navigate(QStringLiteral("About:blank"));
    return true;
}

void TForm4::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}
