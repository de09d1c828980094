// TLS on our sockets with OpenSSL, the same on every system: the socket is
// reached through a BIO of our own on the calls of tcpsocket_system.h
// (compiled into this module too), and the system's trusted authorities come
// from addSystemAuthorities (authorities_*.cpp). This is the module mw_tls,
// loaded by core/platform/tls.cpp at the first secured connection.

#include "core/platform/tls.h"

#include "core/platform/tcpsocket_system.h"
#include "core/platform/tls/authorities.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <limits>
#include <vector>

namespace platform {

namespace sys = tcpsystem;

namespace {

// The newest of OpenSSL's queued errors as text; the queue is emptied.
QString openSslErrors()
{
    QString text;
    unsigned long code = 0;
    while ((code = ERR_get_error()) != 0) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        text = QString::fromLatin1(buffer);
    }
    return text;
}

// What the BIO knows of its socket: the handle, whether the peer ended the
// stream, and the system's reason of the last failed call.
struct Socket {
    qintptr handle = sys::kNone;
    bool ended = false;
    int error = 0;
};

int bioWrite(BIO* bio, const char* data, int size)
{
    auto* socket = static_cast<Socket*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    for (;;) {
        const qint64 n = sys::send(socket->handle, data, size);
        if (n >= 0)
            return int(n);
        const int code = sys::lastError();
        if (sys::isInterrupted(code))
            continue;
        if (sys::isWouldBlock(code)) {
            BIO_set_retry_write(bio);
            return -1;
        }
        socket->error = code;
        return -1;
    }
}

int bioRead(BIO* bio, char* into, int size)
{
    auto* socket = static_cast<Socket*>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    for (;;) {
        const qint64 n = sys::receive(socket->handle, into, size);
        if (n > 0)
            return int(n);
        if (n == 0) {
            socket->ended = true;
            return 0;
        }
        const int code = sys::lastError();
        if (sys::isInterrupted(code))
            continue;
        if (sys::isWouldBlock(code)) {
            BIO_set_retry_read(bio);
            return -1;
        }
        socket->error = code;
        return -1;
    }
}

long bioControl(BIO* bio, int command, long, void*)
{
    auto* socket = static_cast<Socket*>(BIO_get_data(bio));
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_EOF:
        return socket && socket->ended ? 1 : 0;
    default:
        return 0;
    }
}

int bioCreate(BIO* bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

// Made once, kept for the life of the program.
BIO_METHOD* socketMethod()
{
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "merrowindstu socket");
        if (m) {
            BIO_meth_set_write(m, bioWrite);
            BIO_meth_set_read(m, bioRead);
            BIO_meth_set_ctrl(m, bioControl);
            BIO_meth_set_create(m, bioCreate);
        }
        return m;
    }();
    return method;
}

class OpenSslChannel : public TlsChannel {
public:
    OpenSslChannel(SSL* ssl, std::unique_ptr<Socket> socket) : m_ssl(ssl), m_socket(std::move(socket)) {}
    ~OpenSslChannel() override
    {
        SSL_free(m_ssl); // frees the BIO too
    }

    Result handshake() override
    {
        ERR_clear_error();
        const int r = SSL_do_handshake(m_ssl);
        return r == 1 ? Result::Done : outcome(r, "handshake");
    }

    Result read(char* into, qint64 maxBytes, qint64* moved) override
    {
        ERR_clear_error();
        size_t n = 0;
        const int r = SSL_read_ex(m_ssl, into, size_t(qMin<qint64>(maxBytes, std::numeric_limits<int>::max())), &n);
        *moved = qint64(n);
        return r == 1 ? Result::Done : outcome(r, "read");
    }

    Result write(const char* data, qint64 size, qint64* moved) override
    {
        ERR_clear_error();
        size_t n = 0;
        const int r = SSL_write_ex(m_ssl, data, size_t(qMin<qint64>(size, std::numeric_limits<int>::max())), &n);
        *moved = qint64(n);
        return r == 1 ? Result::Done : outcome(r, "write");
    }

    Result shutdown() override
    {
        ERR_clear_error();
        const int r = SSL_shutdown(m_ssl);
        // 0: ours has gone out, the peer's has not come (it is read as the
        // stream's end later); 1: both.
        return r >= 0 ? Result::Done : outcome(r, "shutdown");
    }

    QString failure() const override { return m_failure; }
    bool certificateRefused() const override { return m_certificateRefused; }
    bool resumed() const override { return SSL_session_reused(m_ssl) == 1; }

private:
    Result outcome(int result, const char* during)
    {
        const int code = SSL_get_error(m_ssl, result);
        switch (code) {
        case SSL_ERROR_WANT_READ:
            return Result::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return Result::WantWrite;
        case SSL_ERROR_ZERO_RETURN:
            ERR_clear_error();
            return Result::Closed;
        default:
            break;
        }
        const long verified = SSL_get_verify_result(m_ssl);
        const QString errors = openSslErrors();
        if (verified != X509_V_OK) {
            m_certificateRefused = true;
            m_failure = QStringLiteral("The server's certificate is refused: ")
                + QString::fromLatin1(X509_verify_cert_error_string(verified));
        } else if (m_socket->error != 0) {
            m_failure = QStringLiteral("TLS %1: %2").arg(QLatin1String(during), sys::systemText(m_socket->error));
        } else if (m_socket->ended) {
            // An end of the stream without TLS's own end may be a cut made by
            // someone on the way: what came before it is not known to be whole.
            m_failure = QStringLiteral("The connection ended without the end of TLS (%1).").arg(QLatin1String(during));
        } else {
            m_failure = QStringLiteral("TLS %1 failed: %2")
                            .arg(QLatin1String(during), errors.isEmpty() ? QStringLiteral("unknown error") : errors);
        }
        return Result::Failed;
    }

