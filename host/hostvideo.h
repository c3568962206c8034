// The console's video output: what the GS's read circuit shows, taken from
// video memory at the end of every V-blank and put in a window and, when a
// folder is set, in PNG files. Also where the program's end is asked for:
// the window closed, Escape, SIGINT or SIGTERM, or a number of blanks.
#pragma once

#include <vector>

// The displayed picture as the read circuit scans it out: RGB bytes, each
// frame-buffer row repeated as the vertical magnification says. Empty when
// both circuits are off.
typedef struct HOSTPICTURE {
    unsigned int width, height;
    std::vector<unsigned char> rgb;
} HOSTPICTURE;
HOSTPICTURE HostVideoPicture(void);

// Opens the window when a display exists; 1 when it did. Its keys play the
// keyboard pad (hostpad.h, by hostkeys.h's table), Control+Shift+F1 reads
// the table's ini again, and Escape ends the program. Its _NET_WM_PID is
// the program's. A full-screen window asks the window manager for the whole
// screen, or takes its size when there is none, and shows the picture
// scaled to fit, centred on black; any other follows the picture's size.
int HostVideoOpenWindow(int full_screen);

// Every new picture goes to folder/vNNNNNN.png, numbered by V-blank; null
// stops it.
void HostVideoSetPngFolder(const char *folder);

// Only the pictures of these V-blanks go to the PNG folder, each the first
// picture at or after its blank that shows a frame drawn whole, named by
// the blank it was taken at. With pixels_for_them_only the GS draws pixels
// for those pictures alone (HostDrawSkipPixels otherwise): from a few blanks
// before each until the display shows a frame begun after they came on.
void HostVideoKeepPngBlanks(std::vector<unsigned long long> blanks, bool pixels_for_them_only);

// The program ends with status 0 at the end of this many blanks (0: never),
// and at the first blank after SIGINT or SIGTERM.
void HostVideoSetBlankLimit(unsigned long long blanks);
void HostVideoCatchSignals(void);

// Called by the clock at the end of every V-blank.
void HostVideoBlankEnded(void);
// V-blanks ended since the start.
unsigned long long HostVideoBlanks(void);

// For tests: called on the game's thread at the end of every V-blank, after
// the picture was taken and before the blank limit is checked; null removes it.
typedef void (*HOSTBLANKHOOK)(unsigned long long blank);
void HostVideoSetBlankHook(HOSTBLANKHOOK hook);
