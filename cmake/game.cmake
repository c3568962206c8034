# The 32-bit side: host layers, engine and game. Filled by the game issues.
