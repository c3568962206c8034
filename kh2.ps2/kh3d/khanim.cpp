// Keyframe animation data: the records, the .ani stream and its loader, the
// library image of game scenes, and evaluation into values and matrices.
#include "kh3d/khanim.h"

#include "kh3d/khnode.h"
#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khcore/khmem.h"
#include "khcore/khstring.h"
#include "khcore/rnc.h"
#include "khmath/khmtxvu0.h"
#include "khmath/khsatfloat.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

static const char khanim_path[] = "..\\kh2.ps2\\kh3d\\khanim";

// An animated channel's constant in a stream: the largest finite float.
static const unsigned int ANIMATED_CHANNEL = 0x7F7FFFFF;

// Holds the number of set bits of every byte value. KhAnimCurveCalcVal2 reads it without testing
// isBitCountTable, so it must be filled before a curve is evaluated; the stream readers see to
// that.
unsigned char BitCountTable[256];
int isBitCountTable;

void buildBitCountTable(void)
{
    // Ascending order matters, since each entry builds on the one for b >> 1: entry 6 is 0 plus
    // entry 3, which is 2. Entry 0 reads itself and relies on static storage starting at zero.
    for (int b = 0; b < 256; b++)
        BitCountTable[b] = (unsigned char)((b & 1) + BitCountTable[b >> 1]);
    isBitCountTable = 1;
}

// The creators below leave pointers, counts and flags unset and later code tests them, so the
// block has to come back zeroed.
static void *Alloc(int size, int line) { return KhMemAllocFn(size, khanim_path, line); }
static void Free(void *data, int line) { KhMemFreeFn(data, khanim_path, line); }

// The count byte holds up to 255 channels; only evaluation stops at nine.
static int ChannelCount(const KHANIMCURVESET *set) { return (unsigned char)set->curve_count; }

// Record and pointer table share one block, the table right behind the record, so a single free
// releases both. The slots start out null.
KHANIMDATA *KhAnimDataCreate(int chunk_count)
{
    int size = (int)sizeof(KHANIMDATA) + chunk_count * (int)sizeof(KHANIMDATACHUNK *);
    KHANIMDATA *data = (KHANIMDATA *)Alloc(size, __LINE__);
    data->chunk_count = chunk_count;
    data->chunks = (KHANIMDATACHUNK **)(data + 1);
    return data;
}

// Leaves key_block and curve_block null, which marks the chunk as hand-built: its curves are then
// freed one by one.
KHANIMDATACHUNK *KhAnimDataChunkCreate(int set_count)
{
    if (set_count < 1)
        KhErrorProlog(khanim_path, __LINE__)("assert");
    KHANIMDATACHUNK *chunk = (KHANIMDATACHUNK *)Alloc(sizeof(KHANIMDATACHUNK), __LINE__);
    chunk->set_count = set_count;
    chunk->sets = (KHANIMCURVESET **)Alloc(set_count * (int)sizeof(KHANIMCURVESET *), __LINE__);
    return chunk;
}

// No channels means no record: a null set is how an empty slot is represented, and the walks over
// a chunk's sets skip it.
KHANIMCURVESET *KhAnimCurveSetCreate(int channel_count)
{
    if (channel_count == 0)
        return nullptr;
    KHANIMCURVESET *set = (KHANIMCURVESET *)Alloc(sizeof(KHANIMCURVESET), __LINE__);
    // constants and curves run in parallel, one entry a channel. A null curve means that the
    // channel takes its constant.
    set->constants = (float *)Alloc(channel_count * (int)sizeof(float), __LINE__);
    set->curves = (KHANIMCURVE **)Alloc(channel_count * (int)sizeof(KHANIMCURVE *), __LINE__);
    // The field is signed, so counts from 128 up are stored as negative numbers, 200 as -56. Read
    // it through ChannelCount, which casts it back.
    set->curve_count = (signed char)channel_count;
    return set;
}

KHANIMCURVE *KhAnimCurveCreate(int key_count)
{
    // Evaluation reads keys[0] without looking at the count, so a curve needs at least one key.
    if (key_count < 1)
        KhErrorProlog(khanim_path, __LINE__)("assert");
    KHANIMCURVE *curve = (KHANIMCURVE *)Alloc(sizeof(KHANIMCURVE), __LINE__);
    curve->keys = (KHANIMKEY *)Alloc(key_count * (int)sizeof(KHANIMKEY), __LINE__);
    curve->key_count = key_count;
    return curve;
}

// For curves that own their keys, as KhAnimCurveCreate makes them. A curve bound by BindCurves
// lies inside curve_block with its keys inside key_block, and must not come here.
void KhAnimCurveDestroy(KHANIMCURVE *curve)
{
    Free(curve->keys, __LINE__);
    Free(curve, __LINE__);
}

void KhAnimCurveSetDestroy(KHANIMCURVESET *set, int free_curves)
{
    if (!set)
        return;
    // Pass 0 for free_curves when the curves belong to a chunk's curve_block; freeing them singly
    // would hand the allocator addresses from the middle of a block.
    if (free_curves)
        for (int c = 0; c < ChannelCount(set); c++)
            if (set->curves[c])
                KhAnimCurveDestroy(set->curves[c]);
    Free(set->curves, __LINE__);
    Free(set->constants, __LINE__);
    Free(set, __LINE__);
}

// Read chunks keep their curves in curve_block; hand-built ones own each.
void KhAnimDataChunkDestroy(KHANIMDATACHUNK *chunk)
{
    // A chunk whose curve records could not be read has a null curve_block too, but BindCurves has
    // then bound nothing, so the set's curves are all null and none is freed wrongly.
    for (int s = 0; s < chunk->set_count; s++)
        KhAnimCurveSetDestroy(chunk->sets[s], chunk->curve_block == nullptr);
    if (chunk->key_block)
        Free(chunk->key_block, __LINE__);
    if (chunk->curve_block)
        Free(chunk->curve_block, __LINE__);
    Free(chunk->sets, __LINE__);
    Free(chunk, __LINE__);
}

void KhAnimDataDestroy(KHANIMDATA *data)
{
    // Slots can be null here: when a stream turns out damaged, KhAnimDataRead destroys the data
    // with the chunks it had not reached still empty.
    for (int c = 0; c < data->chunk_count; c++)
        if (data->chunks[c])
            KhAnimDataChunkDestroy(data->chunks[c]);
    if (data->node_name)
        Free(data->node_name, __LINE__);
    Free(data, __LINE__);
}

// The .ani stream. Every count is checked against the bytes the file has
// left before anything is allocated for it.

typedef struct ANIREADER {
    KHFILE file;
    int left;           // bytes not yet read
    const char *damage; // the first check that failed
} ANIREADER;

// Whether count items of size bytes are left; a failure is remembered.
static int Take(ANIREADER *r, int count, int size, const char *check)
{
    // After the first failure each further take fails as well. Readers can therefore run on
    // without testing every step, and the message names the first cause.
    if (r->damage)
        return 0;
    // Divides the bytes left instead of multiplying the count, which could overflow. With 100
    // bytes left and items of 16, a count of 6 passes and 7 fails.
    if (count < 0 || count > r->left / size) {
        r->damage = check;
        return 0;
    }
    r->left -= count * size;
    return 1;
}

