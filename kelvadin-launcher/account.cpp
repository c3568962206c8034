// The device identity, the account state with "account.json", the download
// manifest, and the page's account routes.
#include "account.h"
#include "accountsrv.h"
#include "cryptolib.h"
#include "files.h"
#include "playable.h"
#include "settings.h"
#include "text.h"

#include <sys/random.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps three pieces of process-wide state: a device identity made once, an account mirrored to
// "account.json", and the set of game ids the server offers. The route handlers pass credentials
// to the account server, store what comes back, let refreshStatus fetch the server's view of the
// account, and answer the page from memory. accountLock guards the account and manifestLock the
// manifest. Neither is held while a server request runs, so refreshStatus and ensureAnonToken look
// at the token again before they store an answer. loadAccount has to run before a token from an
// earlier start can be used.
const auto statusInterval = std::chrono::seconds(60);
const auto manifestInterval = std::chrono::seconds(60);
// The body of login, register and claim: far more than an e-mail address and
// a password need.
const size_t credentialsBodyLimit = 4096;

// Two digits per byte, high half first: the bytes 0x0a 0xff give "0aff".
std::string hexText(const unsigned char *bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Device identity.

std::once_flag deviceOnce;
devFile device;

// Used only when the machine has no hardware id. A short or failed getrandom falls back to the
// clock in nanoseconds, so the seed is never empty.
std::string randomSeed() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes)) return hexText(bytes, sizeof bytes);
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return "fallback-" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// The buffer starts zeroed and its last byte is kept out of the call, so a name cut to fit still
// ends in a zero.
std::string hostName() {
    char name[256] = "";
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

// Account state.

struct accountState {
    // The page's "claimed" is just whether this is non-empty; an anonymous account has a token and
    // no e-mail.
    std::string email;
    std::string token;
    bool hasPassword = false;
    // When the server was last asked, set as the request starts; empty means the next
    // refreshStatus asks at once.
    std::optional<Clock::time_point> lastStatus;
};

// Guards account and the writing of "account.json". It is not recursive: acctToken, saveAccount
// and refreshStatus take it themselves and must not be called with it held.
std::mutex accountLock;
accountState account;

// Called with accountLock held. A failed write leaves the state in memory.
bool writeAccountFile() {
    // The token is a bearer credential, hence the owner-only mode 0600.
    nlohmann::json file = {{"email", account.email}, {"token", account.token}, {"hasPassword", account.hasPassword}};
    return replaceFile(configFilePath("account.json"), file.dump(), 0600);
}

void writeAccountStatus(Response &res) {
    nlohmann::json status;
    {
        // The fields are copied under one lock, so the page never sees one account's e-mail beside
        // another's password flag; the response is written after the lock is gone.
        std::lock_guard lock(accountLock);
        status = {{"signedIn", !account.token.empty()},
                  {"claimed", !account.email.empty()},
                  {"hasPassword", account.hasPassword},
                  {"email", account.email}};
    }
    writeJSON(res, status);
}

// The form kept in memory and on disk. The server is sent the text as typed, and its own spelling
// replaces this one when a status answer carries an e-mail.
std::string normalEmail(const std::string &email) { return lowerASCII(trimSpace(email)); }

// The server's refusal: its status with its "error" text, or the fallback.
void writeRefusal(Response &res, const SrvAnswer &answer, const char *fallback) {
    std::string message = answer.text("error");
    writeError(res, static_cast<int>(answer.status), message.empty() ? fallback : message);
}

void writeUnreachable(Response &res) { writeError(res, 502, "account server unreachable"); }

// Manifest state.

std::mutex manifestLock;
std::set<std::string> manifestGames;
// Set only by a 200 answer, unlike manifestAsked; while it is empty onR2 has no opinion.
std::optional<Clock::time_point> manifestFetched;
// When the last request ended, answered or failed: a failing server is
// asked at most once a minute too.
std::optional<Clock::time_point> manifestAsked;
bool manifestRefreshing = false;
uint64_t manifestChanges = 0;

// Called with manifestLock held.
bool manifestDue() { return !manifestAsked || Clock::now() - *manifestAsked >= manifestInterval; }

void fetchManifest() {
    // The request runs before the lock is taken, so onR2 keeps answering from the old set
    // meanwhile. Callers must have released manifestLock.
    SrvAnswer answer = srvManifest();
    std::lock_guard lock(manifestLock);
    manifestAsked = Clock::now();
    // A failed request has moved manifestAsked but keeps the previous games and the version.
    if (!answer.ok()) return;
    std::set<std::string> games;
    auto list = answer.fields.find("games");
    if (list != answer.fields.end() && list->is_array())
        for (const auto &id : *list)
            if (id.is_string()) games.insert(id.get<std::string>());
    manifestGames = std::move(games);
    manifestFetched = manifestAsked;
    // Counts every manifest received, even one equal to the last, so a changed version does not
    // prove changed games.
    ++manifestChanges;
}

} // namespace

