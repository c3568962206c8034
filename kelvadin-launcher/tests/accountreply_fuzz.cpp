// Fuzzes the account server's replies as the launcher reads them: the
// input's first byte picks the status, the rest is every reply's body, for
// the status, the anonymous token, the manifest, a download address and the
// sign-in and claim routes.
#include "account.h"
#include "fuzz_configfile.h"
#include "fuzz_server.h"

#include <cstdlib>
#include <iterator>
#include <string>

namespace {

const long statuses[] = {200, 401, 403, 500};

void callRoute(Handler handler, const char *path, const std::string &body)
{
    Request req;
    req.method = "POST";
    req.path = path;
    req.body = body;
    Response res;
    handler(req, res);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    loadSettings();
    useFuzzConfigFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FuzzAnswer answer{"", statuses[data[0] % std::size(statuses)], std::string((const char *)data + 1, size - 1)};
    fuzzServer = [&answer](const HttpRequest &) { return answer; };

    saveAccount("ana@example.com", "t0ken");
    refreshStatus(true);
    saveAccount("", "");
    ensureAnonToken();
    refreshManifest(true);
    onR2("Made Up (USA).iso");
    r2Download download = r2DownloadURL("Made Up (USA).iso");
    if (download.size < 0)
        abort();
    const std::string credentials = R"({"email":"ana@example.com","password":"pw"})";
    callRoute(apiAccountLogin, "/api/account/login", credentials);
    callRoute(apiAccountClaim, "/api/account/claim", credentials);
    return 0;
}
