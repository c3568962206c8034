// The game-service identity and the files that come with it.
#include "gsidentity.h"
#include "accountsrv.h"
#include "enginedata.h"
#include "files.h"
#include "hub.h"
#include "jsonfields.h"
#include "logging.h"
#include "memcardnet.h"
#include "settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Deployment values: the profile every installation without one of its own
// shares.
const char *const sharedProfileID = "100000001";
const char *const sharedNick = "kvd";

// The presence of this file is what marks the installation as provisioned: gsEnsureProvisioned
// returns at once when it exists, whatever it holds.
const char *const identityFile = "gamespy.json";
const char *const loginStateFile = "login.p2s";
const char *const slot1State = "SLUS-21355 (60A42FF5).01.p2s";
const char *const slot2State = "SLUS-21355 (60A42FF5).02.p2s";
// 1048576 bytes. It is a test of size alone, applied to save states on disk and to every download,
// the memory card included.
const uintmax_t saveStateMinimum = 1 << 20;

// Guards cachedIdentity, not the file: gsSaveIdentity writes the file before it takes the lock.
std::mutex gsLock;
std::optional<gsIdentity> cachedIdentity;

std::string sstatesDir() { return (fs::path(engineDataDir()) / "sstates").string(); }

// A missing or unreadable file sets the error code and so counts as no save state; the contents
// are not looked at.
bool looksLikeSaveState(const std::string &path) {
    std::error_code ec;
    uintmax_t size = fs::file_size(path, ec);
    return !ec && size >= saveStateMinimum;
}

// Creates the folder and its parents; error text, empty on success.
std::string makeFolder(const std::string &path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    return ec ? ec.message() : "";
}

// Call it right after the failing call, before a close or unlink can change errno.
std::string errnoText() { return std::strerror(errno); }

// A write may take fewer bytes than offered, so the rest is offered again: if 4096 of 16384 bytes
// are taken, the next round offers 12288. An interrupted call is repeated; a result of 0 counts as
// failure, which keeps the loop from spinning.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Streams one download to target + ".tmp" and renames it over target when
// at least 1 MiB arrived whole.
using Sink = std::function<bool(std::string_view)>;
// The request pushes its body through the sink into the temporary file; a failed write makes the
// sink return false to stop it. Only a run with no write error, no transfer error, status 200 and
// enough bytes reaches the rename, so an existing target stays untouched on any failure.
std::string download(const std::function<SrvTransfer(const Sink &)> &request, const std::string &target,
                     bool sync) {
    // It lies in the same folder as the target, so the rename stays on one file system and
    // replaces the target in one step.
    const std::string temp = target + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return errnoText();
    long long received = 0;
    std::string writeError;
    SrvTransfer transfer = request([&](std::string_view bytes) {
        if (!writeAll(fd, bytes)) {
            writeError = errnoText();
            return false;
        }
        received += static_cast<long long>(bytes.size());
        return true;
    });
    // The data must be on disk before the rename, or a power loss could leave the final name on an
    // incomplete file.
    if (writeError.empty() && transfer.error.empty() && sync && ::fsync(fd) != 0) writeError = errnoText();
    // Closing happens on every path, and its error counts too, since some file systems report a
    // failed write only here.
    if (::close(fd) != 0 && writeError.empty()) writeError = errnoText();
    std::string err;
    // The local write error goes first, because stopping the sink may also show up as a transfer
    // error that would hide the cause. The status is tested before the size, so a short error page
    // is reported by its status.
    if (!writeError.empty()) err = kdformat("short download (%d bytes): %v", received, writeError);
    else if (!transfer.error.empty()) err = transfer.error;
    else if (transfer.status != 200) err = kdformat("server returned %d", transfer.status);
    else if (received < static_cast<long long>(saveStateMinimum))
        err = kdformat("short download (%d bytes): %v", received, "under 1 MiB");
    if (!err.empty()) {
        ::unlink(temp.c_str());
        return err;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // The text is taken before unlink can overwrite errno.
        err = errnoText();
        ::unlink(temp.c_str());
    }
    return err;
}

