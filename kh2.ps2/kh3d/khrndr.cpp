// The renderer's start-up, the per-level reset and the passes that run
// after the main scene; and the values that the scene start sets and the
// video layer's swap writes.
#include "kh3d/khrndr.h"

#include "kh3d/khfont.h"
#include "kh3d/khlight.h"
#include "kh3d/khrndrtrail.h"
#include "kh3d/khshadow.h"
#include "kh3d/khtex.h"
#include "kh3d/khunderwater.h"

int khrndr_half_offset;
int khrndr_pixel_width, khrndr_pixel_height;
int khrndr_pixel_p2w, khrndr_pixel_p2h;
KHMTX rndr_node_offset;

void KhRndrInitEx(int size)
{
    KhRndrStreamInit(size);
    KhFntInit();
    rndr_node_offset = khmtx_identity;
    KhRndrDeformerWeightsArrayInit();
    KhRndrOTInit();
    NRCylCapData = KhRndrCylCapMakeData();
    NRCylData = KhRndrCylMakeData();
    const KHVEC shadow_dir = {0.0f, -0.75f, -0.75f};
    KhRndrShadowDirCol(&shadow_dir, 0x10808080);
}

void KhRndrInit(void) { KhRndrInitEx(0x100000); }

void KhRndrClose(void) {}

void KhRndrInitWorld(void)
{
    KhRndrShadMaskCount = 0;
    for (KHFOOTPRINT &print : KhRndrFootData)
        print.life = 0;
}

void KhRndrFx(int paused, const KHVEC *position)
{
    KhRndrShadowStencil(paused, position);
    KhLightFxSetup();
    KhLightProcessSpot(paused);
    KhLightFogDraw(paused);
    if (khrndr_shadowson)
        KhRndrShadow();
    KhRndrWater();
    // The passes turn uploads off while their surfaces borrow VRAM.
    txupload_on = 1;
}
