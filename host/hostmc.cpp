// Memory cards as host folders. A request is kept as issued and carried out
// when it is collected, as the card works on the caller's buffer until then.
#include "host/hostmc.h"

#include "host/hostfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Carries out memory-card requests on folders of the host. An issuing call builds an McRequest and
// puts it in pending; HostMcSync runs it through CarryOut, which sends requests on an open
// descriptor to OnFile and the others to OnCard, then empties pending for the next one. An open
// must therefore be collected before its descriptor is known. The table of open files, the current
// directories and the failure and format flags outlive a request and decide how later ones end.
// Names given by the caller pass InsideCard before they become host paths.
typedef struct McRequest {
    int function;
    int port, slot; // requests on a card
    std::string name;
    int mode;
    int fd;
    void *buffer; // read and write
    int size;
    int offset, origin;
    int *info[3];      // card information: type, free kilobytes, formatted
    McDirEntry *table; // directory listing, size entries
} McRequest;

// The index in files is the descriptor the caller holds. Port and slot are kept because a request
// on a descriptor does not name its card, and so that Format can find the files to close.
typedef struct McFile {
    int in_use;
    int host_fd;
    int port, slot;
    // The MC_ bits after Open has adjusted them; OnFile checks reads and writes against these.
    int mode;
} McFile;

static McRequest pending; // MC_FUNC_NONE when nothing waits
static McFile files[HOST_MC_MAX_OPEN];
static std::string root;
// Holds the text HostMcCardFolder returns, so that its pointer outlives the call.
static std::string card_folder;
// 0 lets requests through; any other value becomes their result.
static int failures[HOST_MC_PORTS][HOST_MC_SLOTS];
static int unformatted[HOST_MC_PORTS][HOST_MC_SLOTS];
static std::string current_dirs[HOST_MC_PORTS][HOST_MC_SLOTS]; // inside the card, "" at its root

// Must hold before port and slot index the per-card tables. The issuing calls do not check it;
// OnCard does when the request is collected.
static int ValidCard(int port, int slot)
{
    return port >= 0 && port < HOST_MC_PORTS && slot >= 0 && slot < HOST_MC_SLOTS;
}

static void ForgetCurrentDirs(void)
{
    for (auto &card : current_dirs)
        for (std::string &folder : card)
            folder.clear();
}

void HostMcSetRoot(const char *folder)
{
    root = folder ? folder : "";
    // The remembered directories name folders under the old root and may not exist under the new
    // one.
    ForgetCurrentDirs();
}

// The pointer is into a shared string, so it holds only until the next call, for whichever card.
// Port 1, slot 2 gives a path ending in "/port1-slot2".
const char *HostMcCardFolder(int port, int slot)
{
    std::string base = root.empty() ? std::string(HostFileHostRoot()) + "/memcards" : root;
    card_folder = base + "/port" + std::to_string(port) + "-slot" + std::to_string(slot);
    return card_folder.c_str();
}

void HostMcFail(int port, int slot, int result)
{
    if (ValidCard(port, slot))
        failures[port][slot] = result;
}

// Sets the flag but leaves the host folder's contents in place; Format is what removes them.
void HostMcSetUnformatted(int port, int slot)
{
    if (ValidCard(port, slot)) {
        unformatted[port][slot] = 1;
        current_dirs[port][slot].clear();
    }
}

static int Issue(const McRequest &request)
{
    // The waiting request stays untouched, so the caller can collect it and issue this one again.
    if (pending.function != MC_FUNC_NONE)
        return MC_ERROR_BUSY;
    pending = request;
    return 0;
}

// The name is copied, so the caller's string may go once the call returns. A null name becomes "",
// and fields not set here are zero or null.
static McRequest CardRequest(int function, int port, int slot, const char *name)
{
    McRequest request{};
    request.function = function;
    request.port = port;
    request.slot = slot;
    request.name = name ? name : "";
    return request;
}

// Port and slot stay 0 here and mean nothing; OnFile takes the card from the open file. The buffer
// is kept as a pointer, not copied.
static McRequest FileRequest(int function, int fd, void *buffer, int size)
{
    McRequest request{};
    request.function = function;
    request.fd = fd;
    request.buffer = buffer;
    request.size = size;
    return request;
}

int HostMcOpen(int port, int slot, const char *name, int mode)
{
    McRequest request = CardRequest(MC_FUNC_OPEN, port, slot, name);
    request.mode = mode;
    return Issue(request);
}

int HostMcClose(int fd) { return Issue(FileRequest(MC_FUNC_CLOSE, fd, nullptr, 0)); }

int HostMcSeek(int fd, int offset, int origin)
{
    McRequest request = FileRequest(MC_FUNC_SEEK, fd, nullptr, 0);
    request.offset = offset;
    request.origin = origin;
    return Issue(request);
}

