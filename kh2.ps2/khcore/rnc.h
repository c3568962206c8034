// Files that may be packed with RNC method 2: plain files load unchanged,
// packed ones are unpacked inside the same buffer. A packed file needs a
// buffer of its unpacked size + KHPP_SLACK bytes.
#pragma once

#include "khcore/khfile.h"

enum { KHPP_SLACK = 256, KHPP_HEADER_SIZE = 18 };

// The unpacked size of a packed file, else its size; the position stays.
int KhPPGetSize(KHFILE file);
// The bytes now in the buffer; 0 when a packed file is damaged.
int KhPPLoadBuffer(KHFILE file, void *buffer, int buffer_size);
// Decodes the stream behind source, which points at the header's unpacked
// size, into dest. Returns the bytes written, or -1 for a damaged stream,
// which stops before it would write outside the unpacked size, copy from
// before dest or read past the packed size.
int KhPPUnpack(const void *source, void *dest);
