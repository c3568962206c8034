// libcrypto, loaded on the first digest instead of at start: only the
// device identity (SHA-256) and the downloads' checks (MD5) need it.
#pragma once

#include <openssl/evp.h>

struct CryptoLibrary {
    decltype(&EVP_MD_CTX_new) newContext;
    decltype(&EVP_MD_CTX_free) freeContext;
    decltype(&EVP_MD_CTX_copy_ex) copyContext;
    decltype(&EVP_DigestInit_ex) digestInit;
    decltype(&EVP_DigestUpdate) digestUpdate;
    decltype(&EVP_DigestFinal_ex) digestFinal;
    decltype(&EVP_Digest) digest;
    decltype(&EVP_md5) md5;
    decltype(&EVP_sha256) sha256;
};

// Loaded once; null when libcrypto cannot be loaded.
const CryptoLibrary *cryptoLibrary();
