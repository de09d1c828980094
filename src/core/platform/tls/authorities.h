#pragma once

#include <QString>

struct x509_store_st;

namespace platform {

// Puts the authorities the system trusts for TLS into store (OpenSSL's
// X509_STORE): the system's certificate folders and bundle elsewhere, the
// certificates of Windows' "ROOT" store there (authorities_unix.cpp,
// authorities_win.cpp). False with *error when none could be had.
bool addSystemAuthorities(x509_store_st* store, QString* error);

} // namespace platform
