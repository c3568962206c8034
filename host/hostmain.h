// The entry of a game program, called by the host's process start-up.
#pragma once

// Runs on the console stack once the console's memory is in place; its
// result becomes the process status.
int GameMain(int argc, char **argv);
