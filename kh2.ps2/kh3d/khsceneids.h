// The block ids of source scenes and game scenes, shared by their readers
// and the converter.
#pragma once

#include "khcore/khfile.h"

// Packs four-character tags into integer constants with KH_BLKID, so a block's id can be compared
// as one number or used as a case label. The fixed unsigned int type matches the id that
// ReadKhIFFUnknown takes. The values come from the characters alone, so the alphabetical order
// here carries no meaning.
enum : unsigned int {
    ID_ALIB = KH_BLKID('A', 'L', 'I', 'B'),
    ID_GSC0 = KH_BLKID('G', 'S', 'C', '0'),
    ID_GST0 = KH_BLKID('G', 'S', 'T', '0'),
    ID_IABL = KH_BLKID('I', 'A', 'B', 'L'),
    ID_INC0 = KH_BLKID('I', 'N', 'C', '0'),
    ID_INID = KH_BLKID('I', 'N', 'I', 'D'),
    ID_INST = KH_BLKID('I', 'N', 'S', 'T'),
    ID_KH20 = KH_BLKID('K', 'H', '2', '0'),
    ID_MS00 = KH_BLKID('M', 'S', '0', '0'),
    ID_MS02 = KH_BLKID('M', 'S', '0', '2'),
    ID_NJ00 = KH_BLKID('N', 'J', '0', '0'),
    ID_NJD0 = KH_BLKID('N', 'J', 'D', '0'),
    ID_NM00 = KH_BLKID('N', 'M', '0', '0'),
    ID_NN00 = KH_BLKID('N', 'N', '0', '0'),
    ID_NNC0 = KH_BLKID('N', 'N', 'C', '0'),
    ID_NND0 = KH_BLKID('N', 'N', 'D', '0'),
    ID_NNR0 = KH_BLKID('N', 'N', 'R', '0'),
    ID_NS00 = KH_BLKID('N', 'S', '0', '0'),
    ID_NSD0 = KH_BLKID('N', 'S', 'D', '0'),
    ID_NSK0 = KH_BLKID('N', 'S', 'K', '0'),
    ID_NST0 = KH_BLKID('N', 'S', 'T', '0'),
    ID_NT00 = KH_BLKID('N', 'T', '0', '0'),
    ID_NTBL = KH_BLKID('N', 'T', 'B', 'L'),
    ID_NTD0 = KH_BLKID('N', 'T', 'D', '0'),
    ID_OBJ0 = KH_BLKID('O', 'B', 'J', '0'),
    ID_SPEC = KH_BLKID('S', 'P', 'E', 'C'),
    ID_SST0 = KH_BLKID('S', 'S', 'T', '0'),
    // Offsets in this block are checked against gscene_names_size, so the name table's size must
    // be known by then.
    ID_TAS0 = KH_BLKID('T', 'A', 'S', '0'),
    ID_TSH0 = KH_BLKID('T', 'S', 'H', '0'),
    ID_TST0 = KH_BLKID('T', 'S', 'T', '0'),
    // Differs from ID_TST0 in the last character alone, yet is a separate id: code that accepts
    // both must test for both.
    ID_TST2 = KH_BLKID('T', 'S', 'T', '2'),
    ID_TXM0 = KH_BLKID('T', 'X', 'M', '0'),
};