// Gives 0 on damage, which is also a valid value, so callers look at r->damage where the
// difference matters.
static int ReadInt(ANIREADER *r, const char *check) { return Take(r, 1, 4, check) ? KhFileReadInt(r->file) : 0; }

// count items of size bytes into a new block, or null for none.
static void *ReadBlock(ANIREADER *r, int count, int size, const char *check)
{
    // Null comes back both for an empty block and for damage; r->damage tells them apart. An empty
    // block takes nothing from the stream.
    if (count == 0 || !Take(r, count, size, check))
        return nullptr;
    void *block = Alloc(count * size, __LINE__);
    KhFileRead(r->file, block, count * size);
    return block;
}

static char *ReadName(ANIREADER *r)
{
    // The size counts the terminating zero, so size 5 is a name of four letters. Size 0 means the
    // data has no name and is not damage.
    int size = ReadInt(r, "name size");
    char *name = (char *)ReadBlock(r, size, 1, "name size");
    // The last byte has to be the terminator, or string functions would later run past the block.
    // The name is freed here because the caller gets null and could not free it.
    if (name && name[size - 1] != 0) {
        r->damage = "name";
        Free(name, __LINE__);
        return nullptr;
    }
    return name;
}

static int IsAnimatedChannel(float constant)
{
    unsigned int bits;
    // Compares the bit pattern with the mark; the copy avoids reading a float through an integer
    // pointer.
    memcpy(&bits, &constant, sizeof bits);
    return bits == ANIMATED_CHANNEL;
}

// Animated channels take the curve records and key runs in stream order.
static void BindCurves(ANIREADER *r, KHANIMDATACHUNK *chunk, int record_count, int key_total)
{
    // Keys are handed out as consecutive runs. Two animated channels with 3 and 5 keys get keys 0
    // to 2 and 3 to 7. Records or keys left over at the end are accepted.
    int next_key = 0;
    for (int s = 0; s < chunk->set_count && !r->damage; s++) {
        KHANIMCURVESET *set = chunk->sets[s];
        for (int c = 0; set && c < ChannelCount(set) && !r->damage; c++) {
            if (!IsAnimatedChannel(set->constants[c]))
                continue;
            // curve_count starts at 0 and counts the records bound so far, so it doubles as the
            // index of the next one. More animated channels than records is damage.
            if (chunk->curve_count == record_count) {
                r->damage = "curve records";
                return;
            }
            KHANIMCURVE *curve = &chunk->curve_block[chunk->curve_count++];
            if (curve->key_count < 1)
                KhErrorProlog(khanim_path, __LINE__)("assert");
            // next_key never exceeds key_total, so the subtraction cannot go negative, while
            // adding a huge key_count to next_key could overflow.
            if (curve->key_count > key_total - next_key) {
                r->damage = "key block";
                return;
            }
            // Replaces whatever the record's pointer field held in the stream. The run stays part
            // of key_block and is freed with it.
            curve->keys = chunk->key_block + next_key;
            next_key += curve->key_count;
            set->curves[c] = curve;
        }
    }
}

static void ReadSets(ANIREADER *r, KHANIMDATACHUNK *chunk)
{
    // Keeps going after damage, which is harmless: Take then fails, channels stays 0 and the
    // remaining slots stay null.
    for (int s = 0; s < chunk->set_count; s++) {
        unsigned char channels = 0;
        if (Take(r, 1, 1, "set slots"))
            KhFileRead(r->file, &channels, 1);
        // Checks the flags word and all constants in one go, so the reads below need no checks of
        // their own. Nine channels take 40 bytes. A zero channel byte is an empty slot with
        // nothing behind it.
        if (!channels || !Take(r, 1 + channels, 4, "set"))
            continue;
        KHANIMCURVESET *set = KhAnimCurveSetCreate(channels);
        chunk->sets[s] = set;
        set->flags = (unsigned int)KhFileReadInt(r->file);
        for (int c = 0; c < channels; c++)
            set->constants[c] = KhFileReadFloat(r->file);
    }
}

// The chunk as far as it was read; r->damage tells whether it is whole.
static KHANIMDATACHUNK *ReadChunk(ANIREADER *r)
{
    // Stream order is set count, key total, keys, curve count, curve records, sets. The first test
    // stops before any allocation, because without a count there is no chunk to hand back.
    int set_count = ReadInt(r, "set count");
    if (r->damage)
        return nullptr;
    // Every slot takes at least its byte.
    if (set_count > r->left) {
        // Bounds the slot table before it is allocated. A count below 1 passes this test and is
        // caught by KhAnimDataChunkCreate.
        r->damage = "set count";
        return nullptr;
    }
    KHANIMDATACHUNK *chunk = KhAnimDataChunkCreate(set_count);
    int key_total = ReadInt(r, "key total");
    // Keys and curve records are read straight into memory, so the layouts of KHANIMKEY and
    // KHANIMCURVE are part of the file format. Changing a field there breaks existing files.
    chunk->key_block = (KHANIMKEY *)ReadBlock(r, key_total, sizeof(KHANIMKEY), "key total");
    int record_count = ReadInt(r, "curve count");
    chunk->curve_block = (KHANIMCURVE *)ReadBlock(r, record_count, sizeof(KHANIMCURVE), "curve count");
    ReadSets(r, chunk);
    // Has to come last: it needs the constants to see which channels are animated, and both blocks
    // to point into.
    BindCurves(r, chunk, record_count, key_total);
    // Returned even when damaged, so that its blocks hang on the data and KhAnimDataDestroy can
    // release them.
    return chunk;
}

KHANIMDATA *KhAnimDataRead(KHFILE file)
{
    if (!isBitCountTable)
        buildBitCountTable();
    // Counts from the file's present position, so a stream may start in the middle of a file.
    ANIREADER r = {file, KhFileOpenSize(file) - KhFilePos(file), nullptr};
    char *name = ReadName(&r);
    float end_time = 0;
    if (Take(&r, 1, 4, "end time"))
        end_time = KhFileReadFloat(file);
    int chunk_count = ReadInt(&r, "chunk count");
    // A chunk holds three counts and a slot byte at least.
    KHANIMDATA *data = nullptr;
    // 13 is three counts of 4 bytes and one slot byte: with 26 bytes left, at most two chunks are
    // believed. Zero chunks is valid and gives data that poses nothing but identities.
    if (!r.damage && chunk_count >= 0 && chunk_count <= r.left / 13) {
        data = KhAnimDataCreate(chunk_count);
        data->end_time = end_time;
        // From here the data owns the name. The cleanup below therefore frees the name by itself
        // only when no data was created.
        data->node_name = name;
        for (int c = 0; c < chunk_count && !r.damage; c++)
            data->chunks[c] = ReadChunk(&r);
    } else if (!r.damage) {
        r.damage = "chunk count";
    }
    // All failures meet here, so what was built is released in one place and the caller gets
    // either whole data or null.
    if (!r.damage)
        return data;
    if (data)
        KhAnimDataDestroy(data);
    else if (name)
        Free(name, __LINE__);
    KhDebugMsgProlog(khanim_path, __LINE__)("KhAnimDataRead : damaged stream (%s)", r.damage);
    return nullptr;
}

