// The settings of a game program's host, read from the environment once at
// start, before the game's main:
//   KH_DISC    the disc: a folder or an ISO 9660 image (default: the folder
//              "disc" beside the program)
//   KH_HOST    the development host's folder (default: the working folder)
//   KH_CLOCK   "stepped" for the stepped clock (default: real time)
//   KH_WINDOW  "0": no window even when a display exists
//   KH_FULLSCREEN  "1": the window covers the screen
//   KH_KEYS    an emulator ini whose [Pad1] keyboard bindings are the
//              window's keys, read again at Control+Shift+F1 (default: the
//              built-in keys)
//   KH_PIXELS  "0": the GS draws no pixels (hostdraw.h's
//              HostDrawSkipPixels), for runs that check no picture
//   KH_PNG     a folder that receives every new picture as a PNG file
//   KH_PNG_BLANKS  V-blanks separated by commas: KH_PNG receives only their
//              pictures (hostvideo.h's HostVideoKeepPngBlanks); with
//              KH_PIXELS=0 pixels are drawn for those pictures alone
//   KH_BLANKS  end the program after this many V-blanks
//   KH_WAV     a WAV file that receives the sound processor's output
//   KH_TIMES   a file that receives a line per V-blank: the game thread's
//              processor time, whole and in the host's device models
//              (hosttimes.h)
//   KH_GSFRAME  a file that receives the run's heaviest GS frame at its
//              end, for bench_hostdraw to replay (hostgsframe.h)
//   KH_STATE   a file that receives the game's state log, a line per
//              V-blank (hoststate.h)
//   KH_PAD0, KH_PAD1  a file of 20-byte raw records, one per read of the
//              pad in port 0 or 1 (default: pad 0 is played from the
//              window's keys when there is a window; otherwise the player
//              does nothing)
//   KH_EDITOR  the editor modules to start on every level with a player:
//              their ids separated by commas, or "all" (default: none)
//   KH_EDITOR_FILE  the level editor file's name (default: none)
#pragma once

void HostApplySettings(void);

// The editor settings as read at start; null when unset.
const char *HostEditorModules(void);
const char *HostEditorFile(void);
