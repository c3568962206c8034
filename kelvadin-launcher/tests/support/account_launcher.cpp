#include "support/account_launcher.h"
#include "support/net.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

AccountLauncherTest::~AccountLauncherTest() {
    launcher.reset();
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
}

void AccountLauncherTest::start(std::map<std::string, std::string> env, const std::string &program) {
    env.try_emplace("KD_ACCOUNTS", fake.baseURL());
    env["KD_GAMES_DIR"] = config + "/games";
    // A free port can be taken by a test running beside this one before the
    // launcher binds it: then it says so and another port is tried.
    for (int attempt = 0; attempt < 3; ++attempt) {
        stop();
        port = testnet::freePort();
        env["KD_PORT"] = std::to_string(port);
        launcher = std::make_unique<LauncherProcess>(env, program);
        if (launcher->waitServing(port)) return;
        if (launcher->standardError().find("could not bind any port") == std::string::npos) break;
    }
    FAIL() << launcher->standardError();
}

void AccountLauncherTest::stop() { launcher.reset(); }

namespace {

// The launch road answers only once the game is started, which takes a
// loaded machine well past the client's usual 5 s.
httplib::Client clientOf(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(30));
    return client;
}

} // namespace

httplib::Result AccountLauncherTest::get(const std::string &path) {
    return clientOf(port).Get(path.c_str());
}

httplib::Result AccountLauncherTest::post(const std::string &path, const std::string &body) {
    return clientOf(port).Post(path.c_str(), body, "application/json");
}

nlohmann::json AccountLauncherTest::getJSON(const std::string &path) {
    httplib::Result res = get(path);
    if (!res || res->status != 200) return nlohmann::json::object();
    nlohmann::json answer = nlohmann::json::parse(res->body, nullptr, false);
    return answer.is_discarded() ? nlohmann::json::object() : answer;
}

void AccountLauncherTest::TearDown() {
    if (HasFailure() && launcher && !launcher->running())
        ADD_FAILURE() << "the launcher ended (status " << launcher->exitStatus() << "); its standard error:\n"
                      << launcher->standardError();
}

std::string AccountLauncherTest::appLog() const { return readFile(config + "/app.log"); }

int fileMode(const std::string &path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}
