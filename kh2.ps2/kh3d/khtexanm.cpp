// Texture animation: the script assembler, program files, and the
// interpreter that steps every active animation once per update.
#include "kh3d/khtexanm.h"

#include "kh3d/khmtl.h"
#include "khcore/kherror.h"
#include "khcore/khfpar.h"
#include "khcore/khmem.h"
#include "khcore/khstring.h"
#include "khmath/khrand.h"

#include <cstdint>
#include <cstring>

// Turns texture animation scripts or saved program files into blocks of 16-bit code words, then
// steps one interpreter state per animation. While a script is read, command handlers append words
// to the program in parprog, and label operands are patched once the script ends. At run time
// KhTexAnimSetSignals turns the signal state into on and off edges, and KhTexAnimProcess walks the
// active lists and runs each environment until an instruction ends its step, writing texture ids
// into its material. KhTexAnimProgSysInit has to come first, since it builds the pool that
// KhTexAnimAddList draws from.
static const char khtexanm_path[] = "..\\kh2.ps2\\kh3d\\khtexanm";

// Head of the doubly linked program list. New programs go in at the front, so a name search meets
// the latest one first.
KHTEXANIMPROG *sys_progs;
// The program being assembled. Command handlers receive just the parser, so this is how they reach
// their output.
KHTEXANIMPROG *parprog;
char labtab[KHTEXANIM_LABELS][KHTEXANIM_LABEL_CHARS + 1];
int labtabcnt;
// Code position of each label in labtab, under the same index; -1 while a label has been used but
// not defined.
int kta_labels[KHTEXANIM_LABELS];
// Unlike labtab, this table survives from one script to the next, so a name used by an xdef in one
// script and an xref in another gets the same id.
char xdeflabtab[KHTEXANIM_GLOBAL_LABELS][KHTEXANIM_LABEL_CHARS + 1];
int xdeflabtabcnt;

// Fixed pool of list slots. A slot is on either the ktal_first chain or the ktal_free chain.
KHTEXANIMLIST ktalsysbuff[KHTEXANIM_LISTS];
KHTEXANIMLIST *ktal_first, *ktal_free;
unsigned int kta_sig_old, kta_sig_on, kta_sig_off;

// Code words of each instruction; 0 for opcodes never assembled.
static const unsigned char instruction_words[KTA_OPCODES] = {2, 4, 3, 0, 0, 3, 0, 2, 2, 4, 1, 3, 1, 3, 1, 2};

static void *Alloc(int size, int line) { return KhMemAllocFn(size, khtexanm_path, line); }
static void Free(void *data, int line) { KhMemFreeFn(data, khtexanm_path, line); }

// size bytes at *buffer moved up to a multiple of 4; *buffer moves past them.
static void *Carve(void **buffer, int size)
{
    // Adding 3 and clearing the low two bits rounds up: 0x1001 becomes 0x1004, while 0x1000 stays
    // as it is.
    uintptr_t at = ((uintptr_t)*buffer + 3) & ~(uintptr_t)3;
    *buffer = (void *)(at + size);
    return (void *)at;
}

