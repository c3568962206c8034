// .dat archives: the directory copy behind the KHDAT record, the case-blind
// path tree over the member names, and the one open member of an archive.
#include "khcore/khfile.h"

#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khcore/khstring.h"

#include <cstdint>
#include <cstring>

static const char khfile_path[] = "..\\kh2.ps2\\khcore\\khfile";

// The name array of the directory copy is turned into pointers in place.
static_assert(sizeof(char *) == sizeof(unsigned int), "a name offset and a pointer share a slot");

enum {
    DIRECTORY_HEADER_SIZE = 8, // directory offset and size
    NODE_LIMIT = 32768,        // node indices and member encodings are 16-bit
};

KHDATFILE datfiles[KHFILE_MEMBER_FILES];
KHDAT *curr_dat;
int maxtreefree = 2048;
int treefree;

static int FoldCase(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

static int EndsComponent(char c) { return c == 0 || c == '\\'; }

// Components of a member path end at a backslash or at the path's end.
static int SameComponent(const char *a, const char *b)
{
    for (; !EndsComponent(*a) && !EndsComponent(*b); a++, b++)
        if (FoldCase(*a) != FoldCase(*b))
            return 0;
    return EndsComponent(*a) && EndsComponent(*b);
}

// The component after this one, or null for the last.
static const char *NextComponent(const char *component)
{
    while (!EndsComponent(*component))
        component++;
    return *component ? component + 1 : nullptr;
}

static int IsLeaf(const KHDATNODE *node) { return node->first < 0; }

// Only a node of the kind asked for matches: a leaf has no children to
// descend to, and a folder is no member.
static int FindChild(const KHDAT *archive, int parent, const char *component, int leaf)
{
    for (int child = archive->tree[parent].first; child > 0; child = archive->tree[child].next) {
        const KHDATNODE *node = &archive->tree[child];
        if (IsLeaf(node) == leaf && SameComponent(node->name, component))
            return child;
    }
    return -1;
}

// A new node at the head of the parent's children, so that of two equal
// names the later member is found; -1 when the capacity is used up.
static int AddNode(KHDAT *archive, int parent, const char *name, int first)
{
    if (treefree >= maxtreefree)
        return -1;
    int index = treefree++;
    KHDATNODE *node = &archive->tree[index];
    node->first = (short)first;
    node->next = archive->tree[parent].first;
    node->name = name;
    archive->tree[parent].first = (short)index;
    return index;
}

static int AddMember(KHDAT *archive, int member)
{
    int parent = 0;
    const char *component = archive->names[member];
    for (const char *next; (next = NextComponent(component)) != nullptr; component = next) {
        int folder = FindChild(archive, parent, component, 0);
        if (folder < 0)
            folder = AddNode(archive, parent, component, 0);
        if (folder < 0)
            return 0;
        parent = folder;
    }
    return AddNode(archive, parent, component, -(member + 1)) >= 0;
}

static void ReleaseTree(KHDAT *archive)
{
    if (archive->tree)
        KhMemFreeFn(archive->tree, khfile_path, __LINE__);
    archive->tree = nullptr;
}

void KhDatBuildFileTree(KHDAT *archive, unsigned char *)
{
    ReleaseTree(archive);
    for (;;) {
        KhDebugMsgProlog(khfile_path, __LINE__)("Building filetree");
        archive->tree = (KHDATNODE *)KhMemAllocFn(maxtreefree * (int)sizeof(KHDATNODE), khfile_path, __LINE__);
        if (!archive->tree)
            return;
        archive->tree[0] = {0, 0, ""};
        treefree = 1;
        for (int member = 0; member < archive->count && AddMember(archive, member); member++) {
        }
        if (treefree < maxtreefree) {
            KhDebugMsgProlog(khfile_path, __LINE__)("filetree built");
            return;
        }
        ReleaseTree(archive);
        // Beyond 16-bit node indices the archive stays without a tree.
        if (maxtreefree >= NODE_LIMIT)
            return;
        maxtreefree *= 2;
    }
}

// The directory lies inside the archive, and every name and member inside
// the directory and the archive; names end inside the directory.
static int DirectoryFits(unsigned int offset, unsigned int size, int file_size)
{
    return size >= 4 && (uint64_t)offset + size <= (uint64_t)file_size;
}

static int EntriesFit(const unsigned int *directory, unsigned int size, int file_size)
{
    unsigned int count = directory[0];
    if (count >= NODE_LIMIT || 4 + 12ull * count > size)
        return 0;
    if (count && ((const char *)directory)[size - 1] != 0)
        return 0;
    const unsigned int *names = directory + 1, *offsets = names + count, *sizes = offsets + count;
    for (unsigned int member = 0; member < count; member++) {
        if (names[member] >= size || (uint64_t)offsets[member] + sizes[member] > (uint64_t)file_size)
            return 0;
    }
    return 1;
}

static KHDAT *Refuse(const char *name, KHFILE file)
{
    KhDebugMsgProlog(khfile_path, __LINE__)("KhDatOpen : %s has a damaged directory", name);
    KhFileClose(file);
    return nullptr;
}

KHDAT *KhDatOpen(const char *name, unsigned char **cursor, int *bytes_used)
{
    // The archive is read in pieces at members' offsets, not streamed.
    int kept = khfile_buffering_enabled;
    khfile_buffering_enabled = 0;
    KHFILE file = KhFileOpen(name, KHFILE_READ);
    khfile_buffering_enabled = kept;
    if (!file)
        return nullptr;

    unsigned int directory_offset = KhFileReadUnsignedInt(file);
    unsigned int directory_size = KhFileReadUnsignedInt(file);
    int file_size = KhFileOpenSize(file);
    if (!DirectoryFits(directory_offset, directory_size, file_size))
        return Refuse(name, file);
    KhFileSeek(file, directory_offset, KHFILE_FROM_START);

    int bytes = sizeof(KHDAT) + directory_size;
    KHDAT *archive = cursor ? (KHDAT *)*cursor : (KHDAT *)KhMemAllocFn(bytes, khfile_path, __LINE__);
    if (!archive) {
        KhDebugMsgProlog(khfile_path, __LINE__)("closing file (%d)", file);
        KhFileClose(file);
        return nullptr;
    }
    unsigned int *directory = (unsigned int *)(archive + 1);
    if (KhFileRead(file, directory, directory_size) != (int)directory_size ||
        !EntriesFit(directory, directory_size, file_size)) {
        if (!cursor)
            KhMemFreeFn(archive, khfile_path, __LINE__);
        return Refuse(name, file);
    }
    if (cursor) {
        *cursor += bytes;
        if (bytes_used)
            *bytes_used = bytes;
    }

    int count = directory[0];
    archive->count = count;
    archive->names = (char **)(directory + 1);
    archive->offsets = directory + 1 + count;
    archive->sizes = directory + 1 + 2 * count;
    for (int member = 0; member < count; member++)
        archive->names[member] = (char *)directory + directory[1 + member];
    archive->open_member = 0;
    archive->file = file;
    archive->owns_memory = cursor == nullptr;
    archive->tree = nullptr;
    KhDatBuildFileTree(archive, nullptr);
    return archive;
}

void KhDatClose(KHDAT *archive)
{
    KhDebugMsgProlog(khfile_path, __LINE__)("closing file (%d)", archive->file);
    KhFileClose(archive->file);
    if (archive->open_member)
        KhDatFileClose(archive->open_member);
    ReleaseTree(archive);
    // Opens must not reach an archive that is gone.
    if (curr_dat == archive)
        curr_dat = nullptr;
    if (archive->owns_memory)
        KhMemFreeFn(archive, khfile_path, __LINE__);
}

void KhDatSet(KHDAT *archive) { curr_dat = archive; }

int KhDatFileFindTree(KHDAT *archive, const char *path)
{
    if (!archive->tree || KhStrLen(path) > KHFILE_PATH_MAX)
        return -1;
    int node = 0;
    const char *component = path;
    for (const char *next; (next = NextComponent(component)) != nullptr; component = next) {
        node = FindChild(archive, node, component, 0);
        if (node < 0)
            return -1;
    }
    int leaf = FindChild(archive, node, component, 1);
    return leaf < 0 ? -1 : -archive->tree[leaf].first - 1;
}

KHFILE KhDatFileOpen(KHDAT *archive, const char *path, int mode)
{
    if (mode != KHFILE_READ || archive->open_member)
        return 0;
    int slot = 0;
    while (slot < KHFILE_MEMBER_FILES && datfiles[slot].in_use)
        slot++;
    if (slot == KHFILE_MEMBER_FILES)
        return 0;
    int member = KhDatFileFindTree(archive, path);
    if (member < 0)
        return 0;
    datfiles[slot] = {archive, archive->offsets[member], archive->sizes[member], 1};
    KhFileSeek(archive->file, archive->offsets[member], KHFILE_FROM_START);
    archive->open_member = KHFILE_MEMBER_FIRST + slot;
    return archive->open_member;
}

static KHDATFILE *Member(KHFILE handle)
{
    unsigned int slot = (unsigned int)(handle - KHFILE_MEMBER_FIRST);
    return slot < KHFILE_MEMBER_FILES && datfiles[slot].in_use ? &datfiles[slot] : nullptr;
}

// Reads are not clipped at the member's end: the archive's following bytes
// come with them.
int KhDatFileRead(KHFILE handle, void *dest, int count)
{
    KHDATFILE *member = Member(handle);
    return member ? KhFileRead(member->archive->file, dest, count) : 0;
}

int KhDatFileSeek(KHFILE handle, int offset, int origin)
{
    KHDATFILE *member = Member(handle);
    if (!member)
        return -1;
    KHFILE file = member->archive->file;
    if (origin == KHFILE_FROM_START)
        KhFileSeek(file, member->offset + offset, KHFILE_FROM_START);
    else if (origin == KHFILE_FROM_CURRENT)
        KhFileSeek(file, offset, KHFILE_FROM_CURRENT);
    else if (origin == KHFILE_FROM_END)
        KhFileSeek(file, member->offset + member->size - offset, KHFILE_FROM_START);
    return KhFilePos(file) - member->offset;
}

int KhDatFilePos(KHFILE handle)
{
    KHDATFILE *member = Member(handle);
    return member ? KhFilePos(member->archive->file) - (int)member->offset : -1;
}

int KhDatFileOpenSize(KHFILE handle)
{
    KHDATFILE *member = Member(handle);
    return member ? (int)member->size : 0;
}

void KhDatFileClose(KHFILE handle)
{
    KHDATFILE *member = Member(handle);
    if (!member)
        return;
    member->archive->open_member = 0;
    member->in_use = 0;
}