int HostMcRead(int fd, void *buffer, int size) { return Issue(FileRequest(MC_FUNC_READ, fd, buffer, size)); }

int HostMcWrite(int fd, const void *buffer, int size)
{
    // Reads and writes share one buffer field, so const is cast away; OnFile only reads from it
    // for a write.
    return Issue(FileRequest(MC_FUNC_WRITE, fd, (void *)buffer, size));
}

int HostMcDelete(int port, int slot, const char *name) { return Issue(CardRequest(MC_FUNC_DELETE, port, slot, name)); }

int HostMcGetInfo(int port, int slot, int *type, int *free_kb, int *formatted)
{
    McRequest request = CardRequest(MC_FUNC_GET_INFO, port, slot, nullptr);
    request.info[0] = type;
    request.info[1] = free_kb;
    request.info[2] = formatted;
    return Issue(request);
}

int HostMcFormat(int port, int slot) { return Issue(CardRequest(MC_FUNC_FORMAT, port, slot, nullptr)); }

int HostMcChangeDir(int port, int slot, const char *folder)
{
    return Issue(CardRequest(MC_FUNC_CHANGE_DIR, port, slot, folder));
}

int HostMcGetDir(int port, int slot, const char *pattern, int max, McDirEntry *table)
{
    McRequest request = CardRequest(MC_FUNC_GET_DIR, port, slot, pattern);
    // For a listing, size counts table entries, not bytes.
    request.size = max;
    request.table = table;
    return Issue(request);
}

int HostMcMakeDir(int port, int slot, const char *name)
{
    return Issue(CardRequest(MC_FUNC_MAKE_DIR, port, slot, name));
}

// A card path, from the card's root or else from the card's current
// directory: folders separated by slashes; no empty, "." or ".." parts, so
// nothing outside the card's folder is named. "" is the card's root.
static int InsideCard(int port, int slot, const std::string &name, std::string *inside)
{
    const std::string &current = current_dirs[port][slot];
    // With current directory "SAVE", "/A" gives "A", "A" gives "SAVE/A", "" gives "SAVE" and "/"
    // gives the root.
    if (name[0] == '/')
        *inside = name.substr(1);
    else
        *inside = current.empty() || name.empty() ? current + name : current + "/" + name;
    if (inside->empty())
        return 1;
    // Running while start equals the size catches a trailing slash: "A/" has size 2, and the
    // second pass starts at 2, finds an empty part and refuses the name. After a last part that is
    // not empty, start is size + 1 and the loop ends.
    for (size_t start = 0; start <= inside->size();) {
        size_t end = inside->find('/', start);
        if (end == std::string::npos)
            end = inside->size();
        std::string part = inside->substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return 0;
        start = end + 1;
    }
    return 1;
}

// Makes the card's folder first, so a card never used before reads as empty rather than missing.
// An error here is ignored; the caller's own file operation then reports its failure.
static std::string HostFolder(int port, int slot, const std::string &inside)
{
    std::error_code ignored;
    std::filesystem::create_directories(HostMcCardFolder(port, slot), ignored);
    return inside.empty() ? std::string(HostMcCardFolder(port, slot))
                          : std::string(HostMcCardFolder(port, slot)) + "/" + inside;
}

// A file or folder of the card, never its root.
static int HostPath(int port, int slot, const std::string &name, std::string *path)
{
    std::string inside;
    if (!InsideCard(port, slot, name, &inside) || inside.empty())
        return 0;
    *path = HostFolder(port, slot, inside);
    return 1;
}

// Call it right after the failed system call, before anything else can change errno.
static int ErrorFromErrno(void)
{
    return errno == ENOENT || errno == ENOTDIR ? MC_ERROR_NOT_FOUND : MC_ERROR_DENIED;
}

static int ErrorFromError(const std::error_code &error)
{
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory
               ? MC_ERROR_NOT_FOUND
               : MC_ERROR_DENIED;
}