bool identityFileExists() {
    std::error_code ec;
    return fs::exists(configFilePath(identityFile), ec);
}

// The slot-1 state this install already had, else no slot with the reason.
LoginState gsLegacyFallback(const std::string &reason) {
    // Success here is slot 1 with an empty error, so the caller sees the reason for the fallback
    // only in the log.
    if (looksLikeSaveState((fs::path(sstatesDir()) / slot1State).string())) {
        logf("[gs] login state: %s; falling back to the slot-%d state this install already had", reason, 1);
        return {1, ""};
    }
    return {0, reason};
}

// The answer's member as text for the log: a string as it is, anything else
// as JSON, nothing when absent.
std::string fieldText(const nlohmann::json &fields, const char *key) {
    auto it = fields.find(key);
    if (it == fields.end()) return "";
    return it->is_string() ? it->get<std::string>() : it->dump();
}

} // namespace

gsIdentity gsLoad() {
    // The lock is held through the file read, so callers arriving together load the record once
    // and share it.
    std::lock_guard lock(gsLock);
    if (cachedIdentity) return *cachedIdentity;
    gsIdentity identity;
    std::string bytes;
    if (readFileBytes(configFilePath(identityFile), bytes)) {
        bool whole = decodeObject(nlohmann::json::parse(bytes, nullptr, false), [&](const std::string &key, const nlohmann::json &value) {
            if (key == "profileid") return decodeText(value, identity.profileid);
            if (key == "nick") return decodeText(value, identity.nick);
            return true;
        });
        // One field may already be filled when decoding fails; clearing both keeps half of a
        // damaged record from being used.
        if (!whole) identity = {};
    }
    // Each field falls back by itself, and an empty one counts as absent. A file with only the
    // nick "ann", with KD_GS_PROFILEID unset, gives profile 100000001 and nick "ann".
    if (identity.profileid.empty()) identity.profileid = envValue("KD_GS_PROFILEID");
    if (identity.profileid.empty()) identity.profileid = sharedProfileID;
    if (identity.nick.empty()) identity.nick = envValue("KD_GS_NICK");
    if (identity.nick.empty()) identity.nick = sharedNick;
    cachedIdentity = identity;
    return identity;
}

std::string gsSaveIdentity(const std::string &profileid, const std::string &nick) {
    nlohmann::json record = {{"profileid", profileid}, {"nick", nick}};
    if (std::string err = makeFolder(configDir()); !err.empty()) return err;
    if (!replaceFile(configFilePath(identityFile), record.dump(), 0600))
        return "could not write " + configFilePath(identityFile);
    // The cache is dropped after the file is replaced. In the other order, a gsLoad in between
    // would cache the old record again and keep it.
    std::lock_guard lock(gsLock);
    cachedIdentity.reset();
    return "";
}

std::string gsFetchSavestate(const std::string &profileid) {
    if (std::string err = makeFolder(configDir()); !err.empty()) return err;
    return download([&](const Sink &sink) { return srvGSSavestate(profileid, sink); },
                    configFilePath(loginStateFile), true);
}

std::string gsFetchMemcard() {
    const std::string card = mcCardPath();
    if (std::string err = makeFolder(fs::path(card).parent_path().string()); !err.empty()) return err;
    std::error_code ec;
    // A card that is already there holds the player's own saves, so it is never downloaded over.
    if (fs::exists(card, ec)) return "";
    return download(srvGSMemcard, card, false);
}

