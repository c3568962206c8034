// kelvadin-launcher: serves the library page and its API on the loopback
// interface and shows it in a window of its own.
#include "startup.h"

int main() { runLauncher(); }
