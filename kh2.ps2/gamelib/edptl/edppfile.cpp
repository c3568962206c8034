// Effect files: a version, a type count, the type records, before version 4
// the old 64-entry pointer table, and the placed emitters of the level list.
// Fields are little-endian, one after another; a field that a version lacks
// takes no room. The memory-card form has the same records, except that the
// cut radii are there from version 4 on.
#include "gamelib/edptl/edptl.h"

#include "kh3d/khstream.h"
#include "khcore/kherror.h"
#include "khps2/ps2mc.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

static const char edptl_path[] = "..\\kh2.ps2\\gamelib\\edptl";

enum {
    FILE_CUT_RADII_FROM = 6,
    CARD_CUT_RADII_FROM = 4,
    COUNTED_FROM = 2,         // before: 64 records
    LEVEL_TYPES_FROM = 4,     // before: slot 0 first, then the pointer table
    COUNTED_EMITTERS_FROM = 5,
    POINTER_TABLE_BYTES = DEB_TYPES * 4,
    OLD_EMITTER_BYTES = 28,
    NOT_A_FIELD = -1,
};

enum FieldKind { NAME, S8, S16, S32, F32 };

// One run of fields of the same kind, consecutive in EffectType; `since`
// and `until` bound the versions that store it. The two words before
// emit_velocity of versions 1 to 6 are read and dropped. CUT_RADII marks
// the cut radii, whose first version depends on the form.
enum { CUT_RADII = -1, ALWAYS = 1, FOREVER = EDPP_FILE_VERSION };

typedef struct RecordField {
    int offset;
    FieldKind kind;
    int count;
    int since, until;
} RecordField;

#define FIELD(name, kind, count) {(int)offsetof(EffectType, name), kind, count, ALWAYS, FOREVER}

static const RecordField record_fields[] = {
    FIELD(name, NAME, DEB_NAME_BYTES),
    FIELD(gen_rate, S16, 7),
    FIELD(gen_sort, S8, 4),
    FIELD(aux_distance, F32, 1),
    {(int)offsetof(EffectType, cut_on_radius), F32, 2, CUT_RADII, FOREVER},
    {(int)offsetof(EffectType, draw_cut_off_radius), F32, 1, 10, FOREVER},
    {NOT_A_FIELD, S32, 2, ALWAYS, 6},
    FIELD(emit_velocity, F32, 1),
    FIELD(rand_emit, F32, 12),  // rand_emit, rand_emit_scale, rand_start, rand_start_scale
    FIELD(pos_scale, F32, 12),  // pos_scale, pos_base, vel_scale, vel_base
    FIELD(gravity, F32, 2),     // gravity, life
    FIELD(aux_count, S16, 1),
    FIELD(aux_first, S8, 2),    // aux_first, aux_rate
    FIELD(aux_packed, F32, 5),  // aux_packed and the wobble
    FIELD(colour_grad, F32, 4 * DEB_STAGES),
    FIELD(alpha_grad, F32, 2 * DEB_STAGES),
    FIELD(min_size, F32, 2),
    FIELD(width_grad, F32, 2 * DEB_STAGES),
    FIELD(height_grad, F32, 2 * DEB_STAGES),
    FIELD(min_rotation, F32, 2),
    FIELD(rotation_grad, F32, 2 * DEB_STAGES),
    FIELD(aux_grad_a, F32, 2 * DEB_STAGES),
    FIELD(aux_grad_b, F32, 2 * DEB_STAGES),
    FIELD(tex_rect, F32, 4),
    {(int)offsetof(EffectType, coll_grad), F32, 2 * DEB_STAGES, 3, FOREVER},
    {(int)offsetof(EffectType, num_spheres), S8, 1, 3, FOREVER},
};

static int KindBytes(FieldKind kind)
{
    switch (kind) {
    case NAME:
    case S8: return 1;
    case S16: return 2;
    default: return 4;
    }
}

static bool Stored(const RecordField &field, int version, int cut_radii_from)
{
    int since = field.since == CUT_RADII ? cut_radii_from : field.since;
    return version >= since && version <= field.until;
}

