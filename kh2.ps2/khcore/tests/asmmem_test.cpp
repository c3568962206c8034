// Fill and copy in 16-byte units: exactly count units, whatever the count.
#include "host/testsupport/consoletest.h"
#include "khcore/asmmem.h"

#include <cstring>

enum { UNITS = 40 };

TEST(KhMem128, CopyAndFillTouchExactlyCountUnits)
{
    alignas(16) unsigned char src[UNITS * 16];
    alignas(16) unsigned char dest[UNITS * 16];
    // 7 is odd, so the values repeat only after 256 bytes, and a unit copied from a neighbouring
    // place would differ.
    for (int i = 0; i < UNITS * 16; i++)
        src[i] = (unsigned char)(i * 7 + 1);

    for (int count : {0, 1, 4, 7, 8, 9, 15, 16, 17, 31}) {
        SCOPED_TRACE(count);
        memset(dest, 0xCC, sizeof dest);
        KhMemCopy128(dest, src, count);
        EXPECT_EQ(memcmp(dest, src, count * 16), 0);
        // The unit right after the last one must keep its fill. The largest count, 31, still
        // leaves that unit inside the 40 of the buffer.
        EXPECT_EQ(std::string((char *)dest + count * 16, 16), std::string(16, '\xCC'));

        memset(dest, 0xCC, sizeof dest);
        KhMemSet128(dest, 0x1AB, count); // only the low byte counts
        EXPECT_EQ(std::string((char *)dest, count * 16), std::string(count * 16, '\xAB'));
        EXPECT_EQ(std::string((char *)dest + count * 16, 16), std::string(16, '\xCC'));
    }
}
