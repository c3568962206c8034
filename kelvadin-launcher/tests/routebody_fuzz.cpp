// Fuzzes the bodies of the routes that read one, as their handlers decode
// them: the first byte picks the route, the rest is its body. The hub and the
// account server are fuzz_server's: the hub unreachable, so that no
// heartbeat starts, the account server answering every request with a
// token.
#include "account.h"
#include "fuzz_configfile.h"
#include "fuzz_server.h"
#include "hub.h"
#include "support.h"

#include <iterator>

namespace {

struct BodyRoute {
    const char *path;
    Handler handler;
};
const BodyRoute bodyRoutes[] = {
    {"/api/support", apiSupport},
    {"/api/session/signal", apiSessionSignal},
    {"/api/account/login", apiAccountLogin},
    {"/api/account/register", apiAccountLogin},
    {"/api/account/claim", apiAccountClaim},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    loadSettings();
    useFuzzConfigFolder();
    const char registered[] = R"({"username":"ana","secret":"s3cret","friend_code":"AB12"})";
    writeFuzzConfigFile("hub.json", (const uint8_t *)registered, sizeof registered - 1);
    loadHubCreds();
    fuzzServer = [](const HttpRequest &request) {
        if (request.url.starts_with(settings.hubBase))
            return FuzzAnswer{"no hub in a fuzz run"};
        return FuzzAnswer{"", 200, R"({"token":"t0ken","email":"ana@example.com"})"};
    };
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const BodyRoute &route = bodyRoutes[data[0] % std::size(bodyRoutes)];
    Request req;
    req.method = "POST";
    req.path = route.path;
    req.body.assign((const char *)data + 1, size - 1);
    req.params.emplace("session_id", "s1");
    req.params.emplace("kind", "offer");
    Response res;
    route.handler(req, res);
    return 0;
}
