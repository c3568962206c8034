// Text without fonts: until the renderer brings them there is no font to
// make current or print with, and height and base stay 0.
#include "kh3d/khfont.h"

KHFONT *system_font;
int KhFntHeight, KhFntBase;

int KhFntSet(KHFONT *) { return KhFntBase; }

void KhFntPrintEx(int, int, int, const char *, ...) {}
