// The text-script parser over any file handle, read in chunks of 4 KiB.
#include "khcore/khfpar.h"

#include "khcore/khmem.h"

#include <cstdlib>

// Turns a text file into lines, words, numbers and handler calls. KhGetChar feeds KhFParGetLine,
// which stores one line without its end; KhFParGetWord then cuts words out of that line, and
// KhFParInterpretWord looks the current word up in the top command table. So a caller gets a line
// first and then its words, until each call returns 0.
static const char khfpar_path[] = "..\\kh2.ps2\\khcore\\khfpar";

enum { LINE_MAX = KHFPAR_LINE_SIZE - 1 }; // longer lines are cut

int old_line_pos;

signed char KhGetChar(KHFPAR *parser)
{
    // The buffer is used up once the file position passes its end: in a 10000-byte file the first
    // read covers offsets 0 to 4095, the second starts at 4096. The end of the file, a failed read
    // and a zero byte all give 0.
    if (parser->buffer_end < parser->file_position) {
        if (parser->buffer_end + 1 >= parser->file_size)
            return 0;
        int read_end = parser->buffer_end < 0 ? 0 : parser->buffer_end;
        int count = parser->file_size - read_end;
        if (count > KHFPAR_READ_SIZE)
            count = KHFPAR_READ_SIZE;
        int got = KhFileRead(parser->file, parser->read_buffer, count);
        if (got <= 0)
            return 0;
        parser->buffer_start = parser->buffer_end + 1;
        parser->buffer_end += got;
    }
    return parser->read_buffer[parser->file_position++ - parser->buffer_start];
}

// Through the line's end; a carriage return takes the line feed after it.
static void SkipRestOfLine(KHFPAR *parser)
{
    for (;;) {
        signed char c = KhGetChar(parser);
        if (c == '\r')
            KhGetChar(parser);
        if (c == '\r' || c == '\n' || c == 0)
            return;
    }
}

// Returns the length, so 0 means the file has ended. Skipped lines still count: with an empty
// line, a comment and then "A 1", the first call returns 3 and leaves line_number at 2.
int KhFParGetLine(KHFPAR *parser)
{
    int length = 0;
    parser->line_position = 0;
    parser->line_number++;
    for (;;) {
        signed char c = KhGetChar(parser);
        if (c == '\r') {
            KhGetChar(parser);
            c = '\n';
        }
        if (c == 0)
            break;
        if (c == '\n') {
            if (length)
                break;
            parser->line_number++; // an empty line
        } else if (c == ';' && length == 0) {
            SkipRestOfLine(parser);
            parser->line_number++;
            parser->line_position = 0;
        } else if (length < LINE_MAX) {
            parser->line[length++] = c;
        }
    }
    parser->line[length] = 0;
    return length;
}

static int IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

// The line move, "a b" 3 gives the words move, a b and 3: quotes are dropped but protect the
// separators inside them. A quote left open runs to the end of the line.
int KhFParGetWord(KHFPAR *parser)
{
    old_line_pos = parser->line_position;
    int length = 0;
    int quoted = 0;
    for (char c; (c = parser->line[parser->line_position]) != 0;) {
        if (!quoted && IsSeparator(c)) {
            // The separator after a word stays for the next call to skip.
            if (length)
                break;
            parser->line_position++;
            continue;
        }
        parser->line_position++;
        // A word is never longer than its line.
        if (c == '"')
            quoted = !quoted;
        else
            parser->word[length++] = c;
    }
    parser->word[length] = 0;
    return length;
}

// Steps back one word, and only if no parser has fetched another since, because the saved position
// is a single global.
void KhFParUnGetWord(KHFPAR *parser) { parser->line_position = old_line_pos; }

int KhFParGetInt(KHFPAR *parser) { return KhFParGetWord(parser) ? (int)strtol(parser->word, nullptr, 10) : 0; }

float KhFParGetFloat(KHFPAR *parser) { return KhFParGetWord(parser) ? (float)strtod(parser->word, nullptr) : 0; }

// The pointer is kept, so the table must stay valid while it is on the stack. Depth runs from -1
// to 7, which allows eight tables.
int KhFParPushCom(KHFPAR *parser, const KHFPARCOM *table)
{
    if (parser->depth >= KHFPAR_TABLES - 1)
        return -1;
    parser->tables[++parser->depth] = table;
    return parser->depth;
}

// Returns the new depth, -1 once the last table is gone; on an empty stack it gives -2 and depth
// stays at -1.
int KhFParPopCom(KHFPAR *parser)
{
    int result = parser->depth - 1;
    if (parser->depth >= 0)
        parser->depth--;
    return result;
}

static int FoldCase(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

static int SameIgnoringCase(const char *a, const char *b)
{
    for (; *a && FoldCase(*a) == FoldCase(*b); a++, b++) {
    }
    return FoldCase(*a) == FoldCase(*b);
}

int KhFParInterpretWord(KHFPAR *parser)
{
    if (parser->depth < 0)
        return 0;
    for (const KHFPARCOM *entry = parser->tables[parser->depth]; entry->keyword; entry++) {
        if (SameIgnoringCase(entry->keyword, parser->word)) {
            // The entry is not read again after this call, so a handler may push or pop tables.
            entry->handler(parser);
            return 1;
        }
    }
    return 0;
}

static KHFPAR *NewParser(KHFILE file)
{
    KHFPAR *parser = (KHFPAR *)KhMemAllocFn(sizeof(KHFPAR), khfpar_path, __LINE__);
    if (!parser)
        return nullptr;
    parser->file = file;
    parser->depth = -1;
    parser->buffer_end = -1;
    parser->line_number = -1;
    parser->file_size = KhFileOpenSize(file);
    return parser;
}

// The parser owns the file opened here, so pair this with KhFParDestroy; KhFParOpen goes with
// KhFParClose, which leaves the handle to the caller.
KHFPAR *KhFParCreate(const char *name)
{
    KHFILE file = KhFileOpen(name, KHFILE_READ);
    if (!file)
        return nullptr;
    KHFPAR *parser = NewParser(file);
    if (!parser)
        KhFileClose(file);
    return parser;
}

KHFPAR *KhFParOpen(KHFILE file) { return NewParser(file); }

void KhFParDestroy(KHFPAR *parser)
{
    KHFILE file = parser->file;
    KhMemFreeFn(parser, khfpar_path, __LINE__);
    KhFileClose(file);
}

void KhFParClose(KHFPAR *parser) { KhMemFreeFn(parser, khfpar_path, __LINE__); }

void KhFParGetPos(KHFPAR *parser, KHFPARPOS *position)
{
    *position = {parser->line_number, parser->line_position, parser->file_position, parser->buffer_start,
                 parser->buffer_end};
}

void KhFParSetPos(KHFPAR *parser, const KHFPARPOS *position)
{
    parser->file_position = position->file_position;
    parser->line_position = position->line_position;
    if (position->file_position < parser->buffer_start || position->file_position > parser->buffer_end) {
        // The next fetch refills from there.
        KhFileSeek(parser->file, position->file_position, KHFILE_FROM_START);
        // Puts the buffer's end just before the target: for offset 6000 it becomes 5999, so
        // KhGetChar reads again and sets buffer_start to 6000.
        parser->buffer_end = position->file_position - 1;
    }
}