static int Open(const McRequest &request)
{
    std::string path;
    if (!HostPath(request.port, request.slot, request.name, &path))
        return MC_ERROR_DENIED;
    // Takes the lowest free descriptor. The table is checked before the host file is opened, so a
    // full table neither creates a file nor leaves one to close.
    int fd = 0;
    while (fd < HOST_MC_MAX_OPEN && files[fd].in_use)
        fd++;
    if (fd == HOST_MC_MAX_OPEN)
        return MC_ERROR_TOO_MANY_OPEN;
    static const int access[] = {0, O_RDONLY, O_WRONLY, O_RDWR};
    // MC_CREATE alone (0x0200) becomes 0x0202, whose access bits are 2, so the file opens with
    // O_WRONLY and O_CREAT.
    int mode = request.mode;
    if (!(mode & MC_RDWR) && (mode & MC_CREATE))
        mode |= MC_WRITE; // a new file is made to be written
    int access_bits = mode & MC_RDWR;
    if (!access_bits)
        return MC_ERROR_DENIED;
    int host_fd = open(path.c_str(), access[access_bits] | (mode & MC_CREATE ? O_CREAT : 0), 0644);
    if (host_fd < 0)
        return ErrorFromErrno();
    struct stat status;
    // The host opens a folder for reading without complaint, so the kind of file has to be checked
    // afterwards.
    if (fstat(host_fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(host_fd);
        return MC_ERROR_DENIED;
    }
    // Stores the adjusted mode, not the caller's, so a file opened with MC_CREATE alone passes the
    // check in OnFile for writes.
    files[fd] = {1, host_fd, request.port, request.slot, mode};
    return fd;
}

// Null for a descriptor out of range or not open, which makes this the bounds check for files.
static McFile *File(int fd)
{
    return fd >= 0 && fd < HOST_MC_MAX_OPEN && files[fd].in_use ? &files[fd] : nullptr;
}

static int Delete(const McRequest &request)
{
    std::string path;
    if (!HostPath(request.port, request.slot, request.name, &path))
        return MC_ERROR_DENIED;
    // Linux answers EISDIR when unlink is given a folder, and rmdir is tried only then. It removes
    // empty folders only; a full one leaves its own errno and ends as MC_ERROR_DENIED.
    if (unlink(path.c_str()) == 0 || (errno == EISDIR && rmdir(path.c_str()) == 0))
        return 0;
    return ErrorFromErrno();
}

static int OnFile(const McRequest &request)
{
    McFile *file = File(request.fd);
    if (!file)
        return MC_ERROR_DENIED;
    if (int failure = failures[file->port][file->slot])
        return failure;
    int done = -1;
    switch (request.function) {
    case MC_FUNC_CLOSE:
        close(file->host_fd);
        file->in_use = 0;
        return 0;
    case MC_FUNC_SEEK: {
        static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        // The origin indexes whence, so it is checked first.
        if (request.origin < MC_FROM_START || request.origin > MC_FROM_END)
            return MC_ERROR_DENIED;
        // The result is the new position from the start of the file.
        done = (int)lseek(file->host_fd, request.offset, whence[request.origin]);
        break;
    }
    case MC_FUNC_READ:
        // A negative size would turn into a huge unsigned count in the host call.
        if (!(file->mode & MC_READ) || request.size < 0)
            return MC_ERROR_DENIED;
        done = (int)read(file->host_fd, request.buffer, request.size);
        break;
    case MC_FUNC_WRITE:
        if (!(file->mode & MC_WRITE) || request.size < 0)
            return MC_ERROR_DENIED;
        done = (int)write(file->host_fd, request.buffer, request.size);
        break;
    }
    // A short count is passed on as it is; a read at the end of the file gives 0.
    return done < 0 ? MC_ERROR_DENIED : done;
}

// Each file is rounded up to whole kilobytes and each folder counts as one: files of 1 and 1025
// bytes in one folder take 1 + 2 + 1 = 4.
static int CardKilobytesUsed(int port, int slot)
{
    std::error_code error;
    int used = 0;
    for (auto it = std::filesystem::recursive_directory_iterator(HostFolder(port, slot, ""), error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        used += it->is_regular_file(error) ? (int)((it->file_size(error) + 1023) / 1024) : 1;
    return used;
}

static int GetInfo(const McRequest &request)
{
    int answers[3] = {MC_TYPE_CARD, 0, !unformatted[request.port][request.slot]};
    // An unformatted card reports no room without its folder being walked. The host folder can
    // hold more than a card does, so the result stops at 0.
    answers[1] = answers[2] ? std::max(0, HOST_MC_CARD_KB - CardKilobytesUsed(request.port, request.slot)) : 0;
    for (int i = 0; i < 3; i++)
        if (request.info[i])
            *request.info[i] = answers[i];
    return 0;
}

static int Format(const McRequest &request)
{
    // Open descriptors of this card end here, as their files are about to be removed; those of
    // other cards stay open.
    for (McFile &file : files)
        if (file.in_use && file.port == request.port && file.slot == request.slot) {
            close(file.host_fd);
            file.in_use = 0;
        }
    std::error_code error;
    std::filesystem::remove_all(HostMcCardFolder(request.port, request.slot), error);
    std::filesystem::create_directories(HostMcCardFolder(request.port, request.slot), error);
    if (error)
        return MC_ERROR_CARD;
    // Reached only once the new folder exists, so a failed format leaves the card's flag and
    // current directory as they were.
    unformatted[request.port][request.slot] = 0;
    current_dirs[request.port][request.slot].clear();
    return 0;
}

static int ChangeDir(const McRequest &request)
{
    std::string inside;
    if (!InsideCard(request.port, request.slot, request.name, &inside))
        return MC_ERROR_DENIED;
    std::error_code error;
    if (!std::filesystem::is_directory(HostFolder(request.port, request.slot, inside), error))
        return MC_ERROR_NOT_FOUND;
    // Stored relative to the card's root and already checked, so InsideCard can put it in front of
    // later names.
    current_dirs[request.port][request.slot] = inside;
    return 0;
}

static int GetDir(const McRequest &request)
{
    if (request.size < 0 || (request.size > 0 && !request.table))
        return MC_ERROR_DENIED;
    // Splits at the last slash: "SAVE/A*" lists "SAVE" for "A*". "/A*" needs its own case, because
    // an empty folder would mean the current directory instead of the root. Wildcards in the
    // folder part are not expanded.
    size_t slash = request.name.rfind('/');
    std::string folder = slash == std::string::npos ? "" : slash == 0 ? "/" : request.name.substr(0, slash);
    std::string pattern = slash == std::string::npos ? request.name : request.name.substr(slash + 1);
    std::string inside;
    if (!InsideCard(request.port, request.slot, folder, &inside))
        return MC_ERROR_DENIED;
    std::error_code error;
    std::vector<std::filesystem::directory_entry> found;
    for (auto it = std::filesystem::directory_iterator(HostFolder(request.port, request.slot, inside), error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        std::string name = it->path().filename().string();
        // Longer names are left out, as an entry holds 31 bytes and the closing zero. FNM_PERIOD
        // keeps names with a leading dot out unless the pattern spells the dot.
        if (name.size() < MC_NAME_BYTES && fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD) == 0)
            found.push_back(*it);
    }
    if (error)
        return ErrorFromError(error);
    std::sort(found.begin(), found.end());
    // Cut to the table's size after sorting, so a short table gets the first names in order, not
    // whichever the host listed first.
    int written = std::min((int)found.size(), request.size);
    for (int i = 0; i < written; i++) {
        McDirEntry &entry = request.table[i];
        entry = McDirEntry{};
        bool folder_entry = found[i].is_directory(error);
        entry.attributes = folder_entry ? MC_ATTR_FOLDER : MC_ATTR_FILE;
        entry.size = folder_entry ? 0 : (int)found[i].file_size(error);
        // Fits because longer names were dropped while collecting.
        strcpy(entry.name, found[i].path().filename().c_str());
    }
    return written;
}

static int MakeDir(const McRequest &request)
{
    std::string path;
    if (!HostPath(request.port, request.slot, request.name, &path))
        return MC_ERROR_DENIED;
    return mkdir(path.c_str(), 0755) == 0 ? 0 : ErrorFromErrno();
}

static int OnCard(const McRequest &request)
{
    if (!ValidCard(request.port, request.slot))
        return MC_ERROR_CARD;
    if (int failure = failures[request.port][request.slot])
        return failure;
    // Information and formatting come before the unformatted check: one has to report that state
    // and the other has to end it.
    switch (request.function) {
    case MC_FUNC_GET_INFO: return GetInfo(request);
    case MC_FUNC_FORMAT: return Format(request);
    }
    if (unformatted[request.port][request.slot])
        return MC_ERROR_UNFORMATTED;
    switch (request.function) {
    case MC_FUNC_OPEN: return Open(request);
    case MC_FUNC_DELETE: return Delete(request);
    case MC_FUNC_CHANGE_DIR: return ChangeDir(request);
    case MC_FUNC_GET_DIR: return GetDir(request);
    // CarryOut has already taken out the descriptor requests, which leaves MC_FUNC_MAKE_DIR here.
    default: return MakeDir(request);
    }
}

static int CarryOut(const McRequest &request)
{
    return request.function == MC_FUNC_CLOSE || request.function == MC_FUNC_SEEK ||
                   request.function == MC_FUNC_READ || request.function == MC_FUNC_WRITE
               ? OnFile(request)
               : OnCard(request);
}

// The mode is ignored, since the work is done within this call. With nothing waiting, function and
// result are left unwritten.
int HostMcSync(int, int *function, int *result)
{
    if (pending.function == MC_FUNC_NONE)
        return MC_SYNC_NONE;
    int outcome = CarryOut(pending);
    if (function)
        *function = pending.function;
    if (result)
        *result = outcome;
    // Clears the request only after its function has been reported, and lets Issue accept the next
    // one. A failed request is cleared too, so it is not tried again.
    pending = McRequest{};
    return MC_SYNC_DONE;
}
