// Block files: the chunk reader on any handle, the chunk writer on device
// files, and the pointer fix-ups that let a converter store in-memory
// structures as self-relative offsets.
#include "khcore/khfile.h"

#include "khcore/kherror.h"

#include <cstdint>

static const char khfile_path[] = "..\\kh2.ps2\\khcore\\khfile";

enum { BLOCK_HEADER_SIZE = 8 };

KHBLKINFO blkinfo[KHFILE_BLOCK_STACK];
KHBLKINFO wblkinfo[KHFILE_BLOCK_STACK];
int blkcnt = 1;
int wblkcnt = 1;
KHADDRREF addr_ref[KHFILE_ADDRESSES];
KHADDRREF addr_pos[KHFILE_ADDRESSES];
int ref_count;
int pos_count;

// The chunk's id in file order, for the messages.
#define ID_CHARS(id) (char)(id), (char)((id) >> 8), (char)((id) >> 16), (char)((id) >> 24)

unsigned int KhFileBeginBlkRead(KHFILE handle, unsigned int expected_id)
{
    // A file nested deeper than the stack holds ends where the stack does.
    if (blkcnt >= KHFILE_BLOCK_STACK)
        return 0;
    KHBLKINFO *entry = &blkinfo[blkcnt];
    int position = KhFilePos(handle);
    if (blkcnt > 1) {
        const KHBLKINFO *enclosing = entry - 1;
        if ((int64_t)position >= (int64_t)enclosing->start + enclosing->size)
            return 0;
    }
    unsigned int id = KhFileReadUnsignedInt(handle);
    int64_t size = KhFileReadInt(handle);
    if (size < 0)
        size = -size;
    // A chunk shorter than its own header would be entered again and again:
    // it ends the enclosing chunk, as does a header cut off by the file's end
    // or a size that has no positive value.
    if (size < BLOCK_HEADER_SIZE || size > INT32_MAX)
        return 0;
    entry->id = id;
    entry->size = (int)size;
    entry->start = position;
    blkcnt++;
    if (expected_id && id != expected_id)
        KhErrorProlog(khfile_path, __LINE__)("KhFileBeginBlkRead : Block header mismatch!");
    return id;
}

void KhFileEndBlkRead(KHFILE handle)
{
    if (blkcnt <= 1)
        return;
    const KHBLKINFO *entry = &blkinfo[--blkcnt];
    int64_t end = (int64_t)entry->start + entry->size;
    if (end > INT32_MAX)
        end = INT32_MAX;
    int position = KhFilePos(handle);
    if (position == end)
        return;
    if (position > end)
        KhDebugMsgProlog(khfile_path, __LINE__)("KhFileendBlockRead : read past end of block");
    KhFileSeek(handle, (int)end, KHFILE_FROM_START);
}

int KhFileGetBlkSize(void) { return blkinfo[blkcnt - 1].size; }

void KhFileBeginBlkWrite(KHFILE handle, unsigned int id, int negative)
{
    KH_ASSERT(khfile_path, wblkcnt < KHFILE_BLOCK_STACK);
    KHBLKINFO *entry = &wblkinfo[wblkcnt++];
    entry->id = id;
    entry->size = negative ? -1 : 1;
    entry->start = KhFilePos(handle);
    // The id again stands in for the size until the chunk is closed.
    KhFileWriteUnsignedInt(handle, id);
    KhFileWriteUnsignedInt(handle, id);
    KhDebugMsgProlog(khfile_path, __LINE__)("KhFileBeginBlkWrite : writing block... (id %c%c%c%c)",
                                            ID_CHARS(id));
}

void KhFileEndBlkWrite(KHFILE handle)
{
    KH_ASSERT(khfile_path, wblkcnt > 1);
    const KHBLKINFO *entry = &wblkinfo[--wblkcnt];
    int position = KhFilePos(handle);
    int length = position - entry->start;
    int padding = iff_padsize - length % iff_padsize;
    if (padding != iff_padsize) {
        static const unsigned char zeros[iff_padsize] = {};
        KhFileWrite(handle, zeros, padding);
        length += padding;
        position += padding;
    }
    if (entry->size < 0)
        length = -length;
    KhFileSeek(handle, entry->start + 4, KHFILE_FROM_START);
    KhFileWriteInt(handle, length);
    KhFileSeek(handle, position, KHFILE_FROM_START);
    KhDebugMsgProlog(khfile_path, __LINE__)("KhFileEndBlkWrite : ...close block (id %c%c%c%c, size %d)",
                                            ID_CHARS(entry->id), length);
}

void KhFileResetAddress(void)
{
    ref_count = 0;
    pos_count = 0;
}

void KhFileWriteAddress(KHFILE handle, const void *pointer)
{
    if (pointer) {
        KH_ASSERT(khfile_path, ref_count < KHFILE_ADDRESSES);
        addr_ref[ref_count++] = {pointer, KhFilePos(handle)};
    }
    KhFileWriteInt(handle, 0);
}

void KhFileSetAddress(KHFILE handle, const void *pointer)
{
    if (!pointer)
        return;
    int index = 0;
    while (index < pos_count && addr_pos[index].pointer != pointer)
        index++;
    KH_ASSERT(khfile_path, index < KHFILE_ADDRESSES);
    if (index == pos_count)
        pos_count++;
    addr_pos[index] = {pointer, KhFilePos(handle)};
}

// Each placeholder gets the distance from itself to its object, so that a
// loader turns it into a pointer by adding the field's own address.
void KhFilePatchAddress(KHFILE handle)
{
    for (int ref = 0; ref < ref_count; ref++) {
        for (int pos = 0; pos < pos_count; pos++) {
            if (addr_pos[pos].pointer != addr_ref[ref].pointer)
                continue;
            KhFileSeek(handle, addr_ref[ref].position, KHFILE_FROM_START);
            KhFileWriteInt(handle, addr_pos[pos].position - addr_ref[ref].position);
        }
    }
    KhFileSeek(handle, 0, KHFILE_FROM_END);
}

int KhFileAlign(KHFILE handle, int mask)
{
    static const unsigned char filler = 0xFE;
    int written = 0;
    // A file that takes no more bytes cannot be aligned further.
    while ((KhFilePos(handle) & mask) != 0 && KhFileWrite(handle, &filler, 1) == 1)
        written++;
    return written;
}
