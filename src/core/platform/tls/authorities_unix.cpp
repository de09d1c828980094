// The authorities the system trusts, on Unix: OpenSSL's own places of them.

#include "core/platform/tls/authorities.h"

#include <openssl/err.h>
#include <openssl/x509.h>

namespace platform {

bool addSystemAuthorities(x509_store_st* store, QString* error)
{
    // OpenSSL's own folder and bundle of the system (Debian's
    // ca-certificates: /etc/ssl/certs), or those SSL_CERT_DIR and
    // SSL_CERT_FILE name.
    if (X509_STORE_set_default_paths(store) == 1)
        return true;
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    *error = QString::fromLatin1(text);
    return false;
}

} // namespace platform