static int RecordBytes(int version, int cut_radii_from)
{
    int bytes = 0;
    for (const RecordField &field : record_fields)
        if (Stored(field, version, cut_radii_from))
            bytes += field.count * KindBytes(field.kind);
    return bytes;
}

// Where records come from: an engine file or a memory-card file.
typedef struct RecordSource {
    int handle;
    int cut_radii_from;
    int (*bytes)(int handle, void *dest, int count);
    float (*f32)(int handle);
    int (*s32)(int handle);
    int (*s16)(int handle);
    int (*s8)(int handle);
} RecordSource;

static int FileBytes(int handle, void *dest, int count) { return KhFileRead(handle, dest, count); }
static int CardBytes(int handle, void *dest, int count) { return KhMcRead(handle, dest, count, 0); }

static void ReadField(const RecordSource *source, const RecordField &field, unsigned char *at)
{
    if (field.kind == NAME) {
        source->bytes(source->handle, at, field.count);
        return;
    }
    for (int i = 0; i < field.count; i++) {
        switch (field.kind) {
        case S8: at[i] = (unsigned char)source->s8(source->handle); break;
        case S16: ((short *)at)[i] = (short)source->s16(source->handle); break;
        case F32: ((float *)at)[i] = source->f32(source->handle); break;
        default: source->s32(source->handle); break; // the dropped words
        }
    }
}

static void ReadRecord(EffectType *type, const RecordSource *source, int version)
{
    for (const RecordField &field : record_fields)
        if (Stored(field, version, source->cut_radii_from))
            ReadField(source, field, field.offset == NOT_A_FIELD ? nullptr : (unsigned char *)type + field.offset);
    type->name[DEB_NAME_BYTES - 1] = 0;
    if (version < source->cut_radii_from) {
        type->cut_on_radius = 0.0f;
        type->cut_off_radius = 25.0f;
    }
    if (version < 10)
        type->draw_cut_off_radius = 0.0f;
    if (version < 3)
        type->num_spheres = 0; // the collision gradient keeps what the slot held
}

void FileLoadSingleEffectType(EffectType *type, KHFILE file, int version, signed char list)
{
    const RecordSource source = {file,          FILE_CUT_RADII_FROM, FileBytes,     KhFileReadFloat,
                                 KhFileReadInt, KhFileReadShort,     KhFileReadChar};
    ReadRecord(type, &source, version);
    type->list = list;
}

void MemCardLoadSingleEffectType(EffectType *type, int card_file, int version)
{
    const RecordSource source = {card_file,    CARD_CUT_RADII_FROM, CardBytes,      KhMcReadFloat,
                                 KhMcReadInt, KhMcReadShort,       KhMcReadChar};
    ReadRecord(type, &source, version);
}

// Where a file is written: an engine file or a memory-card file. A write
// that fails marks the sink.
typedef struct EffectSink {
    int handle;
    int (*bytes)(int handle, const void *src, int count);
    bool failed;
} EffectSink;

static void Put(EffectSink *sink, const void *src, int count)
{
    if (sink->bytes(sink->handle, src, count) != count)
        sink->failed = true;
}

