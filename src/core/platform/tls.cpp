// The loader of the TLS module: OpenSSL comes into the program only with the
// first connection that is secured.

#include "core/platform/tls.h"

#include "core/platform/runtimemodule.h"
#include "core/platform/tcpsocket.h"

namespace platform {

namespace {

TlsPrepareSession prepareSession = nullptr;

RuntimeModule& tlsModule()
{
    static RuntimeModule module("mw_tls", {{"mw_tls_prepare_session", prepareSession}});
    return module;
}

} // namespace

std::unique_ptr<TlsSession> TlsSession::prepare(const QString& peerName, const QString& caFile, QString* error)
{
    RuntimeModule& module = tlsModule();
    QString why;
    if (!module.load(&why)) {
        *error =
            QStringLiteral("TLS cannot start: the TLS module %1 cannot be loaded (%2)").arg(module.fileName(), why);
        return nullptr;
    }
    const bool isAddress = parseIPv4(peerName).has_value() || peerName.contains(QLatin1Char(':'));
    return std::unique_ptr<TlsSession>(prepareSession(peerName, isAddress, caFile, error));
}

} // namespace platform
