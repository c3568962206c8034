// ISO 9660 images through libiso9660: directory walks for lookup, whole
// sectors for reading.
#include "host/hostiso.h"

#include <cdio/iso9660.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>

// Finds files in an ISO 9660 image and reads their bytes. A lookup walks down from the root one
// folder at a time, checking that each folder lies within the image before listing it, and yields
// a first sector and a size. Reads then work from that sector alone, so an open image keeps no
// state per file, only the library's handle, the path for messages and the image's size for the
// folder check.
struct HOSTISO {
    iso9660_t *image;
    std::string path;
    unsigned long long bytes; // the image file's size
};

enum { SECTOR_SIZE = ISO_BLOCKSIZE };

// The caller owns the result and gives it back through HostIsoClose.
HOSTISO *HostIsoOpen(const char *image)
{
    struct stat info;
    if (stat(image, &info) != 0)
        return nullptr;
    iso9660_t *opened = iso9660_open(image);
    return opened ? new HOSTISO{opened, image, (unsigned long long)info.st_size} : nullptr;
}

void HostIsoClose(HOSTISO *iso)
{
    if (!iso)
        return;
    iso9660_close(iso->image);
    delete iso;
}

// A recorded name as the engine asks for it: "GENERAL.PTL;1" and "README.;1"
// stand for GENERAL.PTL and README.
static std::string PlainName(const char *recorded)
{
    std::string name = recorded;
    size_t version = name.find(';');
    if (version != std::string::npos)
        name.erase(version);
    // The version has to go first, since only then is the dot of "README.;1" the last character.
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    return name;
}

typedef struct ENTRY {
    std::string recorded;
    unsigned int sector;
    unsigned int size;
    bool folder;
} ENTRY;

// Whether the folder's sectors lie within the image: the library sets aside
// a folder's whole claimed size before reading it. Its parents were checked
// on the way down.
static bool FolderFits(HOSTISO *iso, const char *folder)
{
    iso9660_stat_t *stat = iso9660_ifs_stat(iso->image, folder);
    if (!stat)
        return false;
    // Widened to 64 bits before adding and multiplying, so that a huge claimed size cannot wrap
    // round and pass. A folder at sector 20 that takes 1 sector needs an image of at least 21 *
    // 2048 = 43008 bytes.
    bool fits = ((unsigned long long)stat->lsn + stat->secsize) * SECTOR_SIZE <= iso->bytes;
    iso9660_stat_free(stat);
    if (!fits)
        fprintf(stderr, "host: disc image %s: folder %s reaches past the image's end\n", iso->path.c_str(), folder);
    return fits;
}

// The entry of folder (a path of recorded names) that matches name.
static bool FindEntry(HOSTISO *iso, const std::string &folder, const std::string &name, ENTRY *found)
{
    const char *path = folder.empty() ? "/" : folder.c_str();
    if (!FolderFits(iso, path))
        return false;
    CdioList_t *entries = iso9660_ifs_readdir(iso->image, path);
    if (!entries)
        return false;
    bool matched = false;
    for (CdioListNode_t *node = _cdio_list_begin(entries); node && !matched;
         node = _cdio_list_node_next(node)) {
        iso9660_stat_t *entry = (iso9660_stat_t *)_cdio_list_node_data(node);
        if (strcasecmp(PlainName(entry->filename).c_str(), name.c_str()) != 0)
            continue;
        *found = {entry->filename, (unsigned int)entry->lsn, entry->size,
                  entry->type == iso9660_stat_s::_STAT_DIR};
        matched = true;
    }
    // The list owns its entries, so the match was copied into found, name included, before this.
    iso9660_filelist_free(entries);
    return matched;
}

// Every component but the last must be a folder and the last must not be one; sector and size are
// written only on success, and an empty list finds nothing.
int HostIsoFind(HOSTISO *iso, const std::vector<std::string> &components, unsigned int *sector,
                unsigned int *size)
{
    std::string folder;
    for (size_t i = 0; i < components.size(); i++) {
        ENTRY entry;
        if (!FindEntry(iso, folder, components[i], &entry))
            return 0;
        if (i + 1 < components.size()) {
            if (!entry.folder)
                return 0;
            // The path grows by the recorded name, not the one asked for, because the library
            // looks the folder up by it.
            folder += "/" + entry.recorded;
        } else if (!entry.folder) {
            *sector = entry.sector;
            *size = entry.size;
            return 1;
        }
    }
    return 0;
}

// The file's size is not known here, so the caller must keep the range within the file. For sector
// 100, offset 3000 and count 5000, the first pass takes 1096 bytes from byte 952 of sector 101,
// the second reads sector 102 whole, and the last takes 1856 bytes of sector 103.
int HostIsoRead(HOSTISO *iso, unsigned int sector, unsigned int offset, void *data, int count)
{
    char *to = (char *)data;
    char block[SECTOR_SIZE];
    int done = 0;
    while (done < count) {
        unsigned int at = offset + done;
        lsn_t lsn = sector + at / SECTOR_SIZE;
        unsigned int within = at % SECTOR_SIZE;
        unsigned int left = count - done;
        if (within == 0 && left >= SECTOR_SIZE) {
            // Whole sectors go straight to the caller.
            unsigned int sectors = left / SECTOR_SIZE;
            long got = iso9660_iso_seek_read(iso->image, to + done, lsn, sectors);
            // A short run counts as failed: bytes from earlier passes are still reported, and the
            // error comes back only when there are none.
            if (got != (long)sectors * SECTOR_SIZE)
                return done ? done : -EIO;
            done += got;
            continue;
        }
        if (iso9660_iso_seek_read(iso->image, block, lsn, 1) != SECTOR_SIZE)
            return done ? done : -EIO;
        unsigned int part = SECTOR_SIZE - within < left ? SECTOR_SIZE - within : left;
        memcpy(to + done, block + within, part);
        done += part;
    }
    return done;
}
