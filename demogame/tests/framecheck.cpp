// Checks a PNG frame of the titles once faded in over the bare demo disc:
// the level's gradient clear down the right edge, from its top colour to its
// bottom one, and nothing drawn over it. Exits 0 when it shows.
// framecheck <frame.png>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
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
