// The authorities the system trusts, on Windows: its "ROOT" store.

#include "core/platform/tls/authorities.h"

// OpenSSL's headers first: wincrypt.h defines some of their names as macros.
#include <openssl/err.h>
#include <openssl/x509.h>

#include <windows.h>
#include <wincrypt.h>

namespace platform {

bool addSystemAuthorities(x509_store_st* store, QString* error)
{
    // The certificates of the machine's and the user's "ROOT" store, as
    // Windows' own TLS trusts them.
    HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
    if (!roots) {
        *error = QStringLiteral("the ROOT store cannot be opened (%1)").arg(GetLastError());
        return false;
    }
    int added = 0;
    PCCERT_CONTEXT cert = nullptr;
    while ((cert = CertEnumCertificatesInStore(roots, cert)) != nullptr) {
        const unsigned char* der = cert->pbCertEncoded;
        X509* x509 = d2i_X509(nullptr, &der, long(cert->cbCertEncoded));
        if (!x509)
            continue;
        if (X509_STORE_add_cert(store, x509) == 1)
            ++added;
        X509_free(x509);
    }
    CertCloseStore(roots, 0);
    ERR_clear_error(); // what d2i_X509 could not read
    if (added == 0) {
        *error = QStringLiteral("the ROOT store holds no certificate");
        return false;
    }
    return true;
}

} // namespace platform