KHANIMDATA *KhAnimDataLoad(const char *name)
{
    if (!isBitCountTable)
        buildBitCountTable();
    // A shared work buffer: the unpacked file only has to last until KhAnimDataRead has copied it
    // into blocks of its own. Nothing in the returned data points into it.
    void *buffer = KhStreamGetOutputBuffer(0);
    KHFILE file = KhFileOpen(name, KHFILE_READ);
    if (!file)
        return nullptr;
    // A packed file unpacks with KHPP_SLACK bytes behind its data.
    int unpacked = KhPPGetSize(file);
    // Unpacked size and slack together must fit the buffer. The test comes before unpacking, as
    // afterwards the overrun would already have happened.
    if (unpacked < 0 || unpacked > khrndr_maxstreamsize - KHPP_SLACK) {
        KhFileClose(file);
        KhDebugMsgProlog(khanim_path, __LINE__)("KhAnimLoad : %s does not fit the stream buffer", name);
        return nullptr;
    }
    int size = KhPPLoadBuffer(file, buffer, khrndr_maxstreamsize);
    KhFileClose(file);
    if (size < 1)
        return nullptr;
    KHFILE memory = KhMemFileOpen(buffer, size, KHFILE_READ);
    if (!memory) {
        KhDebugMsgProlog(khanim_path, __LINE__)("KhAnimLoad : Failed to open animation file %s!", name);
        return nullptr;
    }
    KHANIMDATA *data = KhAnimDataRead(memory);
    // Closed whether or not the read succeeded; data is null when it failed, and the reader has
    // already reported why.
    KhMemFileClose(memory);
    return data;
}

// The chunk's present curves in stream order: set slot, then channel.
static const KHANIMCURVE *NextCurve(const KHANIMDATACHUNK *chunk, int *slot, int *channel)
{
    // slot and channel are the caller's cursor, both 0 at the start. The channel goes back to 0
    // with each new slot, and the channel loop steps past a curve before returning it, so the next
    // call resumes behind it.
    for (; *slot < chunk->set_count; (*slot)++, *channel = 0) {
        const KHANIMCURVESET *set = chunk->sets[*slot];
        while (set && *channel < ChannelCount(set)) {
            const KHANIMCURVE *curve = set->curves[(*channel)++];
            if (curve)
                return curve;
        }
    }
    return nullptr;
}

static void WriteChunk(KHFILE file, const KHANIMDATACHUNK *chunk)
{
    KhFileWriteInt(file, chunk->set_count);
    // Walks the curves three times with the same cursor: for the totals, the keys and the records.
    // All walks must keep one order, because BindCurves matches key runs to records purely by
    // position.
    int key_total = 0, curve_total = 0, slot = 0, channel = 0;
    for (const KHANIMCURVE *curve; (curve = NextCurve(chunk, &slot, &channel)); curve_total++)
        key_total += curve->key_count;
    KhFileWriteInt(file, key_total);
    slot = channel = 0;
    for (const KHANIMCURVE *curve; (curve = NextCurve(chunk, &slot, &channel));)
        for (int k = 0; k < curve->key_count; k++)
            KhAnimKeyWrite(file, &curve->keys[k]);
    KhFileWriteInt(file, curve_total);
    slot = channel = 0;
    for (const KHANIMCURVE *curve; (curve = NextCurve(chunk, &slot, &channel));) {
        // These four words are the memory layout of KHANIMCURVE, as ReadChunk loads the records as
        // one raw block.
        KhFileWriteUnsignedInt(file, curve->mask);
        KhFileWriteInt(file, 0); // where the keys were; readers take the key block's runs
        KhFileWriteInt(file, curve->key_count);
        KhFileWriteUnsignedInt(file, curve->flags);
    }
    for (int s = 0; s < chunk->set_count; s++) {
        const KHANIMCURVESET *set = chunk->sets[s];
        // A lone zero byte stands for an empty slot, and no flags or constants follow it.
        KhFileWriteChar(file, set ? ChannelCount(set) : 0);
        if (!set)
            continue;
        KhFileWriteUnsignedInt(file, set->flags);
        // A channel with a curve must carry the ANIMATED_CHANNEL constant here. BindCurves goes by
        // that mark, so with any other constant the curve would not be bound and later ones would
        // receive the wrong records.
        for (int c = 0; c < ChannelCount(set); c++)
            KhFileWriteFloat(file, set->constants[c]);
    }
}

void KhAnimDataWrite(KHFILE file, const KHANIMDATA *data)
{
    // Counts the terminating zero, which ReadName insists on; a missing name is written as size 0.
    int name_size = data->node_name ? KhStrLen(data->node_name) + 1 : 0;
    KhFileWriteInt(file, name_size);
    if (name_size)
        KhFileWrite(file, data->node_name, name_size);
    KhFileWriteFloat(file, data->end_time);
    KhFileWriteInt(file, data->chunk_count);
    // Every chunk slot has to be filled, since WriteChunk reads the chunk without a null test.
    for (int c = 0; c < data->chunk_count; c++)
        WriteChunk(file, data->chunks[c]);
}

void KhAnimCurveScale(KHANIMCURVE *curve, float scale, float offset)
{
    // Stretching time leaves the values alone but changes everything measured per unit of time.
    // With scale 2 and offset 1, a key at time 3 moves to 7, an inv_dt of 0.5 becomes 0.25 and a
    // slope of 4 becomes 2.
    for (int k = 0; k < curve->key_count; k++) {
        KHANIMKEY *key = &curve->keys[k];
        key->time = key->time * scale + offset;
        key->inv_dt = KhSatDiv(key->inv_dt, scale);
        key->slope = KhSatDiv(key->slope, scale);
    }
}

// The field order must stay that of KHANIMKEY in memory: WriteChunk writes keys through here, and
// ReadChunk loads them as a raw block.
void KhAnimKeyWrite(KHFILE file, const KHANIMKEY *key)
{
    KhFileWriteFloat(file, key->time);
    KhFileWriteFloat(file, key->inv_dt);
    KhFileWriteFloat(file, key->slope);
    KhFileWriteFloat(file, key->value);
}

// Does no check on the bytes left and returns 1 whatever happens, so the caller must make sure
// beforehand that the key is there, as KhAnimCurveRead does.
int KhAnimKeyRead(KHFILE file, KHANIMKEY *key)
{
    key->time = KhFileReadFloat(file);
    key->inv_dt = KhFileReadFloat(file);
    key->slope = KhFileReadFloat(file);
    key->value = KhFileReadFloat(file);
    return 1;
}

void KhAnimCurveWrite(KHFILE file, const KHANIMCURVE *curve)
{
    // A presence word comes first, 0 for no curve. This form differs from a chunk's curve record:
    // the key count precedes the mask, and the keys lie between mask and flags.
    KhFileWriteInt(file, curve != nullptr);
    if (!curve)
        return;
    KhFileWriteInt(file, curve->key_count);
    KhFileWriteUnsignedInt(file, curve->mask);
    for (int k = 0; k < curve->key_count; k++)
        KhAnimKeyWrite(file, &curve->keys[k]);
    KhFileWriteUnsignedInt(file, curve->flags);
}

