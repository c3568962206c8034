// String copy, append, length and search.
#include "khcore/khstring.h"

void KhStrCpy(char *dest, const char *src)
{
    // Copies the terminating zero too, then stops; dest must have room for it.
    while ((*dest++ = *src++) != 0) {
    }
}

// The copy starts on dest's own zero, so dest needs room for both texts and one zero.
void KhStrCat(char *dest, const char *src) { KhStrCpy(dest + KhStrLen(dest), src); }

int KhStrLen(const char *text)
{
    const char *end = text;
    while (*end)
        end++;
    return end - text;
}

static int FoldCase(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

static char *Search(const char *text, const char *pattern, int ignorecase)
{
    for (const char *start = text; *start; start++) {
        const char *t = start;
        const char *p = pattern;
        // The text's zero never equals a pattern character that is not zero, so t cannot run past
        // the end of the text.
        while (*p && (ignorecase ? FoldCase(*t) == FoldCase(*p) : *t == *p)) {
            t++;
            p++;
        }
        if (!*p)
            return (char *)start;
    }
    return nullptr;
}

char *KhStrStr(const char *text, const char *pattern) { return Search(text, pattern, 0); }

char *KhStrIStr(const char *text, const char *pattern) { return Search(text, pattern, 1); }
