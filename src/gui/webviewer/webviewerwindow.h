#pragma once

#include <QString>
#include <QWidget>

class QCloseEvent;
class QVBoxLayout;

// The web viewer: a small window whose only control is the embedded browser,
// filling it. It is created hidden with the other windows and kept for the
// whole run; there is only ever this one viewer.
class WebViewerWindow : public QWidget {
    Q_OBJECT
public:
    explicit WebViewerWindow(QWidget* parent = nullptr);
    ~WebViewerWindow() override;

    // Loads the address in the viewer; returns before
    // the page has arrived. The browser engine is started by the first
    // address that is not the blank page: a blank page before that shows
    // nothing a browser would add, and the engine is costly to start.
    // A build without the browser module (a Qt without WebEngine) opens each
    // address but the blank page in the desktop's own browser instead.
    void navigate(const QString& address); // Navigate

    // Whether the pages are shown in this window (a build with the browser
    // module), so that it is shown with them; false when the desktop's
    // browser shows them and the window stays hidden.
    static bool showsPages();

    // The browser (a QWebEngineView), nullptr until the first real navigation.
    QWidget* browser() const { return m_browser; } // WebBrowser1
    // The address last requested.
    QString address() const { return m_address; }

    // Asked before the window closes: the browser goes to the blank page, which ends
    // any sound or video that plays, and the window may close (it hides).
    bool prepareToClose(); // FormCloseQuery

    static bool isBlank(const QString& address);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_browser = nullptr;
    QString m_address;
};