// Always nine channels: those a set lacks are constant zeros.
void KhAnimCurveSetWrite(KHFILE file, const KHANIMCURVESET *set)
{
    KhFileWriteInt(file, set != nullptr);
    if (!set)
        return;
    KhFileWriteUnsignedInt(file, set->flags);
    // Channels past KHANIM_JOINT_CHANNELS are not written, neither their constants nor their
    // curves.
    for (int c = 0; c < KHANIM_JOINT_CHANNELS; c++)
        KhFileWriteFloat(file, c < ChannelCount(set) ? set->constants[c] : 0.0f);
    for (int c = 0; c < KHANIM_JOINT_CHANNELS; c++)
        KhAnimCurveWrite(file, c < ChannelCount(set) ? set->curves[c] : nullptr);
}

KHANIMCURVE *KhAnimCurveRead(KHFILE file)
{
    if (!KhFileReadInt(file))
        return nullptr;
    int key_count = KhFileReadInt(file);
    // The mask, the keys and the flags must be there.
    int left = KhFileOpenSize(file) - KhFilePos(file);
    // The 8 bytes are the mask and the flags. With 40 bytes left, 32 remain for keys of 16 bytes,
    // so two keys pass and three are damage. Counts below 1 get through here and are caught by
    // KhAnimCurveCreate.
    if (key_count > (left - 8) / (int)sizeof(KHANIMKEY)) {
        KhDebugMsgProlog(khanim_path, __LINE__)("KhAnimCurveRead : damaged stream (keys)");
        return nullptr;
    }
    // The caller owns this curve and its keys, to be released with KhAnimCurveDestroy.
    KHANIMCURVE *curve = KhAnimCurveCreate(key_count);
    curve->mask = KhFileReadUnsignedInt(file);
    for (int k = 0; k < key_count; k++)
        KhAnimKeyRead(file, &curve->keys[k]);
    curve->flags = KhFileReadUnsignedInt(file);
    return curve;
}

// The library image. A first walk checks every offset and count and marks
// each word it visits, so that two records sharing bytes are damage too;
// only then is each pointer field it marked given its own address.

typedef struct LIBIMAGE {
    unsigned char *base;
    int size;
    unsigned char *claimed;  // one bit per word: inside a record already
    unsigned char *pointers; // one bit per word: a pointer field to fix up
} LIBIMAGE;

// Eight words share a byte, lowest bit first: word 10 is bit 2 of byte 1.
static int TestBit(const unsigned char *bits, int word) { return bits[word >> 3] >> (word & 7) & 1; }
static void SetBit(unsigned char *bits, int word) { bits[word >> 3] |= (unsigned char)(1 << (word & 7)); }

// Does no range check. Callers claim the record that holds the word first, which proves that it
// lies inside the image.
static int32_t WordAt(const LIBIMAGE *image, int offset)
{
    int32_t word;
    memcpy(&word, image->base + offset, sizeof word);
    return word;
}

// count items of size bytes (a multiple of 4) at offset, inside the image and
// in no other record.
static int Claim(LIBIMAGE *image, int offset, int count, int size)
{
    // Divides the space left so that a huge count cannot overflow. Offsets must be word-aligned
    // because the bit sets track whole words and the records are later used in place.
    if (offset < 0 || offset % 4 != 0 || count < 0 || count > (image->size - offset) / size)
        return 0;
    // A clash leaves the earlier words of the record claimed. That does no harm, since one failure
    // rejects the whole image.
    for (int word = offset / 4, end = word + count * size / 4; word < end; word++) {
        if (TestBit(image->claimed, word))
            return 0;
        SetBit(image->claimed, word);
    }
    return 1;
}

// The pointer field at field leads to count items of size bytes; target
// becomes their offset, or -1 for null. 0 when they are not in the image.
static int Follow(LIBIMAGE *image, int field, int count, int size, int *target)
{
    // An offset counts from its own field, not from the image's start: a field at 40 holding 24
    // leads to 64, and -16 leads to 24. Zero would be the field itself, so it can stand for null.
    // The 64-bit sum cannot overflow.
    int64_t offset = WordAt(image, field);
    *target = -1;
    if (offset == 0)
        return 1;
    int64_t at = field + offset;
    if (at < 0 || at >= image->size || !Claim(image, (int)at, count, size))
        return 0;
    // Marked only once the target has been claimed. Null fields stay unmarked, or the fix-up would
    // turn them into pointers to themselves.
    SetBit(image->pointers, field / 4);
    *target = (int)at;
    return 1;
}

static int CheckCurve(LIBIMAGE *image, int curve)
{
    // A curve needs a key and a key block that is really there, as evaluation reads keys[0]
    // unchecked.
    int key_count = WordAt(image, curve + offsetof(KHANIMCURVE, key_count)), keys;
    return key_count >= 1 &&
           Follow(image, curve + offsetof(KHANIMCURVE, keys), key_count, sizeof(KHANIMKEY), &keys) && keys >= 0;
}

// count pointer fields at table, each null or leading to a record of size
// bytes that check accepts.
static int CheckTable(LIBIMAGE *image, int table, int count, int size, int (*check)(LIBIMAGE *image, int record))
{
    // Follow claims a record before check descends into it. A second path to the same record fails
    // at its claim, so shared records and loops are both refused.
    for (int i = 0; i < count; i++) {
        int record;
        if (!Follow(image, table + 4 * i, 1, size, &record) || (record >= 0 && !check(image, record)))
            return 0;
    }
    return 1;
}

// The table that the pointer field at field leads to; null only when empty.
static int CheckTableAt(LIBIMAGE *image, int field, int count, int size, int (*check)(LIBIMAGE *image, int record))
{
    int table;
    if (count < 0 || !Follow(image, field, count, 4, &table) || (count && table < 0))
        return 0;
    return CheckTable(image, table, count, size, check);
}

// The count is a single byte, read unsigned in the same way as ChannelCount. The constants may be
// null only for a set without channels, while single entries of the curve table may be null and
// mean constant channels.
static int CheckSet(LIBIMAGE *image, int set)
{
    int count = image->base[set + offsetof(KHANIMCURVESET, curve_count)], constants;
    if (!Follow(image, set + offsetof(KHANIMCURVESET, constants), count, sizeof(float), &constants) ||
        (count && constants < 0))
        return 0;
    return CheckTableAt(image, set + offsetof(KHANIMCURVESET, curves), count, sizeof(KHANIMCURVE), CheckCurve);
}

static int CheckChunk(LIBIMAGE *image, int chunk)
{
    int count = WordAt(image, chunk + offsetof(KHANIMDATACHUNK, set_count));
    // Only the sets are followed; key_block and curve_block are not turned into addresses.
    return CheckTableAt(image, chunk + offsetof(KHANIMDATACHUNK, sets), count, sizeof(KHANIMCURVESET), CheckSet);
}

static int CheckAnimation(LIBIMAGE *image, int data)
{
    int count = WordAt(image, data + offsetof(KHANIMDATA, chunk_count));
    // Only the chunk table is followed here; node_name is left as it stands in the image.
    return CheckTableAt(image, data + offsetof(KHANIMDATA, chunks), count, sizeof(KHANIMDATACHUNK), CheckChunk);
}

// The header: the slot count, a reserved word and the slots.
static int CheckLibrary(LIBIMAGE *image)
{
    // The header must be claimed before its count is read, which also refuses images shorter than
    // 8 bytes.
    if (!Claim(image, 0, 2, 4))
        return 0;
    int count = WordAt(image, 0);
    return count >= 0 && Claim(image, 8, count, 4) &&
           CheckTable(image, 8, count, sizeof(KHANIMDATA), CheckAnimation);
}

