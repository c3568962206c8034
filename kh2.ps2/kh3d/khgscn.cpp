// Game-scene runtime: finding a scene's splines by name.
#include "kh3d/khgscn.h"

#include "khcore/khstring.h"

int KhSplineFindAllSub(const KHGSCENE *scene, const char *text, KHGSPLINE **found, int max)
{
    int count = 0;
    for (int i = 0; i < scene->spline_count && count < max; i++)
        if (KhStrIStr(scene->splines[i].name, text))
            found[count++] = &scene->splines[i];
    return count;
}
