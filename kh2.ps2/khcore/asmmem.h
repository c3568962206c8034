// Fill and copy in 16-byte units. Both areas are 16-byte aligned and do not
// overlap; count is in units, not bytes (a 4 x 4 float matrix is 4).
#pragma once

void KhMemSet128(void *dest, int value, int count);
void KhMemCopy128(void *dest, const void *src, int count);
