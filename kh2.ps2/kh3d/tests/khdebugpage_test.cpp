// The texture contact sheet and the material view.
#include "kh3d/tests/scenetest.h"

#include "kh3d/khfont.h"

#include <vector>

// Textures of 128 x 128 take 0.2 of the width and 0.29 of the height: three
// a row, two rows a page.
static int Texture(int type)
{
    // All textures share this one buffer of four bytes a texel; being static, it stays valid after
    // the call, whatever KhTexCreate does with the pointer.
    static std::vector<unsigned char> bits(128 * 128 * 4, 0x40);
    KHTEX desc = {type, 128, 128, 0, bits.data(), nullptr};
    return KhTexCreate(&desc);
}

static int Drawn(void)
{
    // Stops at the first empty slot or at 64, so a gap would hide the materials behind it. It
    // counts filled slots, not quads drawn.
    int n = 0;
    while (n < 64 && pgmtl[n])
        n++;
    return n;
}

CONSOLE_TEST(KhTexDisplayTexturePage, LaysTexturesOutPageByPage)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrBeginScene(-1);
        unsigned char *free = rndrstream_free;
        KhTexDisplayTexturePage(0, 1.0f);
        EXPECT_EQ(Drawn(), 0) << "no texture, no material";
        EXPECT_EQ(rndrstream_free, free);

        // Ten textures at six a page: page 0 shows ids 0 to 5, page 1 ids 6 to 9, and page 2 would
        // start at 12, past the end.
        std::vector<int> ids;
        for (int i = 0; i < 10; i++)
            ids.push_back(Texture(i == 1 ? 3 : 2)); // the second with alpha
        khtex_display_lod = 2;
        KhTexDisplayTexturePage(0, 4.0f);
        ASSERT_EQ(Drawn(), 6);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(pgmtl[i]->tid, ids[i]) << i;
        EXPECT_EQ(pgmtl[1]->attrib.alpha, 1u) << "blended where the texture has alpha";
        EXPECT_EQ(pgmtl[0]->attrib.alpha, 0u);
        EXPECT_EQ(pgmtl[0]->attrib.filter, 2u);
        EXPECT_EQ(pgmtl[0]->attrib.zmode, 3u);
        EXPECT_EQ(pgmtl[0]->mipk, 32);

        // Page 1 holds three textures in its first row and the tenth below.
        const KHVIEWPORT *vp = KhVpGetCurrentViewport();
        KhTexDisplayTexturePage(1, 1.0f);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(pgmtl[i]->tid, ids[6 + i]) << "page 1 reuses the materials from the first";
        // Steps back over the last quad written: three quadwords of header and four vertices of
        // three quadwords, 60 words in all. The first vertex starts at word 12 and its position is
        // its third quadword, hence words 20 and 21.
        const unsigned int *quad = rndrstream_2d->ptr - 4 * (4 * 3 + 3);
        float y = 0.1f + KhVpVirtualHeight(128 * 8) + 0.01f;
        EXPECT_EQ((int)quad[20], (int)(0.1f * (float)vp->width) + vp->x);
        EXPECT_EQ((int)quad[21], (int)(y * (float)vp->height) + vp->y) << "the second row";

        free = rndrstream_free;
        KhTexDisplayTexturePage(2, 1.0f);
        EXPECT_EQ(rndrstream_free, free) << "past the last page nothing is drawn";
    });
}

CONSOLE_TEST(KhTexDisplayTexturePage, ANegativePageOnlyClearsTheMaterialsOnFirstUse)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrBeginScene(-1);
        // A marker in slot 3 shows whether a call emptied the slots. The clearing happens once a
        // process, so the test needs a fresh one.
        KHMTL *kept = KhMtlCreate(1);
        pgmtl[3] = kept;
        KhTexDisplayTexturePage(-1, 1.0f);
        EXPECT_EQ(pgmtl[3], nullptr);
        pgmtl[3] = kept;
        // With a texture present, the second call cannot leave the slots alone merely because
        // there is nothing to show.
        Texture(2);
        unsigned char *free = rndrstream_free;
        KhTexDisplayTexturePage(-1, 1.0f);
        EXPECT_EQ(pgmtl[3], kept) << "cleared once only";
        EXPECT_EQ(rndrstream_free, free);
    });
}

CONSOLE_TEST(KhMtlDisplayMtl, DrawsTheNthMaterialWithItsNumber)
{
    InFreshProcess([] {
        StartRenderer();
        KhRndrBeginScene(-1);
        // Materials are numbered from 0 (number 1 is smlist->next), so the list's length is the
        // first number without a material.
        int length = 0;
        KHMTL *n = smlist;
        while (n) {
            length++;
            n = n->next;
        }
        unsigned char *free = rndrstream_free;
        EXPECT_EQ(KhMtlDisplayMtl(length), 0);
        EXPECT_EQ(rndrstream_free, free);

        EXPECT_EQ(KhMtlDisplayMtl(1), 1);
        EXPECT_EQ(rndrstream_2d->mtl, smlist->next) << "no system font: no text";
        KhFntInit();
        // Zeroed so that a length above 0 at the end can only come from the number printed by the
        // next call.
        KhFntPrintLength = 0;
        EXPECT_EQ(KhMtlDisplayMtl(1), 1);
        EXPECT_EQ(KhFntHeight, 256) << "scale 32";
        EXPECT_EQ(rndrstream_2d->mtl, system_font->mtl);
        EXPECT_GT(KhFntPrintLength, 0);
    });
}
