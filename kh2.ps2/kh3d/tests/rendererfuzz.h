// The renderer started once for the fuzz targets of its readers.
#pragma once

#include "kh3d/khmtl.h"
#include "kh3d/tests/scenetest.h"
#include "khcore/khfile.h"
#include "khcore/tests/fuzzread.h"
#include "khmath/khtrig.h"

#include <algorithm>
#include <vector>

inline void FuzzStartRenderer(void)
{
    FuzzStartEngine();
    StartRenderer();
    // The engine base starts on the disc; the inputs are host files.
    KhFileInit(KHFILE_HOST);
}

// FuzzRead for a reader that creates materials: those an input leaves in
// the sorted material list (a halt stops a reader before it takes them out)
// are taken out, as FuzzRead frees their blocks and the next input's
// materials would be sorted in among them.
inline void FuzzReadWithMaterials(const std::function<void()> &read)
{
    struct ListedBefore {
        std::vector<KHMTL *> materials;
        ~ListedBefore()
        {
            for (KHMTL *mtl = smlist, *next; mtl; mtl = next) {
                next = mtl->next;
                if (std::find(materials.begin(), materials.end(), mtl) == materials.end())
                    KhMtlRemove(mtl);
            }
        }
    };
    FuzzRead([&read] {
        ListedBefore listed;
        for (KHMTL *mtl = smlist; mtl; mtl = mtl->next)
            listed.materials.push_back(mtl);
        read();
    });
}
