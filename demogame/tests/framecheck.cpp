// Checks a PNG frame of the titles once faded in over the bare demo disc:
// the level's gradient clear down the right edge, from its top colour to its
// bottom one, and nothing drawn over it. Exits 0 when it shows. With
// "loading", exits 0 when one of the frames shows the disc's loading
// picture: each half's gradient corners and emblem.
// framecheck <frame.png>
// framecheck loading <frame.png>...
#include "demogame/disc/logo.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include <png.h>

// The titles' gradient, red, green, blue at the top and at the bottom.
static const int top[3] = {0x00, 0x00, 0x00}, bottom[3] = {0x40, 0x00, 0x40};
enum { TOLERANCE = 12 };

static int Fail(const char *what, int x, int y, const unsigned char *rgb)
{
    fprintf(stderr, "%s at %d, %d: %d %d %d\n", what, x, y, rgb[0], rgb[1], rgb[2]);
    return 1;
}

static bool Near(const unsigned char *rgb, const int *expected)
{
    for (int c = 0; c < 3; c++)
        if (abs(rgb[c] - expected[c]) > TOLERANCE)
            return false;
    return true;
}


static bool ReadFrame(const char *path, std::vector<unsigned char> *rgb, int *width, int *height)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path)) {
        fprintf(stderr, "%s: %s\n", path, image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    *width = (int)image.width, *height = (int)image.height;
    rgb->resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr)) {
        fprintf(stderr, "%s: %s\n", path, image.message);
        return false;
    }
    return true;
}

// The picture's halves side by side over the whole screen, each texel of the
// shown corner one pixel of a 640 by 224 screen, drawn a 128th darker.
static bool ShowsLoadingPicture(const std::vector<unsigned char> &rgb, int width, int height)
{
    const int inset = 3, right = LOGO_SHOWN_WIDTH - 1 - inset, bottom = LOGO_SHOWN_HEIGHT - 1 - inset;
    for (int h = 0; h < 2; h++) {
        const LogoHalf &half = LOGO_HALVES[h];
        auto shows = [&](int x, int y, LogoRgb colour) {
            int fx = (h * LOGO_SHOWN_WIDTH + x) * width / (2 * LOGO_SHOWN_WIDTH), fy = y * height / LOGO_SHOWN_HEIGHT;
            const int expected[3] = {colour.r * 127 / 128, colour.g * 127 / 128, colour.b * 127 / 128};
            return Near(&rgb[((size_t)fy * width + fx) * 3], expected);
        };
        for (int x : {inset, right})
            for (int y : {inset, bottom}) {
                int i, j;
                LogoStep(x, y, &i, &j);
                if (!shows(x, y, LogoGradient(half, i, j)))
                    return false;
            }
        if (!shows(LOGO_SHOWN_WIDTH / 2, LOGO_SHOWN_HEIGHT / 2, half.emblem))
            return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    if (argc >= 3 && std::string(argv[1]) == "loading") {
        for (int f = 2; f < argc; f++) {
            std::vector<unsigned char> rgb;
            int width, height;
            if (ReadFrame(argv[f], &rgb, &width, &height) && ShowsLoadingPicture(rgb, width, height))
                return 0;
        }
        fprintf(stderr, "no frame shows the loading picture\n");
        return 1;
    }
    if (argc != 2) {
        fprintf(stderr, "usage: framecheck frame.png | framecheck loading frame.png...\n");
        return 2;
    }
    std::vector<unsigned char> rgb;
    int width, height;
    if (!ReadFrame(argv[1], &rgb, &width, &height))
        return 1;
    auto at = [&](int x, int y) { return &rgb[((size_t)y * width + x) * 3]; };
    // Each channel runs from the top colour down to the bottom one.
    for (int x : {8, width / 2, width - 8}) {
        if (!Near(at(x, 0), top))
            return Fail("the gradient's top is not its colour", x, 0, at(x, 0));
        if (!Near(at(x, height - 1), bottom))
            return Fail("the gradient's bottom is not its colour", x, height - 1, at(x, height - 1));
        for (int y = 1; y < height; y++)
            for (int c = 0; c < 3; c++)
                if (at(x, y)[c] < at(x, y - 1)[c])
                    return Fail("the gradient darkens downwards", x, y, at(x, y));
        const unsigned char *middle = at(x, height / 2);
        for (int c : {0, 2})
            if (middle[c] <= top[c] + 4 || middle[c] >= bottom[c] - 4)
                return Fail("the gradient's middle is not between its ends", x, height / 2, middle);
    }
    return 0;
}
