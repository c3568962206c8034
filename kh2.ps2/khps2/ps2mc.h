// Memory-card files through the card library: each call can wait for the
// card or return once the request is issued (no_wait non-zero), in which
// case the caller collects the outcome with sceMcSync before the next
// request. Typed values are written and read little-endian, as the console
// holds them.
#pragma once

int KhMcOpen(int port, int slot, const char *name, int mode, int no_wait);
int KhMcRead(int fd, void *buffer, int size, int no_wait);
int KhMcWrite(int fd, const void *buffer, int size, int no_wait);
int KhMcClose(int fd, int no_wait);
int KhMcDelete(int port, int slot, const char *name, int no_wait);
int KhMcSeek(int fd, int offset, int origin, int no_wait);

int KhMcWriteFloat(int fd, float value, int no_wait);
int KhMcWriteInt(int fd, int value, int no_wait);
int KhMcWriteUnsignedInt(int fd, unsigned int value, int no_wait);
int KhMcWriteShort(int fd, short value, int no_wait);
int KhMcWriteChar(int fd, signed char value, int no_wait);

// These always wait; a failed read gives 0.
float KhMcReadFloat(int fd);
int KhMcReadInt(int fd);
unsigned int KhMcReadUnsignedInt(int fd);
int KhMcReadShort(int fd); // sign-extended
int KhMcReadChar(int fd);  // sign-extended