bool decodeCredentials(std::string_view text, std::string &email, std::string &password) {
    // A body cut at the limit no longer parses; the parser then returns a discarded value instead
    // of throwing, and the object check refuses it. The ordered type keeps the body's order, so of
    // "Email" and "email" the later one wins; a sorted map would visit the capital first every
    // time.
    auto body = nlohmann::ordered_json::parse(text.substr(0, credentialsBodyLimit), nullptr, false);
    if (!body.is_object()) return false;
    for (const auto &[key, value] : body.items()) {
        std::string name = lowerASCII(key);
        std::string *field = name == "email" ? &email : name == "password" ? &password : nullptr;
        // Unknown names and nulls are passed over, and a null leaves the field as it was. Any
        // other non-string value under a known name refuses the whole body.
        if (!field || value.is_null()) continue;
        if (!value.is_string()) return false;
        *field = value.get<std::string>();
    }
    return !email.empty() && !password.empty();
}

bool readDeviceFile(devFile &stored) {
    std::string bytes;
    if (!readFileBytes(configFilePath("device.json"), bytes)) return false;
    nlohmann::json file = nlohmann::json::parse(bytes, nullptr, false);
    if (!file.is_object() || !file.contains("ID") || !file["ID"].is_string()) return false;
    // The ID is stored before it is checked, so a false return can still have changed the caller's
    // struct.
    stored.ID = file["ID"].get<std::string>();
    stored.Name = file.contains("Name") && file["Name"].is_string() ? file["Name"].get<std::string>() : "";
    return !stored.ID.empty();
}

void initDevice() {
    // call_once blocks concurrent first callers until the identity is complete, which is why
    // deviceIdentity can hand out a reference without a lock.
    std::call_once(deviceOnce, [] {
        if (readDeviceFile(device)) return;
        std::string seed = hardwareUUID();
        if (seed.empty()) seed = randomSeed();
        device.ID = deviceIDFromSeed(seed);
        device.Name = deviceNameFromHost(hostName());
        // Without an identity nothing is stored: the next start makes one.
        if (device.ID.empty()) return;
        std::error_code ec;
        std::filesystem::create_directories(configDir(), ec);
        nlohmann::json file = {{"ID", device.ID}, {"Name", device.Name}};
        // The result is not needed for this run: the identity is already in memory. If the write
        // fails, a hardware id gives the same ID at the next start, while a random seed gives a
        // new one.
        replaceFile(configFilePath("device.json"), file.dump(), 0600);
    });
}

const devFile &deviceIdentity() {
    initDevice();
    return device;
}

std::string hardwareUUID() {
    std::string id;
    if (!readFileBytes("/etc/machine-id", id)) return "";
    return trimSpace(id);
}

std::string ioregPlatformUUID(std::string_view output) {
    size_t start = 0;
    // Running while start equals the size lets a last line without a newline be read; after it
    // start is one past the size and the loop ends.
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        size_t assign = line.find("= \"");
        if (line.find("IOPlatformUUID") != std::string_view::npos && assign != std::string_view::npos) {
            // For a line holding "IOPlatformUUID" = "AB-12" the value starts after the equals
            // sign, and trimming quotes and spaces from both ends leaves AB-12. A value of nothing
            // but quotes and spaces gives an empty result.
            std::string_view value = line.substr(assign + 1);
            size_t first = value.find_first_not_of("\" ");
            if (first == std::string_view::npos) return "";
            return std::string(value.substr(first, value.find_last_not_of("\" ") - first + 1));
        }
        start = end + 1;
    }
    return "";
}