// First asks for an account this machine already has, then claims a new one. In both cases the
// identity file is written last, after the save state has arrived, so a failed fetch leaves no
// file and the next call starts again.
void gsEnsureProvisioned() {
    if (identityFileExists()) return;
    SrvAnswer mine = srvGSMine();
    if (mine.ok() && !mine.text("profileid").empty()) {
        std::string profileid = mine.text("profileid"), nick = mine.text("nick");
        if (std::string err = gsFetchSavestate(profileid); !err.empty()) {
            logf("[gs] recovered account %s but its savestate did not arrive (%v) — will retry", nick, err);
            return;
        }
        gsFetchMemcard();
        if (std::string err = gsSaveIdentity(profileid, nick); !err.empty())
            logf("[gs] could not save recovered identity: %v", err);
        else
            logf("[gs] recovered this machine's existing account %s (profile %s)", nick, profileid);
        return;
    }

    SrvAnswer made = srvGSProvision(hubUsername());
    if (!made.ok()) {
        // An answer that reached us says why in its "error", or by its status.
        std::string why = !made.error.empty()          ? made.error
                          : !made.text("error").empty() ? made.text("error")
                                                        : kdformat("server returned %d", made.status);
        logf("[gs] could not claim an account (%v, code %d) — online play will use the shared one", why, made.status);
        return;
    }
    auto ok = made.fields.find("ok");
    // Only the JSON boolean true counts as consent; "true" as a string or the number 1 is a
    // refusal.
    if (ok == made.fields.end() || !ok->is_boolean() || !ok->get<bool>()) {
        logf("[gs] server declined to create an account: %v", fieldText(made.fields, "error"));
        return;
    }
    std::string profileid = made.text("profileid"), nick = made.text("nick");
    // Both are required, since gsLoad would fill an empty one from the environment or the shared
    // profile and mix two accounts.
    if (profileid.empty() || nick.empty()) {
        logf("[gs] server returned an incomplete account: %v", made.fields.dump());
        return;
    }
    if (std::string err = gsFetchSavestate(profileid); !err.empty()) {
        logf("[gs] account %s created but its savestate did not arrive (%v) — will retry", nick, err);
        return;
    }
    // A missing card does not stop the setup: the identity is saved all the same.
    if (std::string err = gsFetchMemcard(); !err.empty())
        logf("[gs] starter memory card not fetched (%v) — first online play may ask for network setup", err);
    if (std::string err = gsSaveIdentity(profileid, nick); !err.empty())
        logf("[gs] could not save identity: %v", err);
    else
        logf("[gs] this install now plays as %s (profile %s)", nick, profileid);
}

LoginState gsEnsureLoginState() {
    const std::string login = configFilePath(loginStateFile);
    if (!looksLikeSaveState(login)) {
        if (!identityFileExists()) gsEnsureProvisioned();
        // Provisioning fetches the save state itself, so the file is tested again before another
        // download. When provisioning failed, gsLoad supplies the profile whose state is fetched.
        if (!looksLikeSaveState(login)) {
            std::string profileid = gsLoad().profileid;
            if (profileid.empty()) return gsLegacyFallback("no account for this PC");
            if (std::string err = gsFetchSavestate(profileid); !err.empty())
                return gsLegacyFallback(kdformat("refetch failed: %v", err));
        }
    }
    if (std::string err = makeFolder(sstatesDir()); !err.empty())
        return gsLegacyFallback(kdformat("sstates unavailable: %v", err));
    // The copy is made on every call, so whatever slot 2 held is replaced by the sign-in state;
    // slot 1 is not touched.
    if (std::string err = copyFileAtomic(login, (fs::path(sstatesDir()) / slot2State).string()); !err.empty())
        return gsLegacyFallback(kdformat("could not restore the slot: %v", err));
    return {2, ""};
}

std::string copyFileAtomic(const std::string &source, const std::string &target) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errnoText();
    const std::string temp = target + ".tmp";
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        // Saved before close can change errno.
        std::string err = errnoText();
        ::close(in);
        return err;
    }
    std::string err;
    char buffer[1 << 16];
    // A read of 0 is the end of the file and leaves err empty; a negative one sets it. Both leave
    // the loop, and so does a failed write.
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errnoText();
        if (n <= 0) break;
        if (!writeAll(out, std::string_view(buffer, static_cast<size_t>(n)))) {
            err = errnoText();
            break;
        }
    }
    ::close(in);
    if (err.empty() && ::fsync(out) != 0) err = errnoText();
    if (::close(out) != 0 && err.empty()) err = errnoText();
    // The rename comes last and only without an error, so the target is either the old file or the
    // complete new one.
    if (err.empty() && ::rename(temp.c_str(), target.c_str()) != 0) err = errnoText();
    if (!err.empty()) ::unlink(temp.c_str());
    return err;
}