// Works in place and allows one run per image, because afterwards the fields hold addresses and no
// longer offsets. The result is the slot table inside the image, so the image must outlive it. Its
// records are not blocks of their own and must not go to KhAnimDataDestroy.
KHANIMDATA **KhAnimLibFixup(void *base, int size)
{
    static_assert(sizeof(void *) == 4, "pointer fields hold 32-bit offsets");
    if (size < 0 || (uintptr_t)base % 4 != 0)
        return nullptr;
    int words = size / 4, bytes = (words + 7) / 8;
    // One block holds both bit sets, claimed first and pointers behind it. The extra byte keeps
    // the size above zero for an empty image.
    unsigned char *bits = (unsigned char *)Alloc(2 * bytes + 1, __LINE__);
    LIBIMAGE image = {(unsigned char *)base, size, bits, bits + bytes};
    int whole = CheckLibrary(&image);
    // Nothing is written until the whole image has passed, so a refused image is left unchanged.
    for (int word = 0; whole && word < words; word++) {
        if (!TestBit(image.pointers, word))
            continue;
        unsigned char *field = image.base + 4 * word;
        // Unsigned addition wraps, so a negative offset correctly leads back to an earlier
        // address.
        uintptr_t address = (uintptr_t)field + (uintptr_t)WordAt(&image, 4 * word);
        memcpy(field, &address, sizeof address);
    }
    Free(bits, __LINE__);
    return whole ? (KHANIMDATA **)(image.base + 8) : nullptr;
}

// Evaluation.

static const float ANGLE_UNITS_PER_RADIAN = 10430.378f; // 65536 / 2 pi
static const float PI = 3.1415927f, TWO_PI = 6.2831855f;

void KhAnimDataCalcTime(const KHANIMDATA *data, KHANIMTIME *t, float time)
{
    if (data->end_time <= time) {
        // An end time of exactly 1 is a single pose: the first frame of the first chunk, whatever
        // time was asked for.
        if (data->end_time == 1.0f && data->chunk_count > 0) {
            t->time = 1.0f;
            t->chunk = 0;
            t->byte_index = 0;
            t->mask = 1;
            return;
        }
        // Stays just before the end, so that the end does not fall into a following chunk. With an
        // end time of 33, time 32.99 is still in chunk 0, while 33 would already select chunk 1.
        time = data->end_time - 0.01f;
    }
    // End times below 1.01 would put the time before the first key.
    if (time < 1.0f)
        time = 1.0f;
    // Chunk -1 is the sign for data without chunks; ChunkAt turns it into null and the joints then
    // get the identity.
    if (data->chunk_count < 1) {
        *t = {time, time, -1, 1, 0};
        return;
    }
    double chunk = floor(((double)time - 1.0) / 32.0);
    // Written as a negation so that a time that is no number, for which comparisons are false, is
    // caught as well.
    if (!(chunk < data->chunk_count)) {
        // Past the chunks (or no number): the last frame of the last chunk.
        chunk = data->chunk_count - 1;
        // With two chunks this is time 64: local time 32, frame 31, byte 3 and mask 255, so all
        // bits of the last chunk count.
        time = (float)(KHANIM_CHUNK_FRAMES * data->chunk_count);
    }
    t->time = time;
    t->chunk = (int)chunk;
    t->local_time = time - (float)(KHANIM_CHUNK_FRAMES * t->chunk);
    int frame = KhSatInt(floorf(t->local_time)) - 1;
    if (frame < 0)
        frame = 0;
    if (frame > KHANIM_CHUNK_FRAMES - 1)
        frame = KHANIM_CHUNK_FRAMES - 1;
    // Prepares the search in a curve's 32-bit mask: whole bytes before byte_index count in full,
    // and mask selects the bits of that byte up to and including this frame. Bit 7 gives (2 << 7)
    // - 1 = 255.
    t->byte_index = frame / 8;
    t->mask = (2 << (frame - 8 * t->byte_index)) - 1;
}

// Each set bit of the curve's mask stands for the frame of one key. Counting the bits up to the
// present frame therefore finds the segment without a search through the key times.
float KhAnimCurveCalcVal2(const KHANIMCURVE *curve, const KHANIMTIME *t)
{
    if (curve->key_count < 2)
        return curve->keys[0].value;
    int k = 0;
    for (int b = 0; b < t->byte_index; b++)
        k += BitCountTable[curve->mask >> 8 * b & 0xFF];
    // k is the number of keys at or before the frame, and so the index of the next key. With bits
    // 0, 8 and 20 set and frame 17, bytes 0 and 1 give 2 and the rest gives 0, so the segment runs
    // from keys[1] to keys[2].
    k += BitCountTable[curve->mask >> 8 * t->byte_index & t->mask & 0xFF];
    // A mask that does not match the keys still stays inside them.
    if (k > curve->key_count - 1)
        k = curve->key_count - 1;
    // Keeps keys[k - 1] valid when no key lies at or before the frame; the first segment is then
    // used.
    if (k < 1)
        k = 1;
    const KHANIMKEY *p = &curve->keys[k - 1], *n = &curve->keys[k];
    // A stepped curve holds the earlier key's value through the segment; slopes and the next key's
    // value play no part.
    if (curve->flags & KHANIMCURVE_STEP)
        return p->value;
    // Cubic Hermite form: u runs from 0 to 1 over the segment, and multiplying the slopes by its
    // length turns them into change per u. With values 0 and 10, flat slopes and u = 0.5, D is -10
    // and the result is 0.25 * (-10 + 30) = 5.
    float u = (t->time - p->time) * p->inv_dt;
    float d = n->time - p->time;
    float m0 = p->slope * d, m1 = n->slope * d;
    float D = p->value - n->value;
    return u * (u * (u * (2 * D + m0 + m1) - 3 * D - 2 * m0 - m1) + m0) + p->value;
}

// Channels a set does not have read 0.
static float ChannelValue(const KHANIMCURVESET *set, int c, const KHANIMTIME *t)
{
    if (c >= ChannelCount(set))
        return 0.0f;
    const KHANIMCURVE *curve = set->curves[c];
    // An existing curve wins, since the constant beside it is normally just the ANIMATED_CHANNEL
    // mark and no usable value.
    return curve ? KhAnimCurveCalcVal2(curve, t) : set->constants[c];
}

static void ChannelVec(const KHANIMCURVESET *set, int first, const KHANIMTIME *t, KHVEC *v)
{
    *v = {ChannelValue(set, first, t), ChannelValue(set, first + 1, t), ChannelValue(set, first + 2, t)};
}

static float ConstantValue(const KHANIMCURVESET *set, int c)
{
    return c < ChannelCount(set) ? set->constants[c] : 0.0f;
}

// A full turn is 65536 units, so a quarter turn of 1.5708 radians becomes about 16384.
static int AngleUnits(float radians) { return KhSatInt(radians * ANGLE_UNITS_PER_RADIAN); }

// F M F with F = diag(1, 1, -1, 1): the files' handedness into the engine's.
static void FlipHandedness(KHMTX *m)
{
    // Negates the third row and the third column. Their crossing, m[2][2], would be negated twice
    // and so is left out; the last line turns the translation's z.
    m->m[0][2] = -m->m[0][2];
    m->m[1][2] = -m->m[1][2];
    m->m[2][0] = -m->m[2][0];
    m->m[2][1] = -m->m[2][1];
    m->m[2][3] = -m->m[2][3];
    m->m[3][2] = -m->m[3][2];
}