    SSL* const m_ssl;
    const std::unique_ptr<Socket> m_socket;
    QString m_failure;
    bool m_certificateRefused = false;
};

class OpenSslSession : public TlsSession {
public:
    OpenSslSession(SSL_CTX* ctx, const QString& peerName, bool peerIsAddress)
        : m_ctx(ctx), m_peerName(peerName), m_peerIsAddress(peerIsAddress)
    {
        SSL_CTX_set_app_data(m_ctx, this);
    }
    ~OpenSslSession() override
    {
        for (SSL_SESSION* session : m_unused)
            SSL_SESSION_free(session);
        SSL_CTX_free(m_ctx);
    }

    QString peerName() const override { return m_peerName; }

    std::unique_ptr<TlsChannel> open(qintptr handle, QString* error) override
    {
        ERR_clear_error();
        auto socket = std::make_unique<Socket>();
        socket->handle = handle;
        BIO_METHOD* method = socketMethod();
        BIO* bio = method ? BIO_new(method) : nullptr;
        SSL* ssl = SSL_new(m_ctx);
        if (!bio || !ssl) {
            *error = QStringLiteral("TLS cannot start: ") + openSslErrors();
            if (bio)
                BIO_free(bio);
            if (ssl)
                SSL_free(ssl);
            return nullptr;
        }
        BIO_set_data(bio, socket.get());
        SSL_set_bio(ssl, bio, bio);
        auto channel = std::make_unique<OpenSslChannel>(ssl, std::move(socket));

        // The certificate must name what the client connected to: the host
        // name (also sent as the server's name), or the address as written.
        const QByteArray peer = m_peerName.toUtf8();
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        const bool named = m_peerIsAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, peer.constData()) == 1
                                           : X509_VERIFY_PARAM_set1_host(param, peer.constData(), 0) == 1
                && SSL_set_tlsext_host_name(ssl, peer.constData()) == 1;
        if (peer.isEmpty() || !named) {
            *error = QStringLiteral("TLS cannot check the server's name \"%1\".").arg(m_peerName);
            return nullptr;
        }
        // The newest session is offered. One of TLS 1.3 is good for one
        // resumption only (a server with a session cache, as vsftpd, takes
        // each once): it is given up here, and the connection's handshake or
        // its first read brings the next. One of TLS 1.2 stays good.
        if (!m_unused.empty()) {
            SSL_SESSION* offered = m_unused.back();
            SSL_set_session(ssl, offered);
            if (SSL_SESSION_get_protocol_version(offered) >= TLS1_3_VERSION) {
                SSL_SESSION_free(offered);
                m_unused.pop_back();
            }
        }
        SSL_set_connect_state(ssl);
        return channel;
    }

    static int onNewSession(SSL* ssl, SSL_SESSION* session)
    {
        auto* self = static_cast<OpenSslSession*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
        if (!self)
            return 0;
        // A few are kept, the newest last; the oldest goes.
        if (self->m_unused.size() >= 8) {
            SSL_SESSION_free(self->m_unused.front());
            self->m_unused.erase(self->m_unused.begin());
        }
        self->m_unused.push_back(session);
        return 1; // the reference is ours now
    }

private:
    SSL_CTX* const m_ctx;
    std::vector<SSL_SESSION*> m_unused; // sessions not offered yet, the newest last
    const QString m_peerName;
    const bool m_peerIsAddress;
};

// The authorities of caFile (PEM) into the context's store; false with
// *error when none could be had.
bool addAuthoritiesOfFile(SSL_CTX* ctx, const QString& caFile, QString* error)
{
    // Read here (not by OpenSSL from the path) so that a name in any code
    // page of the system opens.
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read the certificate authorities %1: %2").arg(caFile, file.errorString());
        return false;
    }
    const QByteArray pem = file.readAll();
    BIO* in = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    int added = 0;
    while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        if (X509_STORE_add_cert(store, cert) == 1)
            ++added;
        X509_free(cert);
    }
    BIO_free(in);
    ERR_clear_error(); // the end of the file reads as an error
    if (added == 0) {
        *error = QStringLiteral("No certificate in %1.").arg(caFile);
        return false;
    }
    return true;
}

} // namespace

} // namespace platform

extern "C" Q_DECL_EXPORT platform::TlsSession* mw_tls_prepare_session(const QString& peerName, bool peerIsAddress,
                                                                      const QString& caFile, QString* error)
{
    using namespace platform;
    ERR_clear_error();
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
        *error = QStringLiteral("TLS cannot start: ") + openSslErrors();
        return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(ctx, &OpenSslSession::onNewSession);
    bool trusted = false;
    if (!caFile.isEmpty()) {
        trusted = addAuthoritiesOfFile(ctx, caFile, error);
    } else {
        QString why;
        trusted = addSystemAuthorities(SSL_CTX_get_cert_store(ctx), &why);
        if (!trusted)
            *error = QStringLiteral("The system's certificate authorities cannot be read: ") + why;
    }
    if (!trusted) {
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return new OpenSslSession(ctx, peerName, peerIsAddress);
}
