// Checks what the game showed and played. Exits 0 when it holds.
// framecheck <frame.png>: a frame of the titles once faded in: the level's
//   gradient clear in the sky rows that the titles' scene leaves uncovered,
//   from its top colour down; the ground and logo below many-toned, and
//   "PRESS START" in its band.
// framecheck loading <frame.png>...: one of the frames shows the disc's
//   loading picture: its sky, hills, medallion and name, many-toned.
// framecheck road <file log> <frames folder> <sound.wav> <level>...: the file
//   log shows the levels loaded in the order given, each once (their folder
//   names, as TITLES HUB LEV01 HUB); every level's span of V-blanks has
//   frames, and a picture in it that is not one flat fill; the titles' span
//   a frame of the titles' scene as above; the sound, 800 samples a V-blank,
//   plays each level's music row, told by its piece's signature, over the
//   level (a span the run cuts short only no other row's); on level 1,
//   played to its end, the hero stands near the centre, the fruit counter
//   shows after the first fruit and the fruit tick sounds with it.
// framecheck state <state log> <level> <check>...: the game's state log shows
//   the run held to each check on the level (statecheck.h).
// framecheck ground <frame.png>...: each frame shows floor and walls in the
//   lower third beside its middle, not the backdrop.
// framecheck hero <frames folder> <blank> <blank>...: the first frame at or
//   after each V-blank; the first blank's shows the hero standing in his
//   own colours where the camera keeps him, and each later one (a spin)
//   shows them in at least half as many pixels.
#include "demogame/disc/disc.h"
#include "demogame/disc/logo.h"
#include "demogame/disc/music.h"
#include "demogame/tests/herocolour.h"
#include "demogame/tests/statecheck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <sstream>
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


struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    const unsigned char *At(int x, int y) const { return &rgb[((size_t)y * width + x) * 3]; }
};