static void AddTranslation(KHMTX *m, const KHVEC *t)
{
    // Row 3 holds the translation. Adding to it directly leaves rotation and scale alone, and the
    // offset is not turned or scaled by them.
    m->m[3][0] += t->x;
    m->m[3][1] += t->y;
    m->m[3][2] += t->z;
}

void KhAnimCurveSetApplyToMatrix(const KHANIMCURVESET *set, const KHANIMTIME *t, KHMTX *m)
{
    // Without the rotate flag the matrix must still be set, since the steps below change it in
    // place. The translation is read whatever the flags say.
    if (set->flags & KHANIMSET_ROTATE) {
        KHVEC r;
        ChannelVec(set, KHANIM_ROTATE, t, &r);
        KHANGVEC angles = {AngleUnits(r.x), AngleUnits(r.y), AngleUnits(r.z)};
        KhMtxSetRotateXYZ(m, &angles);
    } else {
        KhMtxSetIdentity(m);
    }
    if (set->flags & KHANIMSET_SCALE) {
        KHVEC s;
        ChannelVec(set, KHANIM_SCALE, t, &s);
        KhMtxPreScale(m, &s);
    }
    KHVEC translation;
    ChannelVec(set, KHANIM_TRANSLATE, t, &translation);
    AddTranslation(m, &translation);
    // Comes last, because all parts up to here are in the files' handedness and must be converted
    // together, exactly once.
    FlipHandedness(m);
}

// The joint paths share one composition; characters take it on the vector
// unit's forms, node graphs on the plain ones.

typedef struct MATRIXFORMS {
    // ComposeJoint and SetJointRotation call these without null tests, so a table needs all four
    // entries.
    void (*set_rotate_xyz)(KHMTX *m, const KHANGVEC *angles);
    void (*mul_r)(KHMTX *d, const KHMTX *a, const KHMTX *b);
    void (*pre_scale)(KHMTX *m, const KHVEC *s);
    void (*scale)(KHMTX *m, const KHVEC *s);
} MATRIXFORMS;

static const MATRIXFORMS vu0_forms = {KhMtxSetRotateXYZVU0, KhMtxMulRVU0, KhMtxPreScaleVU0, KhMtxScaleVU0};
static const MATRIXFORMS plain_forms = {KhMtxSetRotateXYZ, KhMtxMulR, KhMtxPreScale, KhMtxScale};

// A joint's evaluated channels; flags as a set's, with the control record's
// rotation and scale added.
typedef struct JOINTPOSE {
    // Rotation is in radians, still without the control record's orient offset, which
    // SetJointRotation adds. Vectors that were not evaluated are zero.
    KHVEC rotation, scale, translation;
    unsigned int flags;
} JOINTPOSE;

// Lets the control record be null: it then has no flags, and no caller goes on to read its
// offsets.
static int ControlFlags(const KHJOINTCTRL *ctrl) { return ctrl ? ctrl->flags : 0; }

static void AddTranslationOffset(JOINTPOSE *pose, const KHJOINTCTRL *ctrl)
{
    if (ControlFlags(ctrl) & KHJOINTCTRL_TRANS)
        KhVecAdd(&pose->translation, &pose->translation, &ctrl->trans_offset);
}

static void AddControlOffsets(JOINTPOSE *pose, const KHJOINTCTRL *ctrl)
{
    int flags = ControlFlags(ctrl);
    // Only switches the rotation on, so that ComposeJoint calls SetJointRotation even for a set
    // that does not rotate. The offset itself is added there; adding it here too would count it
    // twice.
    if (flags & KHJOINTCTRL_ORIENT)
        pose->flags |= KHANIMSET_ROTATE;
    if (flags & KHJOINTCTRL_SCALE) {
        pose->flags |= KHANIMSET_SCALE;
        // The offset is added to the scale and not multiplied with it: scale 1 and offset 0.5 give
        // 1.5.
        KhVecAdd(&pose->scale, &pose->scale, &ctrl->scale_offset);
    }
    AddTranslationOffset(pose, ctrl);
}

static void PoseFromSet(JOINTPOSE *pose, const KHANIMCURVESET *set, const KHANIMTIME *t)
{
    *pose = {};
    pose->flags = set->flags;
    if (set->flags & KHANIMSET_ROTATE)
        ChannelVec(set, KHANIM_ROTATE, t, &pose->rotation);
    if (set->flags & KHANIMSET_SCALE)
        ChannelVec(set, KHANIM_SCALE, t, &pose->scale);
    ChannelVec(set, KHANIM_TRANSLATE, t, &pose->translation);
}

static float Mix(float a, float b, float w) { return a * (1 - w) + b * w; }

static void MixVec(KHVEC *d, const KHVEC *a, const KHVEC *b, float w)
{
    *d = {Mix(a->x, b->x, w), Mix(a->y, b->y, w), Mix(a->z, b->z, w)};
}

// Turns through the short way between two angles.
static float MixAngle(float a, float b, float w)
{
    // Angles are radians, and one correction by a full turn is made, which suffices while they are
    // less than one and a half turns apart. Mixing 3 and -3 by half first moves 3 to -3.283 and
    // gives -3.142, where a plain mix would swing through 0.
    if (a - b > PI)
        a -= TWO_PI;
    if (b - a > PI)
        b -= TWO_PI;
    return Mix(a, b, w);
}

static void BlendPose(JOINTPOSE *pose, const KHANIMCURVESET *a, const KHANIMTIME *ta, const KHANIMCURVESET *b,
                      const KHANIMTIME *tb, const KHJOINTCTRL *ctrl, float w)
{
    *pose = {};
    // A part that either set has is blended for both. The set without the flag still supplies its
    // channels, or 0 for channels it lacks.
    pose->flags = a->flags | b->flags;
    KHVEC va, vb;
    // The control record counts here as well, because AddControlOffsets will switch these parts on
    // afterwards and the channels must have been evaluated by then.
    if (pose->flags & KHANIMSET_ROTATE || ControlFlags(ctrl) & KHJOINTCTRL_ORIENT) {
        ChannelVec(a, KHANIM_ROTATE, ta, &va);
        ChannelVec(b, KHANIM_ROTATE, tb, &vb);
        pose->rotation = {MixAngle(va.x, vb.x, w), MixAngle(va.y, vb.y, w), MixAngle(va.z, vb.z, w)};
    }
    if (pose->flags & KHANIMSET_SCALE || ControlFlags(ctrl) & KHJOINTCTRL_SCALE) {
        ChannelVec(a, KHANIM_SCALE, ta, &va);
        ChannelVec(b, KHANIM_SCALE, tb, &vb);
        MixVec(&pose->scale, &va, &vb, w);
    }
    ChannelVec(a, KHANIM_TRANSLATE, ta, &va);
    ChannelVec(b, KHANIM_TRANSLATE, tb, &vb);
    MixVec(&pose->translation, &va, &vb, w);
}

