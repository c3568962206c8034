// String operations of the engine, destination first; texts end in a zero.
#pragma once

void KhStrCpy(char *dest, const char *src);
void KhStrCat(char *dest, const char *src);
int KhStrLen(const char *text);

// The first place the pattern occurs in the text, or null. An empty text has
// none; an empty pattern occurs at the start of any other text.
char *KhStrStr(const char *text, const char *pattern);
char *KhStrIStr(const char *text, const char *pattern); // a-z equal A-Z
