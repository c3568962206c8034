// The file devices: paths parsed into a device and folder names, looked up
// case-blind in a folder or a disc image, and a table of open descriptors.
#include "host/hostfile.h"

#include "host/hostiso.h"
#include "host/hostvideo.h"

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// A folder's file on the drive's sectors.
typedef struct LAIDFILE {
    std::string path;
    unsigned int sector;
    unsigned int size;
} LAIDFILE;

// Served either from a folder or from an image: a non-null image decides, and folder stays empty
// then. The destructor closes the image, so it stays open until the last shared_ptr to the DISC is
// gone.
typedef struct DISC {
    std::string folder; // when served from a folder
    HOSTISO *image = nullptr; // when served from an image
    unsigned int image_sectors = 0;
    bool laid_out = false;
    std::vector<LAIDFILE> layout; // a folder's files by sector
    unsigned int sectors = 0;     // a folder's size in sectors
    ~DISC() { HostIsoClose(image); }
} DISC;

// A unix_fd of 0 or more means the host system keeps the file position. With -1 the file lies in a
// disc image, and sector, size and position describe it.
typedef struct OPENFILE {
    bool used;
    int unix_fd;                 // a file of a folder
    std::shared_ptr<DISC> disc;  // a file of a disc image, which it keeps alive
    unsigned int sector;
    unsigned int size;
    unsigned int position;
} OPENFILE;

// Guards the disc, the roots, the table and the log. The public functions take it and the static
// helpers expect it held; it is not recursive, so a helper must not call a public function here.
static std::mutex file_lock;
static std::shared_ptr<DISC> disc;
static std::string host_root = ".";
static OPENFILE open_files[HOST_FILE_MAX_OPEN];
static FILE *open_log;

void HostFileSetLog(const char *path)
{
    std::lock_guard<std::mutex> hold(file_lock);
    if (open_log)
        fclose(open_log);
    // A null path turns logging off, and "w" empties a log left from an earlier run.
    open_log = path ? fopen(path, "w") : nullptr;
    if (path && !open_log)
        fprintf(stderr, "host: cannot write the file log %s\n", path);
}

// Called once an open has succeeded, so failed opens leave no line. A line holds the
// HostVideoBlanks count, the device and the names as parsed, such as "120 cdrom0
// STUFF\GENERAL.PTL", and is flushed at once so that a crash does not lose it.
static void LogOpen(const std::string &device, const std::vector<std::string> &names)
{
    if (!open_log)
        return;
    std::string joined;
    for (const std::string &name : names)
        joined += (joined.empty() ? "" : "\\") + name;
    fprintf(open_log, "%llu %s %s\n", HostVideoBlanks(), device.c_str(), joined.c_str());
    fflush(open_log);
}

// "cdrom0:\STUFF\GENERAL.PTL;1" names the device cdrom0 and the folders and
// file STUFF, GENERAL.PTL. A ".." could leave the device's folder and is
// refused.
static bool ParsePath(const char *path, std::string *device, std::vector<std::string> *names)
{
    const char *colon = strchr(path, ':');
    if (!colon)
        return false;
    device->assign(path, colon);
    std::string name;
    // The loop also handles the terminating zero, so the last name is stored by the same code as
    // those before a separator.
    for (const char *c = colon + 1;; c++) {
        if (*c && *c != '\\' && *c != '/') {
            name += *c;
            continue;
        }
        if (name == "..")
            return false;
        // Doubled separators and "." add nothing: "host:a//./b" gives a and b.
        if (!name.empty() && name != ".")
            names->push_back(name);
        name.clear();
        if (!*c)
            break;
    }
    if (names->empty())
        return false;
    std::string &last = names->back();
    // Only the last name loses its version. A name that is nothing but ";1" becomes empty and
    // fails the parse.
    size_t version = last.find(';');
    if (version != std::string::npos)
        last.erase(version);
    return !last.empty();
}