// Angle units from radians; limits apply to the angle reduced to 16 bits.
static void SetJointRotation(KHMTX *m, const KHVEC *rotation, const KHJOINTCTRL *ctrl, const MATRIXFORMS *forms)
{
    KHVEC r = *rotation;
    int flags = ControlFlags(ctrl);
    // The offset joins in radians, before the conversion, and goes into a copy so that the pose
    // stays unchanged.
    if (flags & KHJOINTCTRL_ORIENT)
        KhVecAdd(&r, &r, &ctrl->orient_offset);
    int angle[3] = {AngleUnits(r.x), AngleUnits(r.y), AngleUnits(r.z)};
    // Limits apply only together with the orient flag; without it the loop does not run.
    for (int axis = 0; axis < 3 && flags & KHJOINTCTRL_ORIENT; axis++) {
        // The three limit flags must be neighbouring bits in the order x, y, z, as the shift steps
        // from one axis to the next.
        if (!(flags & KHJOINTCTRL_LIMIT_X << axis))
            continue;
        // Brings the angle into -32768 to 32767, the range the limits are compared in. 40000
        // becomes -25536, which is the same direction, since 65536 is a full turn.
        angle[axis] = (short)(angle[axis] & 0xFFFF);
        if (angle[axis] > ctrl->limit_max[axis])
            angle[axis] = ctrl->limit_max[axis];
        else if (angle[axis] < ctrl->limit_min[axis])
            angle[axis] = ctrl->limit_min[axis];
    }
    KHANGVEC angles = {angle[0], angle[1], angle[2]};
    forms->set_rotate_xyz(m, &angles);
}

// pivot null: none.
static void ComposeJoint(const JOINTPOSE *pose, const KHJOINTCTRL *ctrl, const KHMTX *orient, const KHVEC *pivot,
                         const KHVEC *parent_scale, KHMTX *out, const MATRIXFORMS *forms)
{
    // Either branch sets the whole matrix, so out need not hold anything beforehand. The order of
    // the following steps is part of the result and cannot be changed freely.
    if (pose->flags & KHANIMSET_ROTATE)
        SetJointRotation(out, &pose->rotation, ctrl, forms);
    else
        KhMtxSetIdentity(out);
    // Applied even to a joint without rotation. out is both source and destination, so each mul_r
    // form has to cope with that.
    if (pose->flags & KHANIMSET_ORIENT)
        forms->mul_r(out, out, orient);
    if (pose->flags & KHANIMSET_SCALE)
        forms->pre_scale(out, &pose->scale);
    // Takes the parent's scale out again: a parent scaled by 2 gives a factor of 0.5. A null
    // parent_scale means there is nothing to undo.
    if (pose->flags & KHANIMSET_COMPENSATE && parent_scale) {
        KHVEC undo = {KhSatRecip(parent_scale->x), KhSatRecip(parent_scale->y), KhSatRecip(parent_scale->z)};
        forms->scale(out, &undo);
    }
    // Added after both scales, so neither of them changes the translation.
    AddTranslation(out, &pose->translation);
    // Turns and scales about the pivot instead of the origin: one shift before the joint's matrix
    // and the opposite one after it. For a matrix without rotation or scale the two cancel out.
    if (pivot) {
        KhMtxPreTranslate(out, pivot);
        out->m[3][0] -= pivot->x;
        out->m[3][1] -= pivot->y;
        out->m[3][2] -= pivot->z;
    }
    FlipHandedness(out);
}

static void AccumulateScale(const JOINTPOSE *pose, const KHVEC *parent_scale, KHVEC *scale)
{
    // The parent is copied before the result is written, so scale and parent_scale may be the same
    // vector. Without a parent, one is used.
    KHVEC parent = parent_scale ? *parent_scale : khvec_one, accumulated = parent;
    if (pose->flags & KHANIMSET_SCALE)
        accumulated = {pose->scale.x * parent.x, pose->scale.y * parent.y, pose->scale.z * parent.z};
    // Matches the undo step in ComposeJoint. With scale 3 under a parent of 2 the product is 6,
    // and compensation brings it back to 3.
    if (pose->flags & KHANIMSET_COMPENSATE && parent_scale)
        accumulated = {KhSatDiv(accumulated.x, parent.x), KhSatDiv(accumulated.y, parent.y),
                       KhSatDiv(accumulated.z, parent.z)};
    *scale = accumulated;
}

static const KHVEC *JointPivot(const KHJOINT *joint) { return joint->flags & KHJOINT_PIVOT ? &joint->pivot : nullptr; }

void KhAnimCurveSetApplyToJoint2(const KHANIMCURVESET *set, const KHANIMTIME *t, const KHJOINT *joint,
                                 KHVEC *scale, const KHVEC *parent_scale, KHMTX *out, const KHJOINTCTRL *ctrl)
{
    JOINTPOSE pose;
    PoseFromSet(&pose, set, t);
    // Must run before ComposeJoint, since it can switch on rotation and scale that the set itself
    // does not have.
    AddControlOffsets(&pose, ctrl);
    ComposeJoint(&pose, ctrl, &joint->orient, JointPivot(joint), parent_scale, out, &vu0_forms);
    // The result is in the form that the joint's children take as their parent_scale.
    AccumulateScale(&pose, parent_scale, scale);
}

// The rotation always, the translation from the constants, no scale.
void KhAnimCurveSetApplyToJointBasic(const KHANIMCURVESET *set, const KHANIMTIME *t, const KHJOINT *joint,
                                     KHVEC *scale, const KHVEC *parent_scale, KHMTX *out, const KHJOINTCTRL *ctrl)
{
    JOINTPOSE pose = {};
    // Leaves out the scale and compensate flags whatever the set has, so ComposeJoint skips both
    // steps and AccumulateScale passes the parent's scale on unchanged.
    pose.flags = KHANIMSET_ROTATE | (set->flags & KHANIMSET_ORIENT);
    ChannelVec(set, KHANIM_ROTATE, t, &pose.rotation);
    pose.translation = {ConstantValue(set, KHANIM_TRANSLATE), ConstantValue(set, KHANIM_TRANSLATE + 1),
                        ConstantValue(set, KHANIM_TRANSLATE + 2)};
    // Of the control record, the translation offset is added here, and ComposeJoint still applies
    // the orient offset and limits. The scale offset has no effect on this path.
    AddTranslationOffset(&pose, ctrl);
    ComposeJoint(&pose, ctrl, &joint->orient, nullptr, nullptr, out, &vu0_forms);
    AccumulateScale(&pose, parent_scale, scale);
}

void KhAnimCurveSetApplyBlendToJoint2(const KHANIMCURVESET *a, const KHANIMTIME *ta, const KHANIMCURVESET *b,
                                      const KHANIMTIME *tb, const KHJOINT *joint, KHVEC *scale,
                                      const KHVEC *parent_scale, KHMTX *out, const KHJOINTCTRL *ctrl, float w)
{
    JOINTPOSE pose;
    BlendPose(&pose, a, ta, b, tb, ctrl, w);
    // Added after blending, so the control offsets act in full whatever the weight w is.
    AddControlOffsets(&pose, ctrl);
    ComposeJoint(&pose, ctrl, &joint->orient, JointPivot(joint), parent_scale, out, &vu0_forms);
    AccumulateScale(&pose, parent_scale, scale);
}

// Node-graph instances: an animation posing a joint hierarchy's local
// matrices, each joint's own scale kept in the node.

