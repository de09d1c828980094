#pragma once

#include <QCoreApplication>
#include <QThread>

// Members that belong to the user-interface thread start with this: a debug
// build stops at once where another thread calls them (a release build
// compiles it away). Before the application object exists there is only
// one thread to speak of.
#define MW_ASSERT_UI_THREAD()                                                                                          \
    Q_ASSERT_X(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),    \
               Q_FUNC_INFO, "called off the user-interface thread")