std::string deviceIDFromSeed(std::string_view seed) {
    // The prefix and the digest length are part of every stored identity: changing either gives
    // the same machine a different ID once "device.json" is gone.
    std::string input = "vexhalmquidr:";
    input += seed;
    const CryptoLibrary *crypto = cryptoLibrary();
    unsigned char digest[EVP_MAX_MD_SIZE];
    if (!crypto || !crypto->digest(input.data(), input.size(), digest, nullptr, crypto->sha256(), nullptr)) return "";
    // The first 12 bytes of the SHA-256 digest make the 24 digits.
    return hexText(digest, 12);
}

std::string deviceNameFromHost(std::string_view host) {
    // "den.local" becomes "den"; a host of just ".local" becomes empty and takes the default name.
    if (host.ends_with(".local")) host.remove_suffix(6);
    return host.empty() ? "Unnamed PC" : std::string(host);
}

void loadAccount() {
    std::string bytes;
    if (!readFileBytes(configFilePath("account.json"), bytes)) return;
    nlohmann::json file = nlohmann::json::parse(bytes, nullptr, false);
    if (!file.is_object()) return;
    auto textOf = [&file](const char *key) {
        auto it = file.find(key);
        return it != file.end() && it->is_string() ? it->get<std::string>() : "";
    };
    // Files written before it was kept have no "hasPassword": false until
    // the server says.
    auto hasPassword = file.find("hasPassword");
    std::lock_guard lock(accountLock);
    account.email = textOf("email");
    account.token = textOf("token");
    // The flag counts only beside a token, so a signed-out file cannot claim a password.
    account.hasPassword = !account.token.empty() && hasPassword != file.end() && hasPassword->is_boolean() &&
                          hasPassword->get<bool>();
}

std::string acctToken() {
    std::lock_guard lock(accountLock);
    return account.token;
}

bool saveAccount(const std::string &email, const std::string &token) {
    std::lock_guard lock(accountLock);
    account.email = email;
    account.token = token;
    // Whether a new token's account has a password is the server's to say;
    // without a token there is no password.
    account.hasPassword = false;
    account.lastStatus.reset();
    return writeAccountFile();
}

void refreshStatus(bool force) {
    std::string token;
    {
        std::lock_guard lock(accountLock);
        if (account.token.empty()) return;
        if (!force && account.lastStatus && Clock::now() - *account.lastStatus < statusInterval) return;
        // Set before the request, so callers arriving while it runs do not ask too, and a failed
        // request also uses up the minute.
        account.lastStatus = Clock::now();
        token = account.token;
    }
    SrvAnswer answer = srvMe(token);
    std::lock_guard lock(accountLock);
    // A sign-in while the request ran makes this answer stale.
    if (account.token != token || !answer.reached()) return;
    // The token is no longer accepted. Memory and file are cleared together, or the next start
    // would load the same token again.
    if (answer.status == 401) {
        account.email.clear();
        account.token.clear();
        account.hasPassword = false;
        std::error_code ec;
        std::filesystem::remove(configFilePath("account.json"), ec);
        return;
    }
    // Any other status, a 500 for example, says nothing about the account, so the stored state
    // stays.
    if (answer.status != 200) return;
    auto hasPassword = answer.fields.find("hasPassword");
    account.hasPassword = hasPassword != answer.fields.end() && hasPassword->is_boolean() && hasPassword->get<bool>();
    std::string email = answer.text("email");
    // An answer without an e-mail does not wipe the one already known.
    if (!email.empty()) account.email = email;
    writeAccountFile();
}

void ensureAnonToken() {
    if (!acctToken().empty()) return;
    SrvAnswer answer = srvAnon();
    std::string token = answer.text("token");
    if (!answer.ok() || token.empty()) return;
    {
        std::lock_guard lock(accountLock);
        // A sign-in may have finished while the anonymous request ran; its token wins and the
        // anonymous one is dropped.
        if (!account.token.empty()) return;
        account.email.clear();
        account.token = token;
        account.lastStatus.reset();
        writeAccountFile();
    }
    // Outside the block above because refreshStatus takes accountLock itself.
    refreshStatus(true);
}

void refreshManifest(bool force) {
    {
        std::lock_guard lock(manifestLock);
        if (!force && !manifestDue()) return;
    }
    fetchManifest();
}

void refreshManifestInBackground() {
    {
        std::lock_guard lock(manifestLock);
        // manifestAsked moves only when a request ends, so the flag is what stops a second thread
        // during a slow one. Check and set share one lock, so two page requests cannot both pass.
        if (manifestRefreshing || !manifestDue()) return;
        manifestRefreshing = true;
    }
    std::thread([] {
        fetchManifest();
        std::lock_guard lock(manifestLock);
        manifestRefreshing = false;
    }).detach();
}

