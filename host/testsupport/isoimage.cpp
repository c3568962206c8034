// ISO 9660 images from libiso9660's record writers: system area, primary
// and terminating volume descriptors, path tables, one sector per folder,
// then the files.
#include "host/testsupport/isoimage.h"

#include <cdio/iso9660.h>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <vector>

// Builds a disc image in memory and writes it out in one go. WriteIsoImage derives the folder tree
// from the file paths, gives each folder one sector from FIRST_FOLDER on and the files the sectors
// after them, and only then, with every sector known, fills in path tables, folder records, file
// bytes and descriptors. The tree is keyed by full path without a leading slash, "" being the
// root.
enum { SECTOR = ISO_BLOCKSIZE, PATH_TABLE_L = 18, PATH_TABLE_M = 19, FIRST_FOLDER = 20 };

typedef struct FOLDER {
    std::set<std::string> folders, files;
    unsigned int sector;
    unsigned int parent_sector;
} FOLDER;

static std::string Parent(const std::string &path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

static std::string Name(const std::string &path) { return path.substr(path.rfind('/') + 1); }

static std::string Join(const std::string &folder, const std::string &name)
{
    return folder.empty() ? name : folder + "/" + name;
}

typedef struct ENTRY {
    unsigned int sector;
    unsigned int size;
    unsigned char flags;
} ENTRY;

bool WriteIsoImage(const std::string &image, const std::map<std::string, std::string> &files)
{
    // Folders in breadth-first order, as the path tables list them.
    std::map<std::string, FOLDER> folders;
    // Made up front, so that the root exists even when there are no files.
    folders[""] = FOLDER{};
    for (const auto &file : files) {
        std::string at = file.first;
        folders[Parent(at)].files.insert(Name(at));
        // Climbs to the root, entering each folder in its parent: "A/B/F" puts F in "A/B", B in
        // "A" and A in the root. The sets absorb folders that several files share.
        for (at = Parent(at); !at.empty(); at = Parent(at))
            folders[Parent(at)].folders.insert(Name(at));
    }
    std::vector<std::string> order = {""};
    // order grows while it is walked, hence the index and the size read again each round. A parent
    // lands before its children, which the table_index lookup below relies on.
    for (size_t i = 0; i < order.size(); i++)
        for (const std::string &child : folders[order[i]].folders)
            order.push_back(Join(order[i], child));

    unsigned int next = FIRST_FOLDER;
    for (const std::string &path : order)
        folders[path].sector = next++;
    std::map<std::string, unsigned int> file_sectors;
    for (const auto &file : files) {
        file_sectors[file.first] = next;
        // Rounded up to whole sectors: 2048 bytes take one, 2049 two, an empty file none.
        next += (file.second.size() + SECTOR - 1) / SECTOR;
    }

    std::vector<unsigned char> disc((size_t)next * SECTOR);
    time_t now = 0;
    unsigned char path_table_l[SECTOR] = {}, path_table_m[SECTOR] = {};
    iso9660_pathtable_init(path_table_l);
    iso9660_pathtable_init(path_table_m);
    std::map<std::string, unsigned short> table_index;
    for (const std::string &path : order) {
        FOLDER &folder = folders[path];
        // The root is its own parent, as Parent("") is "" again.
        folder.parent_sector = folders[Parent(path)].sector;
        unsigned short parent = path.empty() ? 1 : table_index[Parent(path)];
        std::string name = path.empty() ? "" : Name(path);
        table_index[path] = iso9660_pathtable_l_add_entry(path_table_l, name.c_str(), folder.sector, parent);
        iso9660_pathtable_m_add_entry(path_table_m, name.c_str(), folder.sector, parent);

        unsigned char *record = &disc[(size_t)folder.sector * SECTOR];
        iso9660_dir_init_new(record, folder.sector, SECTOR, folder.parent_sector, SECTOR, &now);
        // Recorded in name order, as the format wants.
        std::map<std::string, ENTRY> entries;
        // Each folder is listed as one sector long, so its records have to fit in that.
        for (const std::string &child : folder.folders)
            entries[child] = {folders[Join(path, child)].sector, SECTOR, ISO_DIRECTORY};
        for (const std::string &child : folder.files) {
            std::string full = Join(path, child);
            entries[child + ";1"] = {file_sectors[full], (unsigned int)files.at(full).size(), ISO_FILE};
        }
        for (const auto &entry : entries)
            iso9660_dir_add_entry_su(record, entry.first.c_str(), entry.second.sector, entry.second.size,
                                     entry.second.flags, nullptr, 0, &now);
    }
    for (const auto &file : files)
        memcpy(&disc[(size_t)file_sectors[file.first] * SECTOR], file.second.data(), file.second.size());
    memcpy(&disc[PATH_TABLE_L * SECTOR], path_table_l, SECTOR);
    memcpy(&disc[PATH_TABLE_M * SECTOR], path_table_m, SECTOR);
    // The root folder's first record serves as the descriptor's root record, so this has to follow
    // the loop that wrote it. next is by now the image's size in sectors.
    iso9660_set_pvd(&disc[(size_t)ISO_PVD_SECTOR * SECTOR], "DISC", "", "", "", next, &disc[FIRST_FOLDER * SECTOR],
                    PATH_TABLE_L, PATH_TABLE_M, iso9660_pathtable_get_size(path_table_l), &now);
    iso9660_set_evd(&disc[(size_t)ISO_EVD_SECTOR * SECTOR]);

    std::ofstream out(image, std::ios::binary);
    out.write((const char *)disc.data(), disc.size());
    return (bool)out;
}