KHANIM *KhAnimCreate(KHANIMDATA *data)
{
    // The data is borrowed: KhAnimDestroy does not free it, so it must outlive the instance and be
    // destroyed separately.
    KHANIM *anim = (KHANIM *)Alloc(sizeof(KHANIM), __LINE__);
    anim->data = data;
    return anim;
}

// Two missing names count as the same; a missing name and a real one do not.
static int SameName(const char *a, const char *b) { return a == b || (a && b && strcmp(a, b) == 0); }

KHANIM *KhAnimCreateNode(KHANIMDATA *data, KHNODE *node)
{
    if (!data || !node)
        return nullptr;
    // The given node is tried first. Otherwise the data's name is looked up from it; data without
    // a name matches only a node without one.
    if (!SameName(node->name, data->node_name))
        node = data->node_name ? KhNodeFindByName(node, data->node_name) : nullptr;
    // The node must be a joint because the posing code casts it to KHJOINTNODE. This also catches
    // a name that was not found.
    if (!node || node->type != KHNODE_JOINT)
        return nullptr;
    KHANIM *anim = KhAnimCreate(data);
    anim->node = node;
    return anim;
}

void KhAnimDestroy(KHANIM *anim)
{
    if (!anim)
        return;
    for (void *block : anim->blocks)
        if (block)
            Free(block, __LINE__);
    Free(anim, __LINE__);
}

static KHANIMDATACHUNK *ChunkAt(const KHANIMDATA *data, const KHANIMTIME *t)
{
    // Null stands for data without chunks, which the appliers turn into the identity.
    return t->chunk < 0 ? nullptr : data->chunks[t->chunk];
}

static const KHANIMCURVESET *SetOrNull(const KHANIMDATACHUNK *chunk, int index)
{
    return index >= 0 && index < chunk->set_count ? chunk->sets[index] : nullptr;
}

static const KHVEC *ParentScale(const KHNODE *node)
{
    const KHNODE *parent = node->parent;
    // A parent that is no joint has no scale field, so null is given and nothing is compensated.
    return parent && parent->type == KHNODE_JOINT ? &((const KHJOINTNODE *)parent)->scale : nullptr;
}

static void PoseJointNode(KHNODE *node, const JOINTPOSE *pose)
{
    KHJOINTNODE *joint = (KHJOINTNODE *)node;
    const KHVEC *pivot = joint->joint_flags & KHJOINT_PIVOT ? &joint->pivot : nullptr;
    // Reads the parent's scale from its node, so parents must be posed before their children; the
    // pre-order walks below ensure that.
    ComposeJoint(pose, nullptr, &joint->orient, pivot, ParentScale(node), &joint->local, &plain_forms);
    // Without the scale flag the node keeps the scale it had, and its children go on compensating
    // for that one.
    if (pose->flags & KHANIMSET_SCALE)
        joint->scale = pose->scale;
}

// Data without chunks poses every joint at the identity.
static void KhAnimCurveSetApplyToJoint(const KHANIMDATACHUNK *chunk, const KHANIMTIME *t, int index, KHNODE *node)
{
    if (!chunk) {
        ((KHJOINTNODE *)node)->local = khmtx_identity;
        return;
    }
    if (index < 0 || index >= chunk->set_count)
        KhErrorProlog(khanim_path, __LINE__)("Invalid KHANIM Index.");
    const KHANIMCURVESET *set = chunk->sets[index];
    if (!set)
        KhErrorProlog(khanim_path, __LINE__)("Invalid KHANIMCURVESET.");
    JOINTPOSE pose;
    PoseFromSet(&pose, set, t);
    PoseJointNode(node, &pose);
}

static void KhAnimCurveSetApplyBlendToJoint(const KHANIMDATACHUNK *chunk_a, const KHANIMTIME *ta,
                                            const KHANIMDATACHUNK *chunk_b, const KHANIMTIME *tb, int index,
                                            KHNODE *node, float w)
{
    if (!chunk_a || !chunk_b) {
        ((KHJOINTNODE *)node)->local = khmtx_identity;
        return;
    }
    // An index out of range and an empty slot both become null here, so one test covers them.
    const KHANIMCURVESET *a = SetOrNull(chunk_a, index), *b = SetOrNull(chunk_b, index);
    if (!a || !b)
        KhErrorProlog(khanim_path, __LINE__)("Invalid KHANIMCURVESET");
    JOINTPOSE pose;
    BlendPose(&pose, a, ta, b, tb, nullptr, w);
    PoseJointNode(node, &pose);
}

// Joints with children take one set each, in pre-order.
static int KhAnimApplyInternal(const KHANIMDATACHUNK *chunk, const KHANIMTIME *t, int index, KHNODE *node)
{
    if (node->type != KHNODE_JOINT) {
        // A non-joint is accepted as a leaf, taking no set. With children it is an error, because
        // the joints below it would be cut off from the hierarchy.
        if (node->child)
            KhErrorProlog(khanim_path, __LINE__)("Non-joint node in joint hierarchy.");
        return index;
    }
    // A joint without children takes no set and is not posed. For a root with a leaf and a joint
    // that has one leaf child, the root takes set 0, that joint set 1, and the walk returns 2.
    if (node->child)
        KhAnimCurveSetApplyToJoint(chunk, t, index++, node);
    for (KHNODE *child = node->child; child; child = child->sibling)
        index = KhAnimApplyInternal(chunk, t, index, child);
    return index;
}

int KhAnimApply(KHANIM *anim, int first, float time)
{
    anim->applied = 0;
    KHANIMTIME t;
    KhAnimDataCalcTime(anim->data, &t, time);
    // Returns the index behind the last set used, so a further hierarchy can go on from there.
    return KhAnimApplyInternal(ChunkAt(anim->data, &t), &t, first, anim->node);
}

static int KhAnimDataApplyBlendInternal(const KHANIMDATACHUNK *chunk_a, const KHANIMTIME *ta,
                                        const KHANIMDATACHUNK *chunk_b, const KHANIMTIME *tb, int index,
                                        KHNODE *node, float w)
{
    // Unlike the unblended walk, this one passes over a non-joint and everything below it without
    // an error.
    if (node->type != KHNODE_JOINT)
        return index;
    if (node->child)
        KhAnimCurveSetApplyBlendToJoint(chunk_a, ta, chunk_b, tb, index++, node, w);
    for (KHNODE *child = node->child; child; child = child->sibling)
        index = KhAnimDataApplyBlendInternal(chunk_a, ta, chunk_b, tb, index, child, w);
    return index;
}

int KhAnimApplyBlend(KHANIM *a, KHANIM *b, int first, float time_a, float time_b, float w)
{
    a->applied = 0;
    b->applied = 0;
    KHANIMTIME ta, tb;
    KhAnimDataCalcTime(a->data, &ta, time_a);
    KhAnimDataCalcTime(b->data, &tb, time_b);
    // One walk poses one hierarchy, so both instances must be bound to the same node. Otherwise no
    // matrix is touched and 0 is returned.
    if (a->node != b->node) {
        KhWarningProlog(khanim_path, __LINE__)("Trying to blend animations that are acting on different nodes!!");
        return 0;
    }
    // A single index serves both chunks, so the two animations must list their sets in the same
    // joint order.
    return KhAnimDataApplyBlendInternal(ChunkAt(a->data, &ta), &ta, ChunkAt(b->data, &tb), &tb, first, a->node, w);
}