uint64_t manifestVersion() {
    std::lock_guard lock(manifestLock);
    return manifestChanges;
}

std::optional<bool> onR2(const std::string &id) {
    std::lock_guard lock(manifestLock);
    // An empty manifest counts as unknown; otherwise a server answering with no games would turn
    // the catalogue into "coming soon".
    if (!manifestFetched || manifestGames.empty()) return std::nullopt;
    return manifestGames.count(id) != 0;
}

bool comingSoon(const std::string &id, const std::string &state) {
    if (id == demoFileName || state == "ready" || state == "downloading" || state == "queued") return false;
    std::optional<bool> offered = onR2(id);
    // An unknown manifest gives false, so games are held back only on positive knowledge.
    return offered && !*offered;
}

void denyComing(Response &res) {
    res.status = 403;
    res.set_content(R"({"error":"coming","message":"This game is coming soon"})", "application/json");
}

r2Download r2DownloadURL(const std::string &id) {
    SrvAnswer answer = srvDownload(acctToken(), id);
    r2Download download;
    // Tells a server that could not be reached from one that refused; the url is empty in both
    // cases.
    download.outOfReach = !answer.reached();
    if (!answer.ok()) return download;
    download.url = answer.text("url");
    auto size = answer.fields.find("size");
    // Negative sizes, and sizes no file could have, count as none.
    if (size != answer.fields.end() && size->is_number_unsigned()) {
        // A whole number without a sign parses as unsigned; a negative one matches neither branch
        // and leaves the size 0.
        uint64_t bytes = size->get<uint64_t>();
        if (bytes <= static_cast<uint64_t>(INT64_MAX)) download.size = static_cast<int64_t>(bytes);
    } else if (size != answer.fields.end() && size->is_number_float()) {
        double bytes = size->get<double>();
        // A size written as 1.5e9 arrives as a double and becomes 1500000000. The upper bound
        // stays below the largest int64_t, about 9.223e18, since converting a larger double is
        // undefined.
        if (bytes > 0 && bytes < 9.2e18) download.size = static_cast<int64_t>(bytes);
    }
    download.compressed = lowerASCII(answer.text("key")).ends_with(".chd");
    return download;
}

void apiAccountStatus(const Request &req, Response &res) {
    refreshStatus(queryValue(req, "force") == "1");
    writeAccountStatus(res);
}

void apiAccountLogin(const Request &req, Response &res) {
    std::string email, password;
    if (!decodeCredentials(req.body, email, password)) {
        writeError(res, 400, "email and password required");
        return;
    }
    // Both routes share this handler; only the request sent differs.
    bool registering = std::string_view(req.path).ends_with("/register");
    SrvAnswer answer = srvSignIn(registering, email, password);
    if (!answer.reached()) return writeUnreachable(res);
    if (answer.status != 200) return writeRefusal(res, answer, "sign in failed");
    saveAccount(normalEmail(email), answer.text("token"));
    // saveAccount has just cleared the password flag; this fills it from the server before the
    // page gets its answer.
    refreshStatus(true);
    writeAccountStatus(res);
}

void apiAccountClaim(const Request &req, Response &res) {
    // A claim attaches credentials to an existing token, so an account without one first gets an
    // anonymous token.
    ensureAnonToken();
    std::string token = acctToken();
    if (token.empty()) return writeUnreachable(res);
    std::string email, password;
    if (!decodeCredentials(req.body, email, password)) {
        writeError(res, 400, "email and password required");
        return;
    }
    SrvAnswer answer = srvClaim(token, email, password);
    if (!answer.reached()) return writeUnreachable(res);
    if (answer.status != 200) return writeRefusal(res, answer, "could not save account");
    {
        std::lock_guard lock(accountLock);
        // Stored before the status request, so the account shows as claimed even when that request
        // fails.
        account.email = normalEmail(email);
        writeAccountFile();
    }
    refreshStatus(true);
    writeAccountStatus(res);
}

void apiAccountLogout(const Request &, Response &res) {
    // Signed out in memory either way; the page must know when the file
    // still holds the token, for the next start would sign in again.
    if (!saveAccount("", "")) {
        writeError(res, 500, "could not save the sign-out");
        return;
    }
    writeJSON(res, nlohmann::json{{"ok", true}});
}
