#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <initializer_list>
#include <memory>

// What a window shows while a use case it started runs on the core's thread:
// the controls that start it disabled (so a second click starts nothing
// twice) and a busy cursor. Made when the use case starts and kept by its
// result's handler; when the last copy goes, the cursor is restored and the
// control enabled again, unless the handler said it stays disabled (a save
// whose upload goes on). The window keeps painting and answering meanwhile.
class BusyState {
public:
    explicit BusyState(std::initializer_list<QWidget*> controls)
    {
        for (QWidget* control : controls) {
            if (control) {
                control->setEnabled(false);
                m_controls << control;
            }
        }
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    ~BusyState()
    {
        QApplication::restoreOverrideCursor();
        for (const QPointer<QWidget>& control : m_controls)
            if (control && m_enableAfter)
                control->setEnabled(true);
    }
    BusyState(const BusyState&) = delete;
    BusyState& operator=(const BusyState&) = delete;

    void keepDisabled() { m_enableAfter = false; }

    // The state, shared by the use case's result handler.
    static std::shared_ptr<BusyState> of(std::initializer_list<QWidget*> controls)
    {
        return std::make_shared<BusyState>(controls);
    }
    static std::shared_ptr<BusyState> of(QWidget* control) { return of({control}); }

private:
    QList<QPointer<QWidget>> m_controls;
    bool m_enableAfter = true;
};