static bool ReadPicture(const std::string &path, Picture *picture)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        fprintf(stderr, "%s: %s\n", path.c_str(), image.message);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    picture->width = (int)image.width;
    picture->height = (int)image.height;
    picture->rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture->rgb.data(), 0, nullptr)) {
        fprintf(stderr, "%s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

// The titles' scene below the sky: ground and logo, textured and lit, show
// many colours over a spread of brightness, where flat fills show a few.
static const char *TitlesSceneFault(const Picture &picture)
{
    enum { MIN_COLOURS = 300, MIN_BRIGHTNESS_SPREAD = 64 };
    int first = picture.height / 3 + 8, end = picture.height * 3 / 4;
    std::vector<bool> seen(1 << 24);
    int colours = 0, darkest = 255 * 3, lightest = 0;
    for (int y = first; y < end; y++)
        for (int x = 0; x < picture.width; x++) {
            const unsigned char *rgb = picture.At(x, y);
            int key = rgb[0] << 16 | rgb[1] << 8 | rgb[2];
            colours += !seen[key];
            seen[key] = true;
            int brightness = rgb[0] + rgb[1] + rgb[2];
            darkest = std::min(darkest, brightness);
            lightest = std::max(lightest, brightness);
        }
    if (colours < MIN_COLOURS)
        return "the titles' ground and logo show too few colours";
    if (lightest - darkest < MIN_BRIGHTNESS_SPREAD * 3)
        return "the titles' ground and logo show no spread of brightness";
    return nullptr;
}

// "PRESS START": light grey letters in their band below the logo, about
// the middle; the ground and logo hold no such grey.
static bool LetterPixel(const unsigned char *rgb)
{
    int low = std::min({rgb[0], rgb[1], rgb[2]}), high = std::max({rgb[0], rgb[1], rgb[2]});
    return low >= 140 && high - low <= 40;
}

static const char *PressStartFault(const Picture &picture)
{
    enum { MIN_LETTER_PIXELS = 150 };
    int band = 0, elsewhere = 0;
    for (int y = picture.height / 3; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++) {
            if (!LetterPixel(picture.At(x, y)))
                continue;
            bool in_band = y >= picture.height * 3 / 4 && y < picture.height * 9 / 10 && x >= picture.width / 4 &&
                           x < picture.width * 3 / 4;
            (in_band ? band : elsewhere)++;
        }
    if (band < MIN_LETTER_PIXELS)
        return "no \"PRESS START\" letters in their band";
    if (elsewhere > band / 10)
        return "letter grey outside \"PRESS START\"'s band";
    return nullptr;
}

static const char *TitlesFault(const Picture &picture)
{
    const char *fault = TitlesSceneFault(picture);
    return fault ? fault : PressStartFault(picture);
}

// The sky: the rows above the titles' ground, a third of the picture; then
// the scene below it.
static int CheckTitlesFrame(const char *path)
{
    Picture picture;
    if (!ReadPicture(path, &picture))
        return 1;
    int width = picture.width, sky = picture.height / 3;
    auto at = [&](int x, int y) { return picture.At(x, y); };
    // Each channel runs from the top colour down, a third of the way to the
    // bottom one at the sky's foot.
    for (int x : {8, width / 2, width - 8}) {
        if (!Near(at(x, 0), top))
            return Fail("the gradient's top is not its colour", x, 0, at(x, 0));
        for (int y = 1; y < sky; y++)
            for (int c = 0; c < 3; c++)
                if (at(x, y)[c] < at(x, y - 1)[c])
                    return Fail("the gradient darkens downwards", x, y, at(x, y));
        const unsigned char *foot = at(x, sky - 1);
        for (int c : {0, 2})
            if (foot[c] <= top[c] + 4 || foot[c] >= bottom[c] - 4)
                return Fail("the sky's foot is not between the gradient's ends", x, sky - 1, foot);
    }
    if (const char *fault = TitlesFault(picture)) {
        fprintf(stderr, "%s\n", fault);
        return 1;
    }
    return 0;
}

struct LevelSpan {
    std::string level;
    long first, end; // V-blanks: the load's first file, the next load's
};

// "<blank> <device> LEVELS\<group>\<level>\<file>": each run of a level's
// files is one load.
static std::vector<LevelSpan> LevelLoads(const char *log_path)
{
    std::vector<LevelSpan> loads;
    std::ifstream log(log_path);
    std::string line;
    while (std::getline(log, line)) {
        std::istringstream fields(line);
        long blank;
        std::string device, path;
        if (!(fields >> blank >> device >> path) || path.compare(0, 7, "LEVELS\\") != 0)
            continue;
        size_t group_end = path.find('\\', 7), level_end = path.find('\\', group_end + 1);
        if (group_end == std::string::npos || level_end == std::string::npos)
            continue;
        std::string level = path.substr(group_end + 1, level_end - group_end - 1);
        if (loads.empty() || loads.back().level != level) {
            if (!loads.empty())
                loads.back().end = blank;
            loads.push_back({level, blank, -1});
        }
    }
    return loads;
}

// The frames' V-blank numbers, from the names the host gives them.
static std::map<long, std::string> Frames(const char *folder)
{
    std::map<long, std::string> frames;
    if (DIR *dir = opendir(folder)) {
        while (dirent *entry = readdir(dir)) {
            long blank;
            char tail[8];
            if (sscanf(entry->d_name, "v%ld.%3s", &blank, tail) == 2 && strcmp(tail, "png") == 0)
                frames[blank] = std::string(folder) + "/" + entry->d_name;
        }
        closedir(dir);
    }
    return frames;
}

static bool FlatFill(const Picture &picture)
{
    for (size_t i = 3; i < picture.rgb.size(); i++)
        if (picture.rgb[i] != picture.rgb[i % 3])
            return false;
    return true;
}

// One of the frames, searched from the last, shows the titles' scene.
static bool ShowsTitles(std::map<long, std::string>::const_iterator first,
                        std::map<long, std::string>::const_iterator past)
{
    while (past != first) {
        Picture picture;
        if (ReadPicture((--past)->second, &picture) && !TitlesFault(picture))
            return true;
    }
    return false;
}

struct Sound {
    int rate = 0, channels = 0;
    std::vector<float> mono;
};

// A 16-bit PCM WAV mixed down to one channel.
static bool ReadWav(const char *path, Sound *sound)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto word = [&](size_t at, int size) {
        unsigned v = 0;
        for (int i = size - 1; i >= 0; i--)
            v = v << 8 | (unsigned char)bytes[at + i];
        return v;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        std::string id = bytes.substr(at, 4);
        size_t size = word(at + 4, 4), body = at + 8;
        if (size > bytes.size() - body)
            size = bytes.size() - body; // a recording cut short
        if (id == "fmt " && size >= 16) {
            sound->channels = (int)word(body + 2, 2);
            sound->rate = (int)word(body + 4, 4);
            if (word(body + 14, 2) != 16 || sound->channels < 1)
                return false;
        } else if (id == "data" && sound->channels > 0) {
            size_t frame = 2 * (size_t)sound->channels;
            for (size_t f = 0; f + frame <= size; f += frame) {
                float sum = 0;
                for (int c = 0; c < sound->channels; c++)
                    sum += (float)(short)word(body + f + 2 * c, 2);
                sound->mono.push_back(sum / (float)sound->channels);
            }
            return sound->rate > 0;
        }
        at = body + size + (size & 1);
    }
    return false;
}

// The sound keeps the V-blanks' time: 1/60 s of it to each.
static size_t BlankSample(const Sound &sound, long blank)
{
    size_t sample = (size_t)blank * (size_t)sound.rate / 60;
    return sample < sound.mono.size() ? sample : sound.mono.size();
}

// The amplitude of the tone over the window (a Goertzel filter).
static double ToneLevel(const Sound &sound, size_t first, size_t count, double hertz)
{
    double coefficient = 2 * cos(2 * M_PI * hertz / sound.rate), s1 = 0, s2 = 0;
    for (size_t i = first; i < first + count; i++) {
        double s0 = sound.mono[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2 * sqrt(power > 0 ? power : 0) / (double)count;
}

// The panel's fruit tick rings at its own partial.
enum { TICK_WINDOW_BLANKS = 3, COUNTER_WAIT_BLANKS = 30 };
static const double TICK_LEVEL = 300;
enum { HERO_PIXELS = 400, COUNTER_PIXELS = 150 };

// The music row each level starts (the game's table), by the level's folder.
static int LevelMusicRow(const std::string &level)
{
    static const std::map<std::string, int> rows = {
        {"TITLES", 75}, {"HUB", 75}, {"LEV00", 74}, {"LEV01", 76}, {"LEV12", 73},
        {"LEV13", 72},  {"LEV17", 70}, {"GAMEOVER", MUSIC_SILENT},
    };
    auto row = rows.find(level);
    return row == rows.end() ? MUSIC_NO_ROW : row->second;
}

// A signature frame is a quarter second: 15 V-blanks.
enum { BLANKS_A_FRAME = 15, WINDOW_STEP_FRAMES = 2 };

// Over each level's span the seconds of sound are mostly its music row's
// piece, told by its signature, and seldom another's; a level without music
// plays none.
static int CheckMusicRows(const Sound &sound, const std::vector<LevelSpan> &spans, long last_blank)
{
    std::vector<float> samples(sound.mono.size());
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = sound.mono[i] / 32768.0f;
    MusicFrames frames = MusicSignatureFrames(MusicResample(samples, sound.rate));
    MusicSignatures signatures = MusicMakeSignatures();
    for (const LevelSpan &span : spans) {
        int expected = LevelMusicRow(span.level);
        long end = span.end == -1 ? last_blank + 1 : span.end;
        int heard = 0, other = 0, windows = 0;
        for (size_t f = (size_t)span.first / BLANKS_A_FRAME + 1;
             (long)(f + MUSIC_FRAMES_A_WINDOW) * BLANKS_A_FRAME <= end && f + MUSIC_FRAMES_A_WINDOW <= frames.size();
             f += WINDOW_STEP_FRAMES) {
            int row = MusicRowHeard(signatures, frames, f);
            windows++;
            if (expected == MUSIC_SILENT) {
                other += row >= 0;
                continue;
            }
            heard += row == expected;
            other += row >= 0 && row != expected;
        }
        // A span the run cuts short may end before its level's music starts;
        // it must still play no other row's.
        bool cut_short = span.end == -1;
        bool too_little = expected != MUSIC_SILENT && !cut_short && heard < 2;
        if (too_little || other * 4 > heard) {
            fprintf(stderr, "%s (blanks %ld to %ld) plays row %d's music in %d of %d seconds' windows, another row's in %d\n",
                    span.level.c_str(), span.first, end, expected, heard, windows, other);
            return 1;
        }
        printf("%s: row %d's music in %d of %d windows, another's in %d\n", span.level.c_str(), expected, heard, windows,
               other);
    }
    return 0;
}

// Pixels of the box whose colour the same row does not show in the columns
// compared (left of before, or from from to to): the clear gradient and the
// scenery there; and their mean column.
struct ComparedColumns {
    int before, from, to;
};

static int PixelsOwnToBox(const Picture &picture, int left, int right, int top, int bottom, ComparedColumns compared,
                          int *mean_x)
{
    int count = 0;
    long sum_x = 0;
    for (int y = top; y < bottom; y++) {
        std::vector<unsigned> row_colours;
        for (int x = 0; x < picture.width; x += 2)
            if (x < compared.before || (x >= compared.from && x < compared.to)) {
                const unsigned char *rgb = picture.At(x, y);
                row_colours.push_back((unsigned)rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
            }
        std::sort(row_colours.begin(), row_colours.end());
        for (int x = left; x < right; x++) {
            const unsigned char *rgb = picture.At(x, y);
            unsigned colour = (unsigned)rgb[0] << 16 | rgb[1] << 8 | rgb[2];
            if (!std::binary_search(row_colours.begin(), row_colours.end(), colour)) {
                count++;
                sum_x += x;
            }
        }
    }
    *mean_x = count ? (int)(sum_x / count) : -1;
    return count;
}

// The hero: a figure in the middle third across, from a third of the way
// down to near the foot, centred there.
static bool HeroNearCentre(const Picture &picture)
{
    int w = picture.width, h = picture.height, mean_x;
    int count = PixelsOwnToBox(picture, w / 3, w * 2 / 3, h / 3, h * 7 / 8, {w / 4, w * 3 / 4, w}, &mean_x);
    return count >= HERO_PIXELS && abs(mean_x - w / 2) < w / 12;
}

// The fruit counter: its fruit and number in the top left corner, against
// the middle of the same rows.
static bool FruitCounterShown(const Picture &picture)
{
    int w = picture.width, h = picture.height, mean_x;
    return PixelsOwnToBox(picture, 0, w / 3, 0, h / 4, {0, w / 3, w * 2 / 3}, &mean_x) >= COUNTER_PIXELS;
}

// The first blank from which on the fruit tick sounds, or -1.
static long FirstFruitTick(const Sound &sound, long first, long end)
{
    size_t window = (size_t)sound.rate * TICK_WINDOW_BLANKS / 60;
    for (long blank = first; blank + TICK_WINDOW_BLANKS <= end; blank += TICK_WINDOW_BLANKS) {
        size_t at = BlankSample(sound, blank);
        if (at + window <= sound.mono.size() &&
            ToneLevel(sound, at, window, FRUIT_TICK_HERTZ) > TICK_LEVEL)
            return blank;
    }
    return -1;
}

// Level 1 played to its end: the hero near the centre in most frames; the
// first fruit's tick, and the fruit counter on screen with it.
static int CheckLevelOne(const std::map<long, std::string> &frames, const LevelSpan &span, const Sound &sound)
{
    long end = span.end;
    auto first = frames.lower_bound(span.first), past = frames.lower_bound(end);
    long tick = FirstFruitTick(sound, span.first, end);
    if (tick == -1) {
        fprintf(stderr, "no fruit tick on level 1 (blanks %ld to %ld)\n", span.first, end);
        return 1;
    }
    int hero_frames = 0, shown = 0;
    long counter = -1;
    for (auto frame = first; frame != past; ++frame) {
        Picture picture;
        if (!ReadPicture(frame->second, &picture))
            return 1;
        shown++;
        hero_frames += HeroNearCentre(picture);
        if (counter == -1 && frame->first >= tick - TICK_WINDOW_BLANKS && FruitCounterShown(picture))
            counter = frame->first;
    }
    if (hero_frames * 2 < shown) {
        fprintf(stderr, "the hero stands near the centre in %d of level 1's %d frames\n", hero_frames, shown);
        return 1;
    }
    if (counter == -1 || counter > tick + COUNTER_WAIT_BLANKS) {
        fprintf(stderr, "the fruit counter does not show with the first fruit's tick at blank %ld\n", tick);
        return 1;
    }
    return 0;
}

static int CheckRoad(int argc, char **argv)
{
    const char *log = argv[2], *folder = argv[3], *wav = argv[4];
    std::vector<LevelSpan> loads = LevelLoads(log);
    std::vector<std::string> expected(argv + 5, argv + argc);
    std::map<long, std::string> frames = Frames(folder);
    if (frames.empty()) {
        fprintf(stderr, "no frames in %s\n", folder);
        return 1;
    }
    long last_frame = frames.rbegin()->first;
    if (loads.size() != expected.size()) {
        fprintf(stderr, "%zu levels loaded, not the %zu expected\n", loads.size(), expected.size());
        return 1;
    }
    for (size_t i = 0; i < expected.size(); i++)
        if (loads[i].level != expected[i]) {
            fprintf(stderr, "load %zu is %s, not %s\n", i, loads[i].level.c_str(), expected[i].c_str());
            return 1;
        }
    Sound sound;
    if (!ReadWav(wav, &sound)) {
        fprintf(stderr, "%s is no 16-bit WAV file\n", wav);
        return 1;
    }
    for (size_t i = 0; i < expected.size(); i++) {
        LevelSpan span = loads[i];
        long end = span.end == -1 ? last_frame + 1 : span.end;
        auto first = frames.lower_bound(span.first), past = frames.lower_bound(end);
        if (first == past) {
            fprintf(stderr, "no frames while %s ran (blanks %ld to %ld)\n", span.level.c_str(), span.first, end);
            return 1;
        }
        bool drawn = false;
        for (auto frame = first; frame != past && !drawn; ++frame) {
            Picture picture;
            if (!ReadPicture(frame->second, &picture))
                return 1;
            drawn = !FlatFill(picture);
        }
        if (!drawn) {
            fprintf(stderr, "every frame of %s is one flat fill\n", span.level.c_str());
            return 1;
        }
        if (span.level == "TITLES" && !ShowsTitles(first, past)) {
            fprintf(stderr, "no frame of the titles shows their scene and \"PRESS START\"\n");
            return 1;
        }
    }
    if (CheckMusicRows(sound, loads, last_frame))
        return 1;
    // Level 1's run is judged when the road plays it to its end.
    for (const LevelSpan &span : loads)
        if (span.level == "LEV01" && span.end != -1 && CheckLevelOne(frames, span, sound))
            return 1;
    return 0;
}

// Where the camera keeps the hero: the middle third across, below the top
// third (the sky and the HUD).
static int HeroColourPixels(const Picture &picture)
{
    int count = 0;
    for (int y = picture.height / 3; y < picture.height; y++)
        for (int x = picture.width / 3; x < picture.width * 2 / 3; x++) {
            const unsigned char *rgb = picture.At(x, y);
            count += HeroColour(rgb[0], rgb[1], rgb[2]);
        }
    return count;
}

// Fewer, and the standing picture has no hero to hold the spins to.
static const int HERO_STANDING_PIXELS = 400;

static int CheckHero(int argc, char **argv)
{
    std::map<long, std::string> frames = Frames(argv[2]);
    int standing = -1;
    for (int a = 3; a < argc; a++) {
        long blank = atol(argv[a]);
        auto frame = frames.lower_bound(blank);
        Picture picture;
        if (frame == frames.end() || !ReadPicture(frame->second, &picture)) {
            fprintf(stderr, "no frame at or after V-blank %ld\n", blank);
            return 1;
        }
        int count = HeroColourPixels(picture);
        printf("V-blank %ld: %d pixels of the hero's colours\n", frame->first, count);
        if (standing < 0) {
            standing = count;
            if (standing < HERO_STANDING_PIXELS) {
                fprintf(stderr, "V-blank %ld: the standing hero shows in %d pixels of his colours\n", frame->first,
                        count);
                return 1;
            }
        } else if (2 * count < standing) {
            fprintf(stderr, "V-blank %ld: the spinning hero shows in %d pixels of his colours, standing in %d\n",
                    frame->first, count, standing);
            return 1;
        }
    }
    return 0;
}

// The picture's halves side by side over the whole screen, each texel of the
// shown corner one pixel of a 640 by 224 screen, drawn a 128th darker: its
// flat patches in their colours, and many tones over the whole.
static bool ShowsLoadingPicture(const Picture &picture)
{
    for (const LogoProbe &probe : LOGO_PROBES) {
        LogoRgb colour = LogoPaletteColour(LogoPixel(probe.x, probe.y));
        const int expected[3] = {colour.r * 127 / 128, colour.g * 127 / 128, colour.b * 127 / 128};
        int fx = probe.x * picture.width / LOGO_PICTURE_WIDTH, fy = probe.y * picture.height / LOGO_SHOWN_HEIGHT;
        if (!Near(picture.At(fx, fy), expected))
            return false;
    }
    std::set<int> tones;
    for (int y = 0; y < picture.height; y += 2)
        for (int x = 0; x < picture.width; x += 2) {
            const unsigned char *rgb = picture.At(x, y);
            tones.insert(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
        }
    return tones.size() >= 100;
}

static int CheckLoading(int argc, char **argv)
{
    for (int f = 2; f < argc; f++) {
        Picture picture;
        if (ReadPicture(argv[f], &picture) && ShowsLoadingPicture(picture))
            return 0;
    }
    fprintf(stderr, "no frame shows the loading picture\n");
    return 1;
}

// At least `count` pixels of the colour (red, green, blue as six hex
// digits), give or take the tolerance: a thing of that colour in view.
static int CheckColour(const char *path, const char *hex, const char *count)
{
    Picture picture;
    if (!ReadPicture(path, &picture))
        return 1;
    unsigned value = (unsigned)strtoul(hex, nullptr, 16);
    const int colour[3] = {(int)(value >> 16 & 0xFF), (int)(value >> 8 & 0xFF), (int)(value & 0xFF)};
    long found = 0, wanted = atol(count);
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < picture.width; x++)
            found += Near(picture.At(x, y), colour);
    if (found >= wanted)
        return 0;
    fprintf(stderr, "%s: %ld pixels of %s, fewer than %ld\n", path, found, hex, wanted);
    return 1;
}

// The lower third's outer quarters, beside where the player and the start
// stand, show the level's floor and walls: textured, many tones, where the
// backdrop behind a level with nothing drawn shows a few, one a row.
static int CheckGround(int argc, char **argv)
{
    enum { MIN_TONES = 120 };
    for (int f = 2; f < argc; f++) {
        Picture picture;
        if (!ReadPicture(argv[f], &picture))
            return 1;
        std::set<int> tones;
        for (int y = picture.height * 2 / 3; y < picture.height; y++)
            for (int x = 0; x < picture.width; x++) {
                if (x == picture.width / 4)
                    x = picture.width * 3 / 4;
                const unsigned char *rgb = picture.At(x, y);
                tones.insert(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
            }
        if (tones.size() < MIN_TONES) {
            fprintf(stderr, "%s: no floor or walls below, beside the middle (%zu tones)\n", argv[f], tones.size());
            return 1;
        }
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc >= 3 && strcmp(argv[1], "loading") == 0)
        return CheckLoading(argc, argv);
    if (argc >= 6 && strcmp(argv[1], "road") == 0)
        return CheckRoad(argc, argv);
    if (argc >= 4 && strcmp(argv[1], "state") == 0)
        return CheckState(argc, argv);
    if (argc == 5 && strcmp(argv[1], "colour") == 0)
        return CheckColour(argv[2], argv[3], argv[4]);
    if (argc >= 3 && strcmp(argv[1], "ground") == 0)
        return CheckGround(argc, argv);
    if (argc >= 5 && strcmp(argv[1], "hero") == 0)
        return CheckHero(argc, argv);
    if (argc != 2) {
        fprintf(stderr, "usage: framecheck frame.png | framecheck loading frame.png... | framecheck road log frames sound.wav level... | framecheck state log level check... | framecheck colour frame.png RRGGBB count | framecheck ground frame.png... | framecheck hero frames blank blank...\n");
        return 2;
    }
    return CheckTitlesFrame(argv[1]);
}
