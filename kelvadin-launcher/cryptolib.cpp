// libcrypto loaded on first use.
#include "cryptolib.h"
#include "lazylib.h"

// Looks up libcrypto's digest functions on the first call and keeps them in one static table. The
// static initialiser runs once even when several threads call together, so later calls get the
// same pointer, or the same null after a failed load.
const CryptoLibrary *cryptoLibrary() {
    static const CryptoLibrary *const loaded = []() -> const CryptoLibrary * {
        LazyLibrary library("libcrypto.so.3");
        static CryptoLibrary api;
        library.find(api.newContext, "EVP_MD_CTX_new");
        library.find(api.freeContext, "EVP_MD_CTX_free");
        library.find(api.copyContext, "EVP_MD_CTX_copy_ex");
        library.find(api.digestInit, "EVP_DigestInit_ex");
        library.find(api.digestUpdate, "EVP_DigestUpdate");
        library.find(api.digestFinal, "EVP_DigestFinal_ex");
        library.find(api.digest, "EVP_Digest");
        library.find(api.md5, "EVP_md5");
        library.find(api.sha256, "EVP_sha256");
        return library.complete() ? &api : nullptr;
    }();
    return loaded;
}
