// Checks a PNG frame of the empty world: the sky's gradient down the right
// edge, clear of the text, and the text's light pixels in the top-left of
// the screen and nowhere below it. Exits 0 when both show.
// framecheck <frame.png>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <png.h>

// The game's sky, red, green, blue at the top and at the bottom.
static const int top[3] = {0x30, 0x70, 0xC0}, bottom[3] = {0x10, 0x20, 0x30};
enum { TOLERANCE = 12, LIGHT = 170, SCREEN_LINES = 224 };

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

static bool Light(const unsigned char *rgb) { return rgb[0] > LIGHT && rgb[1] > LIGHT && rgb[2] > LIGHT; }

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: framecheck frame.png\n");
        return 2;
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, argv[1])) {
        fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    image.format = PNG_FORMAT_RGB;
    int width = (int)image.width, height = (int)image.height;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        fprintf(stderr, "%s: %s\n", argv[1], image.message);
        return 1;
    }
    auto at = [&](int x, int y) { return &rgb[((size_t)y * width + x) * 3]; };
    int line = height / SCREEN_LINES > 1 ? height / SCREEN_LINES : 1; // PNG rows per screen line

    // Each channel runs from the top colour down to the bottom one.
    int x = width - 8;
    if (!Near(at(x, 0), top))
        return Fail("the sky's top is not its colour", x, 0, at(x, 0));
    if (!Near(at(x, height - 1), bottom))
        return Fail("the sky's bottom is not its colour", x, height - 1, at(x, height - 1));
    for (int y = 1; y < height; y++)
        for (int c = 0; c < 3; c++)
            if (at(x, y)[c] > at(x, y - 1)[c])
                return Fail("the sky brightens downwards", x, y, at(x, y));
    const unsigned char *middle = at(x, height / 2);
    for (int c = 0; c < 3; c++)
        if (middle[c] <= bottom[c] + 4 || middle[c] >= top[c] - 4)
            return Fail("the sky's middle is not between its ends", x, height / 2, middle);

    // The line of text: light pixels in its band, none further down.
    int band_end = 80 * line, lit = 0;
    for (int y = 0; y < height; y++)
        for (int px = 0; px < width; px++)
            if (Light(at(px, y))) {
                if (y >= band_end)
                    return Fail("a light pixel below the text", px, y, at(px, y));
                lit++;
            }
    if (lit < 200) {
        fprintf(stderr, "only %d light pixels: no line of text\n", lit);
        return 1;
    }
    return 0;
}
