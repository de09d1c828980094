/*
 * Starts Winsock 2.2 for the object's lifetime; the cleanup runs only after a successful start,
 * since Windows counts both.
 */
#include "core/update/socketlayer.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <winsock2.h>
#endif

namespace updateprotocol {

SocketLayer::SocketLayer()
{
#ifdef Q_OS_WIN
    WSADATA data;
    m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
    m_started = true;
#endif
}

SocketLayer::~SocketLayer()
{
#ifdef Q_OS_WIN
    if (m_started)
        WSACleanup();
#endif
}

} // namespace updateprotocol
