// The text-script parser: lines with comment and empty lines skipped, words
// split at blanks, commas and tabs with double quotes grouping, numbers, and
// keywords dispatched through a stack of command tables.
#pragma once

#include "khcore/khfile.h"

enum {
    KHFPAR_READ_SIZE = 4096,
    KHFPAR_LINE_SIZE = 256, // 255 characters and the zero
    KHFPAR_TABLES = 8,
};

struct KHFPARCOM;

typedef struct KHFPAR {
    KHFILE file;
    char read_buffer[KHFPAR_READ_SIZE];
    char line[KHFPAR_LINE_SIZE];
    char word[KHFPAR_LINE_SIZE];
    int line_number;   // -1 when created; the first line is 0
    int line_position; // next character of the line to look at
    int file_position; // next character of the file to fetch
    int buffer_start;  // file offset of read_buffer[0]
    int buffer_end;    // file offset of the last valid byte; -1 when created
    const struct KHFPARCOM *tables[KHFPAR_TABLES];
    int depth; // the top table; -1 when none
    int file_size;
} KHFPAR;
static_assert(sizeof(KHFPAR) == 4 + 4096 + 256 + 256 + 5 * 4 + 8 * 4 + 2 * 4, "fields in order");

// A table ends with an entry whose keyword is null.
typedef struct KHFPARCOM {
    const char *keyword;
    void (*handler)(KHFPAR *parser);
} KHFPARCOM;

// Line number, line position, file position, buffer start and buffer end.
typedef struct KHFPARPOS {
    int line_number;
    int line_position;
    int file_position;
    int buffer_start;
    int buffer_end;
} KHFPARPOS;

extern int old_line_pos; // the line position before the last word, shared by all parsers

KHFPAR *KhFParCreate(const char *name);
KHFPAR *KhFParOpen(KHFILE file);
void KhFParDestroy(KHFPAR *parser);
void KhFParClose(KHFPAR *parser);
int KhFParGetLine(KHFPAR *parser);
int KhFParGetWord(KHFPAR *parser);
void KhFParUnGetWord(KHFPAR *parser);
int KhFParGetInt(KHFPAR *parser);
float KhFParGetFloat(KHFPAR *parser);
int KhFParPushCom(KHFPAR *parser, const KHFPARCOM *table);
int KhFParPopCom(KHFPAR *parser);
int KhFParInterpretWord(KHFPAR *parser);
void KhFParGetPos(KHFPAR *parser, KHFPARPOS *position);
void KhFParSetPos(KHFPAR *parser, const KHFPARPOS *position);
signed char KhGetChar(KHFPAR *parser);