static int FoldCase(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

static int SameIgnoringCase(const char *a, const char *b)
{
    for (; *a && FoldCase(*a) == FoldCase(*b); a++, b++) {
    }
    // The loop stops at the first difference or at the end of a, so this holds only when both
    // strings ended together; "ab" against "abc" compares 0 with 'C' and fails.
    return FoldCase(*a) == FoldCase(*b);
}

// max leaves out the terminator, so dest needs max + 1 bytes.
static void CopyCut(char *dest, const char *src, int max)
{
    int n = 0;
    for (; n < max && src[n]; n++)
        dest[n] = src[n];
    dest[n] = 0;
}

// The assembler.

[[noreturn]] static void AssemblerError(const char *what)
{
    KhErrorProlog(khtexanm_path, __LINE__)("Tex Anim Assembler Fatal Error: %s", what);
}

static int LineNumber(const KHFPAR *parser) { return parser->line_number + 1; }

static void Emit(int word)
{
    KHTEXANIMPROG *prog = parprog;
    // An engine block holds the header and 292 words.
    if (prog->flags & KHTEXANIMPROG_ENGINE && prog->length >= KHTEXANIMPROG_MAX_WORDS)
        AssemblerError("program too long");
    // Words are stored as 16 bits, so an operand outside the range of a short comes back as a
    // different number.
    prog->code[prog->length++] = (short)word;
}

static void EmitInts(KHFPAR *parser, int count)
{
    while (count--)
        Emit(KhFParGetInt(parser));
}

// Labels are cut to 20 characters and match without regard to case.
static int LabelIndex(char (*table)[KHTEXANIM_LABEL_CHARS + 1], int *count, int max, const char *word,
                      const char *overflow)
{
    char name[KHTEXANIM_LABEL_CHARS + 1];
    // Cutting before the search matters: a long name has to be compared in the same form in which
    // it was stored.
    CopyCut(name, word, KHTEXANIM_LABEL_CHARS);
    for (int i = 0; i < *count; i++)
        if (SameIgnoringCase(table[i], name))
            return i;
    if (*count == max)
        AssemblerError(overflow);
    KhStrCpy(table[*count], name);
    // An unknown name gets the next free index, which lets a jump mention a label before the
    // script defines it.
    return (*count)++;
}

static int LocalLabel(const char *name)
{
    return LabelIndex(labtab, &labtabcnt, KHTEXANIM_LABELS, name, "too many labels");
}

static int GlobalLabel(KHFPAR *parser)
{
    KhFParGetWord(parser);
    return LabelIndex(xdeflabtab, &xdeflabtabcnt, KHTEXANIM_GLOBAL_LABELS, parser->word, "too many global labels");
}

// Positions count code words. Defining a name again replaces its position, and since jumps are
// patched at the end, the last definition serves them all.
static void DefineLocalLabel(const char *name) { kta_labels[LocalLabel(name)] = parprog->length; }

static void EmitLocalLabel(KHFPAR *parser)
{
    KhFParGetWord(parser);
    Emit(LocalLabel(parser->word));
}

static void EmitCondition(KHFPAR *parser)
{
    KhFParGetWord(parser);
    const char *word = parser->word;
    switch (word[0]) {
    case '=':
        Emit(KTA_EQ);
        return;
    case '<':
        // The second character separates the two-character forms: "<=" is KTA_LE, "<>" is KTA_NE,
        // and anything else after '<' is KTA_LT.
        Emit(word[1] == '=' ? KTA_LE : word[1] == '>' ? KTA_NE : KTA_LT);
        return;
    case '>':
        Emit(word[1] == '=' ? KTA_GE : KTA_GT);
        return;
    case '!':
        Emit(KTA_NE);
        return;
    }
    KhErrorProlog(khtexanm_path, __LINE__)("unknown condition '%s' at line %d", word, LineNumber(parser));
}

static int SignalBit(KHFPAR *parser)
{
    int bit = KhFParGetInt(parser);
    // The bit both indexes the entry arrays and shifts a mask, so it must stay below
    // KHTEXANIM_SIGNALS.
    if (bit < 0 || bit >= KHTEXANIM_SIGNALS)
        KhErrorProlog(khtexanm_path, __LINE__)("Tex Anim Assembler Fatal Error: signal bit %d out of range at line %d",
                                               bit, LineNumber(parser));
    return bit;
}

// An opcode and its integer operands.
template <int OPCODE, int OPERANDS> static void ComInts(KHFPAR *parser)
{
    // One word for the opcode plus OPERANDS more must equal the opcode's entry in
    // instruction_words; wait, for example, has 2 operands and takes 3 words.
    Emit(OPCODE);
    EmitInts(parser, OPERANDS);
}

static void ComOn(KHFPAR *parser)
{
    int bit = SignalBit(parser);
    // No code is emitted; the entry is simply where the next instruction will land. Code before it
    // runs on into it unless that code ends or jumps away.
    parprog->on_entry[bit] = parprog->length;
    parprog->on_mask |= 1u << bit;
}

static void ComOff(KHFPAR *parser)
{
    int bit = SignalBit(parser);
    parprog->off_entry[bit] = parprog->length;
    parprog->off_mask |= 1u << bit;
}

static void ComLabel(KHFPAR *parser)
{
    KhFParGetWord(parser);
    DefineLocalLabel(parser->word);
}

static void ComGoto(KHFPAR *parser)
{
    Emit(KTA_GOTO);
    EmitLocalLabel(parser);
}

static void ComBtex(KHFPAR *parser)
{
    // The layout is opcode, condition, frame, label. KhTexAnimProgAssembleEnd relies on the label
    // being the fourth word.
    Emit(KTA_BTEX);
    EmitCondition(parser);
    EmitInts(parser, 1);
    EmitLocalLabel(parser);
}

static void ComGosub(KHFPAR *parser)
{
    Emit(KTA_GOSUB);
    EmitLocalLabel(parser);
}

// A count of 0 is stored as 65535, which the interpreter reads as -1.
static void ComRepeat(KHFPAR *parser)
{
    Emit(KTA_REPEAT);
    int count = KhFParGetInt(parser);
    Emit(count ? count : 0xFFFF);
    EmitInts(parser, 1);
}

static void ComUntilTex(KHFPAR *parser)
{
    Emit(KTA_UNTILTEX);
    EmitCondition(parser);
    EmitInts(parser, 1);
}

static void ComScriptName(KHFPAR *parser)
{
    KhFParGetWord(parser);
    CopyCut(parprog->name, parser->word, sizeof parprog->name - 1);
}

static void ComXdef(KHFPAR *parser)
{
    int id = GlobalLabel(parser);
    KHTEXANIMPROG *prog = parprog;
    if (prog->xdef_count >= KHTEXANIM_XDEFS)
        AssemblerError("too many global label definitions");
    // Like on and off, this records a position and emits nothing. The id and position arrays are
    // filled in step, so one index serves both.
    prog->xdef_id[prog->xdef_count] = (unsigned short)id;
    prog->xdef_pos[prog->xdef_count] = prog->length;
    prog->xdef_count++;
}

static void ComXref(KHFPAR *parser)
{
    Emit(KTA_XREF);
    // The operand remains a global id in the finished code; which programs define it is looked up
    // when the instruction runs.
    Emit(GlobalLabel(parser));
}

// A script can define a label as "label name" through this table or as "name:", which
// KhTexAnimProgReadScript handles itself.
const KHFPARCOM khtexanimcomtab[] = {
    {"tex", ComInts<KTA_TEX, 1>},
    {"texadj", ComInts<KTA_TEXADJ, 3>},
    {"wait", ComInts<KTA_WAIT, 2>},
    {"rate", ComInts<KTA_RATE, 2>},
    {"on", ComOn},
    {"off", ComOff},
    {"label", ComLabel},
    {"goto", ComGoto},
    {"btex", ComBtex},
    {"gosub", ComGosub},
    {"ret", ComInts<KTA_RET, 0>},
    {"repeat", ComRepeat},
    {"repend", ComInts<KTA_REPEND, 0>},
    {"untiltex", ComUntilTex},
    {"end", ComInts<KTA_END, 0>},
    {"scriptname", ComScriptName},
    {"xdef", ComXdef},
    {"xref", ComXref},
    {nullptr, nullptr},
};

// Jumps to local labels hold the label's index until every label is known.
static void KhTexAnimProgAssembleEnd(KHTEXANIMPROG *prog)
{
    // Stepping by whole instructions keeps operands from being mistaken for opcodes.
    for (int pc = 0; pc < prog->length; pc += instruction_words[prog->code[pc]]) {
        int op = prog->code[pc];
        int operand = op == KTA_GOTO || op == KTA_GOSUB ? pc + 1 : op == KTA_BTEX ? pc + 3 : -1;
        if (operand < 0)
            continue;
        int label = prog->code[operand];
        if (kta_labels[label] < 0)
            KhErrorProlog(khtexanm_path, __LINE__)("Tex Anim Assembler Fatal Error: undefined label '%s'",
                                                   labtab[label]);
        // For example, a goto at word 10 holds label index 0 in word 11; if that label was defined
        // at word 4, word 11 becomes 4.
        prog->code[operand] = (short)kta_labels[label];
    }
}

static void LinkProgram(KHTEXANIMPROG *prog)
{
    prog->prev = nullptr;
    prog->next = sys_progs;
    if (sys_progs)
        sys_progs->prev = prog;
    sys_progs = prog;
}

void KhTexAnimProgInit(KHTEXANIMPROG *prog)
{
    if (!prog)
        return;
    prog->name[0] = 0;
    // -1 marks a signal without an entry, though the interpreter goes by the masks and reads an
    // entry only when its bit is set.
    for (int bit = 0; bit < KHTEXANIM_SIGNALS; bit++)
        prog->on_entry[bit] = prog->off_entry[bit] = -1;
    prog->on_mask = prog->off_mask = 0;
    prog->xdef_count = 0;
    prog->length = 0;
    prog->flags &= (unsigned short)~KHTEXANIMPROG_ENGINE;
}

static KHTEXANIMPROG *PlaceProgram(void **buffer, int size)
{
    // A null buffer means engine memory, which StartProgram or KhTexAnimProgRead then records in
    // the flags so that KhTexAnimProgDestroy knows to free it.
    return (KHTEXANIMPROG *)(buffer ? Carve(buffer, size) : Alloc(size, __LINE__));
}

static void StartProgram(KHTEXANIMPROG *prog, int engine_owned)
{
    KhTexAnimProgInit(prog);
    // KhTexAnimProgInit keeps the other flag bits, which mean nothing in a new block, so the whole
    // field is set here.
    prog->flags = engine_owned ? KHTEXANIMPROG_ENGINE : 0;
}

KHTEXANIMPROG *KhTexAnimProgReadScript(void **buffer, const char *name)
{
    // Local labels belong to one script, so names, count and positions all start afresh; global
    // labels are left alone.
    memset(labtab, 0, sizeof labtab);
    labtabcnt = 0;
    for (int &position : kta_labels)
        position = -1;
    KHFPAR *parser = KhFParCreate(name);
    if (!parser)
        return nullptr;
    KHTEXANIMPROG *prog = PlaceProgram(buffer, KHTEXANIM_BLOCK_BYTES);
    KhFParPushCom(parser, khtexanimcomtab);
    StartProgram(prog, buffer == nullptr);
    // This must be set before the first line is read, because the command handlers write through
    // it.
    parprog = prog;
    while (KhFParGetLine(parser)) {
        // Blank lines and words the command table handled are finished here; what is left can only
        // be a "name:" label, and other words are passed over.
        if (!KhFParGetWord(parser) || KhFParInterpretWord(parser))
            continue;
        char *word = parser->word;
        int length = (int)strlen(word);
        if (word[length - 1] == ':') {
            word[length - 1] = 0;
            DefineLocalLabel(word);
        }
    }
    // A whole block was carved because the length was unknown. This hands back the unused tail,
    // and the next Carve realigns if the code has an odd number of words.
    if (buffer)
        *buffer = &prog->code[prog->length];
    KhFParDestroy(parser);
    // This needs labtab and kta_labels as this script left them, so it has to run before another
    // script is read.
    KhTexAnimProgAssembleEnd(prog);
    LinkProgram(prog);
    return prog;
}

KHTEXANIMPROG *KhTexAnimProgFind(const char *name)
{
    for (KHTEXANIMPROG *prog = sys_progs; prog; prog = prog->next)
        if (SameIgnoringCase(prog->name, name))
            return prog;
    return nullptr;
}

KHTEXANIMPROG *KhTexAnimProgCreate(void **buffer, int code_bytes, const char *name)
{
    // The code area is left for the caller to fill, with length still 0. The program is not
    // linked, so KhTexAnimProgFind does not see it.
    KHTEXANIMPROG *prog = PlaceProgram(buffer, KHTEXANIMPROG_HEADER_BYTES + code_bytes + 4);
    StartProgram(prog, buffer == nullptr);
    if (name)
        CopyCut(prog->name, name, sizeof prog->name - 1);
    return prog;
}

// Environments that still point at the program are not changed, so they must be destroyed or given
// another program first.
void KhTexAnimProgDestroy(KHTEXANIMPROG *prog)
{
    if (prog->prev)
        prog->prev->next = prog->next;
    else if (sys_progs == prog)
        sys_progs = prog->next;
    if (prog->next)
        prog->next->prev = prog->prev;
    if (prog->flags & KHTEXANIMPROG_ENGINE)
        Free(prog, __LINE__);
}

// Forgets the list without touching or freeing the programs on it.
void KhTexAnimProgRelease(void) { sys_progs = nullptr; }

// The links mean nothing in a file and the four bytes after the code are
// spare, so both are written as zeros.
void KhTexAnimProgWrite(const char *name, const KHTEXANIMPROG *prog)
{
    KHFILE file = KhFileOpen(name, KHFILE_WRITE);
    if (!file)
        return;
    // The links are cleared in a copy, so the program in memory stays on its list.
    KHTEXANIMPROG header = *prog;
    header.next = header.prev = nullptr;
    static const unsigned char spare[4] = {};
    KhFileWrite(file, &header, KHTEXANIMPROG_HEADER_BYTES);
    KhFileWrite(file, prog->code, 2 * prog->length);
    KhFileWrite(file, spare, sizeof spare);
    KhFileClose(file);
}

KHTEXANIMPROG *KhTexAnimProgRead(void **buffer, const char *name)
{
    KHFILE file = KhFileOpen(name, KHFILE_READ);
    if (!file)
        return nullptr;
    const int header_bytes = KHTEXANIMPROG_HEADER_BYTES;
    int size = KhFileOpenSize(file);
    KHTEXANIMPROG header;
    // The header is checked on its own before any memory is taken: the file must hold as many code
    // words as it claims, and the xdef count must fit its arrays.
    if (size < header_bytes || KhFileRead(file, &header, header_bytes) != header_bytes ||
        header_bytes + 2 * header.length > size || header.xdef_count < 0 || header.xdef_count > KHTEXANIM_XDEFS) {
        KhFileClose(file);
        KhDebugMsgProlog(khtexanm_path, __LINE__)("KhTexAnimProgRead : damaged program file %s", name);
        return nullptr;
    }
    KHTEXANIMPROG *prog = PlaceProgram(buffer, size);
    KhFileSeek(file, 0, KHFILE_FROM_START);
    KhFileRead(file, prog, size);
    KhFileClose(file);
    // The ENGINE bit in the file describes the writer's block, so it is replaced according to
    // where this copy was placed.
    prog->flags = (unsigned short)((prog->flags & ~KHTEXANIMPROG_ENGINE) | (buffer ? 0 : KHTEXANIMPROG_ENGINE));
    LinkProgram(prog);
    return prog;
}

// The runtime.

void KhTexAnimProgSysInit(void)
{
    // Existing programs and active lists are dropped, and global label ids start again from 0.
    sys_progs = nullptr;
    xdeflabtabcnt = 0;
    for (int i = 0; i < KHTEXANIM_LISTS; i++)
        ktalsysbuff[i] = {nullptr, i + 1 < KHTEXANIM_LISTS ? &ktalsysbuff[i + 1] : nullptr, nullptr};
    ktal_free = &ktalsysbuff[0];
    ktal_first = nullptr;
}

void KhTexAnimSetSignals(unsigned int signals)
{
    // With old 0011 and new 0110 in binary, the off edges are 0001 and the on edges 0100. The
    // edges stay set until the next call, so this belongs once before each update; otherwise the
    // same entries are taken again.
    kta_sig_off = kta_sig_old & ~signals;
    kta_sig_on = (signals ^ kta_sig_old) & signals;
    kta_sig_old = signals;
}

// A range r above 0 gives 0 to r - 1; the test for 0 avoids a division by zero.
static int Random(int range) { return range ? (int)(KhRand(&global_rand) % range) : 0; }

// Abandons whatever the environment was doing, including open calls, loops and waits, but keeps
// its rate and current frame.
static void Enter(KHTEXANIMENV *env, int position)
{
    env->pc = position;
    env->wait = 0;
    env->call_depth = 0;
    env->repeat_depth = 0;
}

// bits must not be 0, or the search finds no end; both callers test for that. 12 gives 2.
static int LowestBit(unsigned int bits)
{
    int bit = 0;
    while (!(bits >> bit & 1))
        bit++;
    return bit;
}

static int Holds(int condition, int frame, int value)
{
    switch (condition) {
    case KTA_EQ:
        return frame == value;
    case KTA_LT:
        return frame < value;
    case KTA_GT:
        return frame > value;
    case KTA_LE:
        return frame <= value;
    case KTA_GE:
        return frame >= value;
    case KTA_NE:
        return frame != value;
    }
    KhErrorProlog(khtexanm_path, __LINE__)("unknown condition code %d", condition);
}

// A frame outside the list moves cur_frame and leaves the material alone.
static void ShowFrame(KHTEXANIMENV *env, int frame)
{
    env->cur_frame = frame;
    // A frame_count of 0 switches the range check off, and then the script must name valid frames
    // itself.
    if (env->frame_count == 0 || (frame >= 0 && frame < env->frame_count))
        env->material->tid = env->frames[frame];
    // The wait is used up by later updates: with rate 3 and no random part, the next three updates
    // only count down, so the frame lasts four updates.
    env->wait = env->rate + Random(env->rate_range);
}

[[noreturn]] static void Alert(const char *what, int pc)
{
    KhErrorProlog(khtexanm_path, __LINE__)("TexAnim Processor Alert: %s at (%d)", what, pc);
}

// Sends every other running environment whose program defines the global
// label to it.
static void CrossReference(const KHTEXANIMENV *self, int id)
{
    for (KHTEXANIMLIST *list = ktal_first; list; list = list->next) {
        for (KHTEXANIM *anim = list->first; anim; anim = anim->next) {
            KHTEXANIMENV *env = anim->env;
            // An environment never sends itself, even if its own program defines the label.
            if (!env || env == self || !env->prog)
                continue;
            const KHTEXANIMPROG *prog = env->prog;
            for (int i = 0; i < prog->xdef_count && i < KHTEXANIM_XDEFS; i++) {
                if (prog->xdef_id[i] == (unsigned short)id) {
                    // Enter clears the target's wait. A target later in the walk runs from the new
                    // position in this same update, while one already stepped starts there in the
                    // next.
                    Enter(env, prog->xdef_pos[i]);
                    break;
                }
            }
        }
    }
}

// Closes the innermost loop or goes round it again.
static void LoopBack(KHTEXANIMENV *env, int words)
{
    int top = env->repeat_depth - 1;
    // The count is of returns, not of passes: a count of 2 runs the body three times, going back
    // at 2 and 1 and leaving at 0. words is the length of the closing instruction to step over.
    if (env->repeat_count[top] != 0) {
        env->repeat_count[top]--;
        env->pc = env->repeat_pos[top];
    } else {
        env->repeat_depth--;
        env->pc += words;
    }
}

// Runs one instruction; returns 1 when the step ends with it.
static int Execute(KHTEXANIMENV *env)
{
    const KHTEXANIMPROG *prog = env->prog;
    int pc = env->pc;
    // A program that runs past its code stays there, as at an end.
    if (pc < 0 || pc >= prog->length)
        return 1;
    const short *op = &prog->code[pc];
    if (op[0] < 0 || op[0] >= KTA_OPCODES || !instruction_words[op[0]])
        KhErrorProlog(khtexanm_path, __LINE__)("TexAnim Processor Alert: Unknown opcode %d at (%d)", op[0], pc);
    // An instruction whose operands would reach past the code is treated as the end too.
    if (pc + instruction_words[op[0]] > prog->length)
        return 1;
    switch (op[0]) {
    case KTA_TEX:
        ShowFrame(env, op[1]);
        env->pc += 2;
        return 1;
    case KTA_TEXADJ: {
        int frame = env->cur_frame + op[1];
        // The limits apply to the adjusted frame: "texadj 1 0 4" on frame 4 gives 5, which is cut
        // back to 4. The upper limit is applied last and so wins if the two cross.
        if (frame < op[2])
            frame = op[2];
        if (frame > op[3])
            frame = op[3];
        ShowFrame(env, frame);
        env->pc += 4;
        return 1;
    }
    case KTA_WAIT:
        env->wait = op[1] + Random(op[2]);
        env->pc += 3;
        return 1;
    case KTA_RATE:
        env->rate = op[1];
        env->rate_range = op[2];
        env->pc += 3;
        return 0;
    case KTA_GOTO:
        env->pc = op[1];
        return 0;
    case KTA_GOSUB:
        if (env->call_depth == KHTEXANIM_STACK)
            Alert("Call Stack Overflow", pc);
        // The return position skips the opcode and its label, two words in all.
        env->call_stack[env->call_depth++] = pc + 2;
        env->pc = op[1];
        return 0;
    case KTA_BTEX:
        env->pc = Holds(op[1], env->cur_frame, op[2]) ? op[3] : pc + 4;
        return 0;
    case KTA_RET:
        if (env->call_depth == 0)
            Alert("Call Stack Underflow", pc);
        env->pc = env->call_stack[--env->call_depth];
        return 0;
    case KTA_REPEAT:
        if (env->repeat_depth == KHTEXANIM_STACK)
            Alert("Too Many Nested Repeat Loops", pc);
        env->repeat_count[env->repeat_depth] = op[1] + Random(op[2]);
        // The loop returns to the word after REPEAT, so the count is not drawn again on each pass.
        env->repeat_pos[env->repeat_depth] = pc + 3;
        env->repeat_depth++;
        env->pc += 3;
        return 0;
    case KTA_REPEND:
        if (env->repeat_depth == 0)
            Alert("REPEND without REPEAT", pc);
        LoopBack(env, 1);
        return 0;
    case KTA_UNTILTEX:
        if (env->repeat_depth == 0)
            Alert("UNTILTEX without REPEAT", pc);
        // A match leaves the loop whatever count remains; otherwise this closes the loop just as
        // REPEND does.
        if (Holds(op[1], env->cur_frame, op[2])) {
            env->repeat_depth--;
            env->pc += 3;
        } else {
            LoopBack(env, 3);
        }
        return 0;
    case KTA_END:
        // pc stays on the instruction, so later updates stop here again until a signal or a cross
        // reference moves the environment.
        return 1;
    default: // KTA_XREF
        CrossReference(env, op[1]);
        env->pc += 2;
        return 0;
    }
}

void KhTexAnimEnvProc(KHTEXANIMENV *env)
{
    const KHTEXANIMPROG *prog = env->prog;
    if (!prog)
        return;
    // An on entry wins over an off entry of the same update.
    if (unsigned int off = kta_sig_off & prog->off_mask)
        Enter(env, prog->off_entry[LowestBit(off)]);
    if (unsigned int on = kta_sig_on & prog->on_mask)
        Enter(env, prog->on_entry[LowestBit(on)]);
    if (env->wait) {
        env->wait--;
        return;
    }
    // Execute returns 0 after jumps, loops and rate changes, so a script loop must reach a tex,
    // texadj, wait or end for the update to finish.
    while (!Execute(env)) {
    }
}

void KhTexAnimProcessList(KHTEXANIM *first)
{
    for (KHTEXANIM *anim = first; anim; anim = anim->next)
        if (anim->env)
            KhTexAnimEnvProc(anim->env);
}

void KhTexAnimProcess(void)
{
    for (KHTEXANIMLIST *list = ktal_first; list; list = list->next)
        KhTexAnimProcessList(list->first);
}

KHTEXANIMENV *KhTexAnimEnvCreate(void **buffer, KHMTL *material, short *frames, KHTEXANIMPROG *prog)
{
    KHTEXANIMENV *env;
    if (buffer) {
        env = (KHTEXANIMENV *)Carve(buffer, sizeof(KHTEXANIMENV));
        *env = {};
    } else {
        env = (KHTEXANIMENV *)Alloc(sizeof(KHTEXANIMENV), __LINE__);
        if (!env)
            return nullptr;
        env->flags = KHTEXANIM_ENGINE;
    }
    env->prog = prog;
    env->material = material;
    // The frame array is kept by pointer and must outlive the environment. Its length is not
    // passed here; KhTexAnimCreate sets frame_count afterwards.
    env->frames = frames;
    return env;
}

// Goes further than Enter by also clearing the rate and current frame. The material keeps its
// texture until the program shows a frame again.
void KhTexAnimEnvReset(KHTEXANIMENV *env)
{
    if (!env)
        return;
    env->pc = 0;
    env->repeat_depth = 0;
    env->call_depth = 0;
    env->rate = 0;
    env->rate_range = 0;
    env->wait = 0;
    env->cur_frame = 0;
}

void KhTexAnimEnvDestroy(KHTEXANIMENV *env)
{
    if (env->flags & KHTEXANIM_ENGINE)
        Free(env, __LINE__);
}

void KhTexAnimAddList(KHTEXANIM *first)
{
    KHTEXANIMLIST *list = ktal_free;
    // With all slots in use, the list is not added and its animations do not run.
    if (!list)
        return;
    ktal_free = list->next;
    *list = {first, ktal_first, nullptr};
    if (ktal_first)
        ktal_first->prev = list;
    // New lists go in front, so they are stepped before the older ones.
    ktal_first = list;
}

void KhTexAnimRemoveList(KHTEXANIM *first)
{
    KHTEXANIMLIST *list = ktal_first;
    // Lists are identified by their first animation, so the pointer must be the one given to
    // KhTexAnimAddList.
    while (list && list->first != first)
        list = list->next;
    if (!list)
        return;
    if (list->prev)
        list->prev->next = list->next;
    else
        ktal_first = list->next;
    if (list->next)
        list->next->prev = list->prev;
    *list = {nullptr, ktal_free, nullptr};
    ktal_free = list;
}

// The animation is not taken off any list, so that has to be done first. Its frames share its
// block and go with it.
void KhTexAnimDestroy(KHTEXANIM *anim)
{
    if (anim->env)
        KhTexAnimEnvDestroy(anim->env);
    if (anim->flags & KHTEXANIM_ENGINE)
        Free(anim, __LINE__);
}

KHTEXANIM *KhTexAnimCreate(void **buffer, KHTEXANIMPROG *prog, KHMTL *material, const short *frames, int frame_count)
{
    // The frame ids, two bytes each, sit directly behind the structure in one block, so the
    // caller's array is not needed after the call.
    int size = (int)sizeof(KHTEXANIM) + 2 * frame_count;
    KHTEXANIM *anim;
    if (buffer) {
        anim = (KHTEXANIM *)Carve(buffer, size);
        *anim = {};
    } else {
        anim = (KHTEXANIM *)Alloc(size, __LINE__);
        anim->flags = KHTEXANIM_ENGINE;
    }
    anim->frames = (short *)(anim + 1);
    memcpy(anim->frames, frames, 2 * frame_count);
    anim->frame_count = (short)frame_count;
    anim->material = material;
    // With a buffer, the environment is carved right after the frames; three frames take 6 bytes,
    // and Carve rounds up from there. It reads the copied frames, so the animation must outlive
    // it.
    anim->env = KhTexAnimEnvCreate(buffer, material, anim->frames, prog);
    anim->env->frame_count = frame_count;
    return anim;
}

KHTEXANIM *KhTexAnimFind(KHTEXANIM *first, const char *name)
{
    // Animations without a name are skipped.
    for (KHTEXANIM *anim = first; anim; anim = anim->next)
        if (anim->name && SameIgnoringCase(anim->name, name))
            return anim;
    return nullptr;
}

void KhTexAnimResetList(KHTEXANIM *first)
{
    // An animation without an environment is harmless here, because KhTexAnimEnvReset returns on
    // null.
    for (KHTEXANIM *anim = first; anim; anim = anim->next)
        KhTexAnimEnvReset(anim->env);
}

// Reaches only the lists added with KhTexAnimAddList; animations outside them keep their state.
void KhTexAnimRestart(void)
{
    for (KHTEXANIMLIST *list = ktal_first; list; list = list->next)
        KhTexAnimResetList(list->first);
}
