// The console's text output and the two ways a program stops: the halt that
// freezes the console after a fatal error, and exit.
#pragma once

enum { HOST_HALT_STATUS = 3 }; // the process status of a halted program

// Prints plain text as the run-time's printf would print it to the console.
void HostConsolePrint(const char *text);

// Capturing keeps a copy of everything printed, for tests. Starting clears it.
void HostConsoleCapture(int on);
const char *HostConsoleCaptured(void);

// A hook runs first and may leave by throwing; if it returns, the program
// stops. Null removes it.
void HostSetHaltHook(void (*hook)(void));
void HostSetExitHook(void (*hook)(int status));

[[noreturn]] void HostHalt(void);
[[noreturn]] void HostExit(int status);