static void PutLittleEndian(EffectSink *sink, unsigned int value, int count)
{
    const unsigned char bytes[4] = {(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                                    (unsigned char)(value >> 24)};
    Put(sink, bytes, count);
}

static void PutInt(EffectSink *sink, int value) { PutLittleEndian(sink, (unsigned int)value, 4); }

static void PutFloat(EffectSink *sink, float value)
{
    unsigned int bits;
    memcpy(&bits, &value, sizeof bits);
    PutLittleEndian(sink, bits, 4);
}

// Version 10 has no dropped words, so only stored fields reach here.
static void WriteField(EffectSink *sink, const RecordField &field, const unsigned char *at)
{
    if (field.kind == NAME) {
        Put(sink, at, field.count);
        return;
    }
    for (int i = 0; i < field.count; i++) {
        switch (field.kind) {
        case S8: PutLittleEndian(sink, at[i], 1); break;
        case S16: PutLittleEndian(sink, (unsigned short)((const short *)at)[i], 2); break;
        default: PutFloat(sink, ((const float *)at)[i]); break;
        }
    }
}

static void WriteRecord(EffectSink *sink, const EffectType *type)
{
    for (const RecordField &field : record_fields)
        if (Stored(field, EDPP_FILE_VERSION, FILE_CUT_RADII_FROM))
            WriteField(sink, field, (const unsigned char *)type + field.offset);
}

// An effect file in stream buffer 0, opened as a memory file, its layout
// checked against its size before anything follows it.
typedef struct EffectFile {
    KHFILE file;
    int cut_radii_from;
    int table_before; // the version from which the old pointer table is gone
    int size;
    int version;
    int count;       // stored type records
    int record_bytes;
    int table_at;    // the old pointer table, before version 4
    int emitters_at; // where the placed emitters start (the file's end when absent)
} EffectFile;

static int ReadWord(const unsigned char *at)
{
    return (int)((unsigned int)at[0] | (unsigned int)at[1] << 8 | (unsigned int)at[2] << 16 |
                 (unsigned int)at[3] << 24);
}

static int EmitterRecordBytes(int version) { return 36 + (version >= 8 ? 4 : 0) + (version >= 9 ? 12 : 0); }

// Stored emitters, at most a table's worth.
static int EmitterCount(const unsigned char *data, const EffectFile *f)
{
    if (f->emitters_at == f->size)
        return 0;
    if (f->version < COUNTED_EMITTERS_FROM)
        return EDPP_EMITTERS;
    return std::clamp(ReadWord(data + f->emitters_at), 0, (int)EDPP_EMITTERS);
}

static bool LayoutFits(const unsigned char *data, EffectFile *f, bool with_emitters)
{
    long long at = 4;
    if (f->size < 4)
        return false;
    f->version = ReadWord(data);
    if (f->version < 1 || f->version > EDPP_FILE_VERSION)
        return false;
    f->count = DEB_TYPES;
    if (f->version >= COUNTED_FROM) {
        if (f->size < 8)
            return false;
        f->count = ReadWord(data + 4);
        at = 8;
    }
    if (f->count < 0)
        return false;
    f->record_bytes = RecordBytes(f->version, f->cut_radii_from);
    at += (long long)f->count * f->record_bytes;
    if (at > f->size)
        return false;
    f->table_at = (int)at;
    if (f->version < f->table_before)
        at += POINTER_TABLE_BYTES;
    if (at > f->size)
        return false;
    f->emitters_at = (int)at;
    if (!with_emitters || at == f->size)
        return true;
    if (f->version >= COUNTED_EMITTERS_FROM) {
        if (f->size - at < 4)
            return false;
        at += 4;
    }
    at += (long long)EmitterCount(data, f) * (f->version < COUNTED_EMITTERS_FROM ? OLD_EMITTER_BYTES
                                                                                 : EmitterRecordBytes(f->version));
    return at <= f->size;
}

// Reads the whole file into stream buffer 0; false, with the buffers given
// back and a message naming the file, when it cannot be read or is damaged.
static bool OpenEffectFile(const char *path, EffectFile *f, bool with_emitters)
{
    unsigned char *data = (unsigned char *)KhStreamGetOutputBuffer(0);
    memset(f, 0, sizeof *f);
    f->cut_radii_from = FILE_CUT_RADII_FROM;
    f->table_before = LEVEL_TYPES_FROM;
    f->size = KhFileLoadBuffer(path, data, khrndr_maxstreamsize);
    if (f->size > 0 && LayoutFits(data, f, with_emitters))
        f->file = KhMemFileOpen(data, f->size, KHFILE_READ);
    if (f->file)
        return true;
    KhDebugMsgProlog(edptl_path, __LINE__)("Unable to read effect file %s", path);
    KhRndrSwapStreamBuffers();
    return false;
}

static void CloseEffectFile(EffectFile *f)
{
    KhMemFileClose(f->file);
    KhRndrSwapStreamBuffers();
}

// One record of the file's form; a negative list leaves the type's own.
static void LoadRecord(EffectFile *f, EffectType *type, signed char list)
{
    const RecordSource source = {f->file,       f->cut_radii_from, FileBytes,     KhFileReadFloat,
                                 KhFileReadInt, KhFileReadShort,   KhFileReadChar};
    ReadRecord(type, &source, f->version);
    if (list >= 0)
        type->list = list;
}

// Reads count records into the slots from `first`, as many as fit; the rest
// are passed over.
static int ReadRecords(EffectFile *f, int first, int count, signed char list)
{
    int fitting = std::max(0, std::min(DEB_TYPES - first, count));
    for (int i = 0; i < fitting; i++)
        LoadRecord(f, &effecttypes[first + i], list);
    KhMemFileSeek(f->file, (count - fitting) * f->record_bytes, KHFILE_FROM_CURRENT);
    return fitting;
}

static void CopyTemplateFrom(int first)
{
    for (int i = first; i < DEB_TYPES; i++)
        effecttypes[i] = effecttypes[0];
}

static void Define(int slot)
{
    debtab[slot] = &effecttypes[slot];
    UpdateTotalPtls(&effecttypes[slot]);
}

static void ForgetTables(void)
{
    for (EffectType &type : effecttypes)
        type.dma_type = nullptr;
    freeDmaDebType = 0;
}

static void NameFromType(PlacedEmitter *slot)
{
    bool defined = slot->type >= 0 && slot->type < DEB_TYPES && debtab[slot->type];
    memset(slot->effect_name, 0, sizeof slot->effect_name);
    if (defined)
        memcpy(slot->effect_name, debtab[slot->type]->name, sizeof slot->effect_name);
}

// Before version 5 every slot is stored, with its type index and key; the
// key only says whether the slot was used.
static void ReadOldEmitters(KHFILE file)
{
    for (int i = 0; i < EDPP_EMITTERS; i++) {
        PlacedEmitter *slot = &edpp_ptls[i];
        slot->position = {KhFileReadFloat(file), KhFileReadFloat(file), KhFileReadFloat(file)};
        slot->type = KhFileReadInt(file);
        slot->key = KhFileReadInt(file) == -1 ? -1 : i;
        slot->emit_rot[0] = (short)KhFileReadInt(file);
        slot->emit_rot[1] = (short)KhFileReadInt(file);
        slot->grav_rot[0] = slot->grav_rot[1] = 0;
        NameFromType(slot);
        slot->start_phase = 0;
        slot->switch_type = 0;
        slot->switch_id = -1;
        slot->switch_value = 0.0f;
    }
}

static void ReadEmitter(KHFILE file, int version, PlacedEmitter *slot)
{
    slot->position = {KhFileReadFloat(file), KhFileReadFloat(file), KhFileReadFloat(file)};
    if (version >= 7) {
        slot->grav_rot[0] = (short)KhFileReadShort(file);
        slot->grav_rot[1] = (short)KhFileReadShort(file);
        slot->emit_rot[0] = (short)KhFileReadShort(file);
        slot->emit_rot[1] = (short)KhFileReadShort(file);
    } else {
        slot->grav_rot[0] = slot->grav_rot[1] = 0;
        slot->emit_rot[0] = (short)KhFileReadInt(file);
        slot->emit_rot[1] = (short)KhFileReadInt(file);
    }
    slot->start_phase = version >= 8 ? KhFileReadInt(file) : 0;
    KhFileRead(file, slot->effect_name, DEB_NAME_BYTES);
    slot->effect_name[DEB_NAME_BYTES - 1] = 0;
    slot->switch_type = version >= 9 ? KhFileReadInt(file) : 0;
    slot->switch_id = version >= 9 ? DebrisSwitchId(KhFileReadInt(file)) : -1;
    slot->switch_value = version >= 9 ? KhFileReadFloat(file) : 0.0f;
    slot->type = LookupDebrisEffect(slot->effect_name);
}

static void ReadEmitters(EffectFile *f)
{
    ParticleReset();
    KhMemFileSeek(f->file, f->emitters_at, KHFILE_FROM_START);
    if (f->emitters_at == f->size)
        return;
    if (f->version < COUNTED_EMITTERS_FROM) {
        ReadOldEmitters(f->file);
        return;
    }
    int count = std::clamp(KhFileReadInt(f->file), 0, (int)EDPP_EMITTERS);
    for (int i = 0; i < count; i++) {
        ReadEmitter(f->file, f->version, &edpp_ptls[i]);
        edpp_ptls[i].key = i;
    }
}

// The old pointer table marks the defined slots.
static void DefineFromPointerTable(EffectFile *f)
{
    KhMemFileSeek(f->file, f->table_at, KHFILE_FROM_START);
    effect_types_used = 0;
    for (int i = 0; i < DEB_TYPES; i++) {
        debtab[i] = nullptr;
        if (KhFileReadInt(f->file) != 0) {
            Define(i);
            effect_types_used++;
        }
    }
}

// Replaces the types with the file's records from slot `first` (the slots
// behind them copies of the template, the defined ones marked by the old
// pointer table while the file has one) and, when asked, the placed
// emitters.
static void LoadTypes(EffectFile *f, int first, signed char list, bool with_emitters)
{
    KhMemFileSeek(f->file, f->version >= COUNTED_FROM ? 8 : 4, KHFILE_FROM_START);
    effect_types_used = first + ReadRecords(f, first, f->count, list);
    CopyTemplateFrom(effect_types_used);
    if (f->version < f->table_before) {
        DefineFromPointerTable(f);
    } else {
        for (int i = 0; i < DEB_TYPES; i++)
            if (i < effect_types_used)
                Define(i);
            else
                debtab[i] = nullptr;
    }
    if (with_emitters)
        ReadEmitters(f);
    for (EffectType &type : effecttypes)
        type.shared_key = -1;
    ForgetTables();
}

int edppLoadEffects(const char *path, signed char list)
{
    EffectFile f;
    bool with_emitters = list == 1 || list == 2;
    if (!OpenEffectFile(path, &f, with_emitters))
        return 0;
    LoadTypes(&f, f.version >= LEVEL_TYPES_FROM ? 1 : 0, list, with_emitters);
    edppDetermineNearest(1.0f);
    CloseEffectFile(&f);
    return 1;
}

int edppMergeEffects(const char *path, signed char list)
{
    TidyAllEffects();
    EffectFile f;
    if (!OpenEffectFile(path, &f, false))
        return 0;
    if (f.version < COUNTED_FROM) {
        CloseEffectFile(&f);
        return 0;
    }
    KhMemFileSeek(f.file, 8, KHFILE_FROM_START);
    int n = f.count;
    if (f.version < LEVEL_TYPES_FROM && n > 0) {
        EffectType file_template = effecttypes[0];
        LoadRecord(&f, &file_template, list);
        n--;
    }
    int first = effect_types_used;
    int added = ReadRecords(&f, first, n, list);
    CopyTemplateFrom(first + added);
    for (int i = first; i < first + added; i++)
        Define(i);
    effect_types_used += added;
    ForgetTables();
    CloseEffectFile(&f);
    return 1;
}

static void WriteEmitter(EffectSink *sink, const PlacedEmitter &slot)
{
    PutFloat(sink, slot.position.x);
    PutFloat(sink, slot.position.y);
    PutFloat(sink, slot.position.z);
    for (short angle : {slot.grav_rot[0], slot.grav_rot[1], slot.emit_rot[0], slot.emit_rot[1]})
        PutLittleEndian(sink, (unsigned short)angle, 2);
    PutInt(sink, slot.start_phase);
    // The type's current name: it may have been renamed since.
    bool defined = slot.type >= 0 && slot.type < DEB_TYPES && debtab[slot.type];
    Put(sink, defined ? debtab[slot.type]->name : slot.effect_name, DEB_NAME_BYTES);
    PutInt(sink, slot.switch_type);
    PutInt(sink, slot.switch_id);
    PutFloat(sink, slot.switch_value);
}

static void WriteEmitters(EffectSink *sink)
{
    int used = 0;
    for (const PlacedEmitter &slot : edpp_ptls)
        used += slot.key != -1;
    PutInt(sink, used);
    for (const PlacedEmitter &slot : edpp_ptls)
        if (slot.key != -1)
            WriteEmitter(sink, slot);
}

static bool Saved(int slot, signed char list) { return list == 2 || effecttypes[slot].list == list; }

static int HostBytes(int handle, const void *src, int count) { return KhFileWrite(handle, src, count); }

int edppSaveEffects(const char *path, signed char list)
{
    TidyAllEffects();
    int n = 0;
    for (int i = 1; i < effect_types_used; i++)
        n += Saved(i, list);
    KHFILE file = KhFileOpen(path, KHFILE_WRITE);
    if (!file)
        return 0;
    EffectSink sink = {file, HostBytes, false};
    PutInt(&sink, EDPP_FILE_VERSION);
    PutInt(&sink, n);
    for (int i = 1; i < effect_types_used; i++)
        if (Saved(i, list))
            WriteRecord(&sink, &effecttypes[i]);
    if (list == 1 || list == 2)
        WriteEmitters(&sink);
    KhFileClose(file);
    return 1;
}

// The memory-card form: every defined slot from the template on, whatever
// its list, and always the placed emitters.

static int CardWriteBytes(int handle, const void *src, int count) { return KhMcWrite(handle, src, count, 0); }

int edppCardSaveEffects(int card_file)
{
    EffectSink sink = {card_file, CardWriteBytes, false};
    PutInt(&sink, EDPP_FILE_VERSION);
    PutInt(&sink, effect_types_used);
    for (int i = 0; i < effect_types_used; i++)
        WriteRecord(&sink, &effecttypes[i]);
    WriteEmitters(&sink);
    return !sink.failed;
}

// Reads the whole card file into stream buffer 0, checked as a host file is.
static bool OpenCardFile(int card_file, EffectFile *f)
{
    unsigned char *data = (unsigned char *)KhStreamGetOutputBuffer(0);
    memset(f, 0, sizeof *f);
    f->cut_radii_from = CARD_CUT_RADII_FROM;
    f->table_before = COUNTED_EMITTERS_FROM;
    int size = KhMcSeek(card_file, 0, MC_FROM_END, 0);
    if (size > 0 && size <= khrndr_maxstreamsize && KhMcSeek(card_file, 0, MC_FROM_START, 0) == 0 &&
        KhMcRead(card_file, data, size, 0) == size) {
        f->size = size;
        if (LayoutFits(data, f, true))
            f->file = KhMemFileOpen(data, f->size, KHFILE_READ);
    }
    if (f->file)
        return true;
    KhDebugMsgProlog(edptl_path, __LINE__)("Unable to read memory card effect file");
    KhRndrSwapStreamBuffers();
    return false;
}

int edppCardLoadEffects(int card_file)
{
    EffectFile f;
    if (!OpenCardFile(card_file, &f))
        return 0;
    edppDestroyAllParticles();
    LoadTypes(&f, 0, -1, true);
    CloseEffectFile(&f);
    return 1;
}

int edppCardMergeEffects(int card_file)
{
    EffectFile f;
    if (!OpenCardFile(card_file, &f))
        return 0;
    if (f.version < COUNTED_FROM) {
        CloseEffectFile(&f);
        return -1;
    }
    KhMemFileSeek(f.file, 8, KHFILE_FROM_START);
    int n = f.count;
    if (n > 0) {
        EffectType file_template = effecttypes[0];
        LoadRecord(&f, &file_template, -1);
        n--;
    }
    int first = effect_types_used;
    int added = ReadRecords(&f, first, n, -1);
    CopyTemplateFrom(first + added);
    for (int i = first; i < first + added; i++)
        debtab[i] = &effecttypes[i]; // the stored particle budgets stand
    effect_types_used += added;
    ForgetTables();
    CloseEffectFile(&f);
    return 1;
}

void edppRestartAllEffectsInLevel(void)
{
    for (PlacedEmitter &slot : edpp_ptls) {
        if (slot.key == -1)
            continue;
        slot.key = -1;
        slot.type = LookupDebrisEffect(slot.effect_name);
        AddDebrisEffect(&slot.key, slot.type, slot.position.x, slot.position.y, slot.position.z);
        if (slot.key == -1)
            continue;
        DebrisOrientation(slot.key, slot.grav_rot[0], slot.grav_rot[1]);
        DebrisEmitterOrientation(slot.key, slot.emit_rot[0], slot.emit_rot[1]);
        DebrisStartOffset(slot.key, slot.start_phase);
        DebrisSetTrigger(slot.key, slot.switch_type, slot.switch_id, slot.switch_value);
    }
}
