// Texture animation: programs of 16-bit code assembled from .ats scripts,
// and the interpreter that runs one per animated material, started at entry
// points by the edges of the game's signal word.
#pragma once

#include "kh3d/khgscn.h"

typedef struct KHFPAR KHFPAR;
typedef struct KHFPARCOM KHFPARCOM;

enum {
    KHTEXANIM_SIGNALS = 32,
    KHTEXANIM_XDEFS = 32,           // global labels one program defines
    KHTEXANIM_LABELS = 64,          // local labels of one script
    KHTEXANIM_GLOBAL_LABELS = 256,  // global labels of all scripts
    KHTEXANIM_LABEL_CHARS = 20,
    KHTEXANIM_BLOCK_BYTES = 1024,   // an engine-allocated program
    KHTEXANIM_STACK = 16,           // open calls, open loops
    KHTEXANIM_LISTS = 64,
};

// Header and code alike in memory and in a program file.
typedef struct KHTEXANIMPROG {
    struct KHTEXANIMPROG *next, *prev; // the loaded programs
    char name[32];
    int on_entry[KHTEXANIM_SIGNALS];  // by signal bit, -1 for none
    int off_entry[KHTEXANIM_SIGNALS];
    unsigned int on_mask, off_mask;
    unsigned short xdef_id[KHTEXANIM_XDEFS]; // the global labels this program defines
    unsigned short xdef_pos[KHTEXANIM_XDEFS];
    int xdef_count;
    unsigned short length; // code words
    unsigned short flags;  // KHTEXANIMPROG_ENGINE
    short code[];
} KHTEXANIMPROG;
static_assert(sizeof(KHTEXANIMPROG) == 440, "the program file's header");

enum { KHTEXANIMPROG_ENGINE = 1 }; // allocated by the engine, freed with the program

enum { KHTEXANIMPROG_HEADER_BYTES = 440, KHTEXANIMPROG_MAX_WORDS = (KHTEXANIM_BLOCK_BYTES - 440) / 2 };

// Opcodes
enum {
    KTA_TEX = 0,
    KTA_TEXADJ = 1,
    KTA_WAIT = 2,
    KTA_RATE = 5,
    KTA_GOTO = 7,
    KTA_GOSUB = 8,
    KTA_BTEX = 9,
    KTA_RET = 10,
    KTA_REPEAT = 11,
    KTA_REPEND = 12,
    KTA_UNTILTEX = 13,
    KTA_END = 14,
    KTA_XREF = 15,
    KTA_OPCODES = 16,
};

// Conditions on the current frame
enum { KTA_EQ, KTA_LT, KTA_GT, KTA_LE, KTA_GE, KTA_NE };

typedef struct KHTEXANIMENV {
    KHTEXANIMPROG *prog; // null: idle
    int pc;
    int repeat_count[KHTEXANIM_STACK];
    int repeat_pos[KHTEXANIM_STACK];
    int repeat_depth;
    int call_stack[KHTEXANIM_STACK];
    int call_depth;
    int rate; // steps to wait after a frame change
    int rate_range;
    int wait;
    KHMTL *material;
    short *frames;
    int cur_frame;
    int flags;       // KHTEXANIM_ENGINE
    int frame_count; // 0: indices unchecked
} KHTEXANIMENV;

// One of the active lists: a scene's chain of animations.
typedef struct KHTEXANIMLIST {
    KHTEXANIM *first;
    struct KHTEXANIMLIST *next, *prev;
} KHTEXANIMLIST;
static_assert(sizeof(KHTEXANIMLIST) == 12, "the list node");

// The assembler's state.
extern KHTEXANIMPROG *sys_progs; // newest first
extern KHTEXANIMPROG *parprog;
extern char labtab[KHTEXANIM_LABELS][KHTEXANIM_LABEL_CHARS + 1];
extern int labtabcnt;
extern int kta_labels[KHTEXANIM_LABELS]; // positions; -1 until defined
extern char xdeflabtab[KHTEXANIM_GLOBAL_LABELS][KHTEXANIM_LABEL_CHARS + 1];
extern int xdeflabtabcnt;
extern const KHFPARCOM khtexanimcomtab[];

// The runtime's state.
extern KHTEXANIMLIST ktalsysbuff[KHTEXANIM_LISTS];
extern KHTEXANIMLIST *ktal_first, *ktal_free;
extern unsigned int kta_sig_old, kta_sig_on, kta_sig_off;

// Programs. The buffer forms place the record at *buffer moved up to a
// multiple of 4 and advance *buffer past it; a null buffer allocates.
KHTEXANIMPROG *KhTexAnimProgReadScript(void **buffer, const char *name);
KHTEXANIMPROG *KhTexAnimProgFind(const char *name);
KHTEXANIMPROG *KhTexAnimProgCreate(void **buffer, int code_bytes, const char *name);
void KhTexAnimProgInit(KHTEXANIMPROG *prog);
void KhTexAnimProgDestroy(KHTEXANIMPROG *prog);
void KhTexAnimProgRelease(void);
void KhTexAnimProgWrite(const char *name, const KHTEXANIMPROG *prog);
KHTEXANIMPROG *KhTexAnimProgRead(void **buffer, const char *name);

// The runtime.
void KhTexAnimProgSysInit(void);
void KhTexAnimSetSignals(unsigned int signals);
void KhTexAnimProcess(void);
void KhTexAnimProcessList(KHTEXANIM *first);
void KhTexAnimEnvProc(KHTEXANIMENV *env);
KHTEXANIMENV *KhTexAnimEnvCreate(void **buffer, KHMTL *material, short *frames, KHTEXANIMPROG *prog);
void KhTexAnimEnvReset(KHTEXANIMENV *env);
void KhTexAnimEnvDestroy(KHTEXANIMENV *env);
void KhTexAnimAddList(KHTEXANIM *first);
void KhTexAnimRemoveList(KHTEXANIM *first);
void KhTexAnimDestroy(KHTEXANIM *anim);
KHTEXANIM *KhTexAnimCreate(void **buffer, KHTEXANIMPROG *prog, KHMTL *material, const short *frames, int frame_count);
KHTEXANIM *KhTexAnimFind(KHTEXANIM *first, const char *name);
void KhTexAnimResetList(KHTEXANIM *first);
void KhTexAnimRestart(void);
