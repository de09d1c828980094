#pragma once

// The operating system's socket library, where it has to be started before
// use (Windows); elsewhere sockets are always there and starting succeeds.
namespace updateprotocol {

class SocketLayer {
public:
    SocketLayer();
    ~SocketLayer();
    SocketLayer(const SocketLayer&) = delete;
    SocketLayer& operator=(const SocketLayer&) = delete;

    bool started() const { return m_started; }

private:
    bool m_started = false;
};

} // namespace updateprotocol
