// The rotation counts of the console's network-settings records, one per
// word index modulo 24. A deployment replaces this file alone with the
// console's values; the zeros here are a placeholder that finds no real
// card's records, so the repair never writes a real card with them.
#include "memcardnet.h"

const McRotationTable mcRotationTable = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
