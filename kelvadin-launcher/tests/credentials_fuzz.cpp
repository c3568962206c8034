// Fuzzes the sign-in and claim routes' body: the email and password read
// from it.
#include "account.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string email, password;
    decodeCredentials(std::string_view((const char *)data, size), email, password);
    return 0;
}
