// Support messages: the page's message relayed to the friends hub.
#include "support.h"
#include "hub.h"

void apiSupport(const Request &req, Response &res) {
    const size_t messageLimit = 64 * 1024;
    nlohmann::json message = nlohmann::json::parse(req.body.substr(0, messageLimit), nullptr, false);
    if (!message.is_object()) {
        writeError(res, 400, "could not read that");
        return;
    }
    hubProxy(res, "/support", message);
}
