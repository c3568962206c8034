// Crate figures the game flow reads before the crates' code lands.
#pragma once

extern int DESTRUCTIBLECRATECOUNT; // breakable crates of the level