// The entry of folder named name, exactly or else ignoring letter case.
static bool MatchEntry(const std::string &folder, const std::string &name, std::string *path)
{
    struct stat info;
    // The exact name is tried first, so it wins over an entry that differs only in case, and the
    // folder is scanned only when that fails.
    if (lstat((folder + "/" + name).c_str(), &info) == 0) {
        *path = folder + "/" + name;
        return true;
    }
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (struct dirent *entry = readdir(dir)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0) {
            *path = folder + "/" + entry->d_name;
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// A file to be created keeps the name it was given.
static bool ResolveInFolder(const std::string &root, const std::vector<std::string> &names, bool creating,
                            std::string *path)
{
    std::string at = root;
    // Matches one name at a time, so each folder on the way may differ in case from what was
    // asked.
    for (size_t i = 0; i < names.size(); i++) {
        std::string next;
        if (!MatchEntry(at, names[i], &next)) {
            // Only the last name may be missing, and only when creating. Folders are not made, so
            // a new file needs its parent to exist.
            if (!creating || i + 1 < names.size())
                return false;
            next = at + "/" + names[i];
        }
        at = next;
    }
    *path = at;
    return true;
}

static int UnixFlags(int flags)
{
    // Indexed by the access bits: 1 reads, 2 writes, 3 does both. No access at all gives -1, which
    // HostFileOpen's caller sees as -EINVAL.
    static const int access[] = {-1, O_RDONLY, O_WRONLY, O_RDWR};
    int unix_flags = access[flags & HOST_FILE_ACCESS];
    if (unix_flags < 0)
        return -1;
    if (flags & HOST_FILE_APPEND)
        unix_flags |= O_APPEND;
    if (flags & HOST_FILE_CREATE)
        unix_flags |= O_CREAT;
    if (flags & HOST_FILE_TRUNCATE)
        unix_flags |= O_TRUNC;
    return unix_flags;
}

// Only regular files open; a folder is not a file of the device.
static int OpenUnix(const std::string &path, int unix_flags)
{
    int fd = open(path.c_str(), unix_flags, 0644);
    if (fd < 0)
        return -errno;
    struct stat info;
    // Opening a folder for reading succeeds on Unix, so the type is checked afterwards, on the
    // descriptor itself rather than by a second look at the path.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -EISDIR;
    }
    return fd;
}

static int OpenOnDisc(const std::vector<std::string> &names, int flags, OPENFILE *file)
{
    if ((flags & HOST_FILE_ACCESS) != HOST_FILE_READ)
        return -EROFS;
    if (!disc)
        return -ENODEV;
    if (disc->image) {
        if (!HostIsoFind(disc->image, names, &file->sector, &file->size))
            return -ENOENT;
        // This share lets reads go on after HostFileSetDiscRoot has changed the disc. unix_fd
        // stays -1, which sends later calls down the image path.
        file->disc = disc;
        return 0;
    }
    std::string path;
    if (!ResolveInFolder(disc->folder, names, false, &path))
        return -ENOENT;
    file->unix_fd = OpenUnix(path, O_RDONLY);
    return file->unix_fd < 0 ? file->unix_fd : 0;
}

static int OpenOnHost(const std::vector<std::string> &names, int flags, OPENFILE *file)
{
    int unix_flags = UnixFlags(flags);
    if (unix_flags < 0)
        return -EINVAL;
    std::string path;
    if (!ResolveInFolder(host_root, names, (flags & HOST_FILE_CREATE) != 0, &path))
        return -ENOENT;
    file->unix_fd = OpenUnix(path, unix_flags);
    return file->unix_fd < 0 ? file->unix_fd : 0;
}

// Returns an index into open_files, not a Unix descriptor, or a negative errno value.
int HostFileOpen(const char *path, int flags)
{
    std::lock_guard<std::mutex> hold(file_lock);
    std::string device;
    std::vector<std::string> names;
    if (!path || !ParsePath(path, &device, &names))
        return -ENOENT;
    int fd = 0;
    // A slot is found before anything is opened, so a full table cannot create or truncate a file,
    // or leave a descriptor without an owner.
    while (fd < HOST_FILE_MAX_OPEN && open_files[fd].used)
        fd++;
    if (fd == HOST_FILE_MAX_OPEN)
        return -EMFILE;

    OPENFILE file = {};
    // Zero is a valid Unix descriptor, so the cleared value would not mark the absence of one.
    file.unix_fd = -1;
    int result = -ENODEV;
    if (device == "cdrom0")
        result = OpenOnDisc(names, flags, &file);
    else if (device == "host" || device == "host0" || device == "snfile")
        result = OpenOnHost(names, flags, &file);
    if (result < 0)
        return result;
    LogOpen(device, names);
    file.used = true;
    open_files[fd] = file;
    return fd;
}

// Null for an index out of range or a free slot. The caller must hold file_lock for as long as it
// uses the pointer.
static OPENFILE *OpenFile(int fd)
{
    return fd >= 0 && fd < HOST_FILE_MAX_OPEN && open_files[fd].used ? &open_files[fd] : nullptr;
}

int HostFileClose(int fd)
{
    std::lock_guard<std::mutex> hold(file_lock);
    OPENFILE *file = OpenFile(fd);
    if (!file)
        return -EBADF;
    // Clearing the slot afterwards also drops its share of the disc, which closes the image if
    // this was the last one.
    if (file->unix_fd >= 0)
        close(file->unix_fd);
    *file = OPENFILE{};
    return 0;
}

int HostFileRead(int fd, void *data, int count)
{
    std::lock_guard<std::mutex> hold(file_lock);
    OPENFILE *file = OpenFile(fd);
    if (!file || count < 0)
        return -EBADF;
    if (file->unix_fd >= 0) {
        ssize_t got = read(file->unix_fd, data, count);
        return got < 0 ? -errno : (int)got;
    }
    // A seek may leave the position past the end. Stopping here gives end of file and keeps the
    // unsigned subtraction below from wrapping.
    if (file->position >= file->size)
        return 0;
    unsigned int left = file->size - file->position;
    // The count is cut to what is left: with size 5000 and position 4096, a request for 2048 bytes
    // asks for 904.
    int got = HostIsoRead(file->disc->image, file->sector, file->position, data,
                          (unsigned int)count < left ? count : left);
    if (got > 0)
        file->position += got;
    return got;
}

int HostFileWrite(int fd, const void *data, int count)
{
    std::lock_guard<std::mutex> hold(file_lock);
    OPENFILE *file = OpenFile(fd);
    if (!file || count < 0)
        return -EBADF;
    if (file->unix_fd < 0)
        return -EROFS;
    ssize_t written = write(file->unix_fd, data, count);
    return written < 0 ? -errno : (int)written;
}

int HostFileSeek(int fd, int offset, int origin)
{
    std::lock_guard<std::mutex> hold(file_lock);
    OPENFILE *file = OpenFile(fd);
    if (!file)
        return -EBADF;
    if (file->unix_fd >= 0) {
        static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        if (origin < 0 || origin > 2)
            return -EINVAL;
        off_t at = lseek(file->unix_fd, offset, whence[origin]);
        return at < 0 ? -errno : (int)at;
    }
    // Start, current position and end, for origins 0 to 2. The sums are made in long long so they
    // cannot overflow before the range check, and the origin is tested before it is used as an
    // index.
    long long base[] = {0, file->position, file->size};
    if (origin < 0 || origin > 2 || base[origin] + offset < 0 || base[origin] + offset > 0x7FFFFFFF)
        return -EINVAL;
    file->position = (unsigned int)(base[origin] + offset);
    return (int)file->position;
}

int HostFileDeviceControl(int fd, int request, int *status)
{
    std::lock_guard<std::mutex> hold(file_lock);
    if (!OpenFile(fd))
        return -EBADF;
    if (request != HOST_FILE_STATUS_REQUEST)
        return -EINVAL;
    *status = 0;
    return 0;
}

// A null or empty path takes the disc out and counts as success. The old disc is dropped first, so
// after a failure there is no disc at all.
int HostFileSetDiscRoot(const char *path)
{
    std::lock_guard<std::mutex> hold(file_lock);
    disc.reset();
    if (!path || !*path)
        return 1;
    struct stat info;
    if (stat(path, &info) != 0)
        return 0;
    HOSTISO *image = S_ISDIR(info.st_mode) ? nullptr : HostIsoOpen(path);
    if (!S_ISDIR(info.st_mode) && !image)
        return 0;
    disc = std::make_shared<DISC>();
    disc->image = image;
    disc->image_sectors = (unsigned int)(info.st_size / HOST_DISC_SECTOR_SIZE);
    if (!image)
        disc->folder = path;
    return 1;
}

void HostFileSetHostRoot(const char *path)
{
    std::lock_guard<std::mutex> hold(file_lock);
    host_root = path;
}

// The pointer belongs to host_root and holds only until the next HostFileSetHostRoot.
const char *HostFileHostRoot(void)
{
    std::lock_guard<std::mutex> hold(file_lock);
    return host_root.c_str();
}

// The regular files under folder and its subfolders; links to folders are
// not followed, so a link back up cannot loop.
static void ListFiles(const std::string &folder, std::vector<LAIDFILE> *files)
{
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        std::string path = folder + "/" + name;
        // lstat tells real folders from links to them. The stat further down follows links, so a
        // link to a regular file is listed with its target's size.
        if (lstat(path.c_str(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            ListFiles(path, files);
        else if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= 0x7FFFFFFF)
            files->push_back({path, 0, (unsigned int)info.st_size});
    }
    closedir(dir);
}

static std::string Upper(std::string text)
{
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (char &c : text)
        c = (char)toupper((unsigned char)c);
    return text;
}

// Runs once per DISC, so files added or resized later do not move the sectors already given out.
// Sorting by upper-cased path keeps the layout from following readdir's order.
static void LayOut(DISC *folder_disc)
{
    if (folder_disc->laid_out)
        return;
    folder_disc->laid_out = true;
    std::vector<LAIDFILE> &files = folder_disc->layout;
    ListFiles(folder_disc->folder, &files);
    std::sort(files.begin(), files.end(),
              [](const LAIDFILE &a, const LAIDFILE &b) { return Upper(a.path) < Upper(b.path); });
    unsigned int sector = 0;
    for (LAIDFILE &file : files) {
        file.sector = sector;
        // Rounds up, and gives an empty file one sector so that no two files share a start. An
        // empty file, one a byte over a sector and a third start at 0, 1 and 3.
        unsigned int sectors = (file.size + HOST_DISC_SECTOR_SIZE - 1) / HOST_DISC_SECTOR_SIZE;
        sector += sectors ? sectors : 1;
    }
    folder_disc->sectors = sector;
}

// The path comes without a device, so one is put in front for ParsePath. Returns 1 when found,
// otherwise 0.
int HostFileDiscFind(const char *path, unsigned int *sector, unsigned int *size)
{
    std::lock_guard<std::mutex> hold(file_lock);
    std::string device;
    std::vector<std::string> names;
    if (!disc || !path || !ParsePath((std::string("cdrom0:") + path).c_str(), &device, &names))
        return 0;
    if (disc->image)
        return HostIsoFind(disc->image, names, sector, size);
    std::string found;
    if (!ResolveInFolder(disc->folder, names, false, &found))
        return 0;
    LayOut(disc.get());
    // Both the lookup and the layout join names to the same root with "/", so the paths can be
    // compared as text. A file reached through a linked folder resolves but is not in the layout,
    // and gives 0.
    for (const LAIDFILE &file : disc->layout)
        if (file.path == found) {
            *sector = file.sector;
            *size = file.size;
            return 1;
        }
    return 0;
}

// Needs the lock held, so HostFileDiscRead can use it too. For a folder it also builds the layout
// that ReadLaidSector depends on.
static unsigned int DiscSectors(void)
{
    if (!disc)
        return 0;
    if (disc->image)
        return disc->image_sectors;
    LayOut(disc.get());
    return disc->sectors;
}

unsigned int HostFileDiscSectors(void)
{
    std::lock_guard<std::mutex> hold(file_lock);
    return DiscSectors();
}

// One sector of a folder's layout: the part of the file that lies on it.
static bool ReadLaidSector(unsigned int sector, char *data)
{
    // Clearing first makes the rest of a file's last sector, and the sector of an empty file, read
    // as zeros.
    memset(data, 0, HOST_DISC_SECTOR_SIZE);
    const std::vector<LAIDFILE> &files = disc->layout;
    // Finds the first file starting after the sector; the one before it holds the sector. With
    // starts 0, 1 and 3, sector 2 belongs to the second file, one sector in.
    auto after = std::upper_bound(files.begin(), files.end(), sector,
                                  [](unsigned int at, const LAIDFILE &file) { return at < file.sector; });
    if (after == files.begin())
        return true;
    const LAIDFILE &file = *(after - 1);
    unsigned long long offset = (unsigned long long)(sector - file.sector) * HOST_DISC_SECTOR_SIZE;
    if (offset >= file.size)
        return true;
    int fd = open(file.path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    ssize_t got = pread(fd, data, HOST_DISC_SECTOR_SIZE, (off_t)offset);
    close(fd);
    // A short read is no failure, since the remainder is already zero.
    return got >= 0;
}

int HostFileDiscRead(unsigned int sector, unsigned int count, void *data)
{
    std::lock_guard<std::mutex> hold(file_lock);
    unsigned int sectors = DiscSectors();
    // Testing sector first keeps sectors - sector from wrapping: on 10 sectors, 3 from sector 8
    // are refused as only 2 remain. The last test keeps the byte count within an int. Without a
    // disc the total is 0, so the code below can rely on disc being set.
    if (count == 0 || sector >= sectors || count > sectors - sector || count > 0x7FFFFFFF / HOST_DISC_SECTOR_SIZE)
        return 0;
    if (disc->image) {
        int bytes = (int)(count * HOST_DISC_SECTOR_SIZE);
        return HostIsoRead(disc->image, sector, 0, data, bytes) == bytes;
    }
    // On a failure part of the way, the sectors before it have already been written to data.
    for (unsigned int i = 0; i < count; i++)
        if (!ReadLaidSector(sector + i, (char *)data + i * HOST_DISC_SECTOR_SIZE))
            return 0;
    return 1;
}
