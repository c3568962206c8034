// The window's key table: built in, or taken from the "Input = Keyboard/Key"
// lines of the emulator ini's [Pad1] section.
#include "host/hostkeys.h"

#include "host/hostpad.h"

#include <X11/keysym.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

typedef struct HostKey {
    unsigned long keysym;
    unsigned int controls;
} HostKey;

// One per control; letters by their unshifted keysym. Escape is not among
// them: it ends the program.
static const HostKey builtin_keys[] = {
    {XK_Up, PAD_BUTTON_UP}, {XK_Down, PAD_BUTTON_DOWN}, {XK_Left, PAD_BUTTON_LEFT}, {XK_Right, PAD_BUTTON_RIGHT},
    {XK_i, PAD_BUTTON_TRIANGLE}, {XK_l, PAD_BUTTON_CIRCLE}, {XK_k, PAD_BUTTON_CROSS}, {XK_j, PAD_BUTTON_SQUARE},
    {XK_Return, PAD_BUTTON_START}, {XK_BackSpace, PAD_BUTTON_SELECT},
    {XK_q, PAD_BUTTON_L1}, {XK_e, PAD_BUTTON_R1}, {XK_z, PAD_BUTTON_L2}, {XK_c, PAD_BUTTON_R2},
    {XK_f, PAD_BUTTON_L3}, {XK_h, PAD_BUTTON_R3},
    {XK_w, PAD_STICK_UP}, {XK_a, PAD_STICK_LEFT}, {XK_s, PAD_STICK_DOWN}, {XK_d, PAD_STICK_RIGHT},
};

// The pad's inputs by the launcher's names; the right stick has no control
// on the keyboard pad.
static const struct {
    const char *name;
    unsigned int control;
} inputs[] = {
    {"Up", PAD_BUTTON_UP}, {"Down", PAD_BUTTON_DOWN}, {"Left", PAD_BUTTON_LEFT}, {"Right", PAD_BUTTON_RIGHT},
    {"Triangle", PAD_BUTTON_TRIANGLE}, {"Circle", PAD_BUTTON_CIRCLE}, {"Cross", PAD_BUTTON_CROSS},
    {"Square", PAD_BUTTON_SQUARE}, {"Select", PAD_BUTTON_SELECT}, {"Start", PAD_BUTTON_START},
    {"L1", PAD_BUTTON_L1}, {"L2", PAD_BUTTON_L2}, {"R1", PAD_BUTTON_R1}, {"R2", PAD_BUTTON_R2},
    {"L3", PAD_BUTTON_L3}, {"R3", PAD_BUTTON_R3},
    {"LUp", PAD_STICK_UP}, {"LDown", PAD_STICK_DOWN}, {"LLeft", PAD_STICK_LEFT}, {"LRight", PAD_STICK_RIGHT},
};

// The launcher's key names that are not one character, as keysyms; a name
// may stand for both keys of a pair. Control is left out, as it makes the
// window's chords, and Escape, which ends the program.
static const struct {
    const char *name;
    unsigned long keysyms[2];
} named_keys[] = {
    {"Up", {XK_Up}}, {"Down", {XK_Down}}, {"Left", {XK_Left}}, {"Right", {XK_Right}},
    {"Return", {XK_Return}}, {"Space", {XK_space}}, {"Backspace", {XK_BackSpace}}, {"Tab", {XK_Tab}},
    {"Shift", {XK_Shift_L, XK_Shift_R}}, {"Alt", {XK_Alt_L, XK_Alt_R}}, {"CapsLock", {XK_Caps_Lock}},
    {"Backquote", {XK_grave}}, {"NumpadReturn", {XK_KP_Enter}}, {"NumpadEnter", {XK_KP_Enter}},
    {"Insert", {XK_Insert}}, {"Delete", {XK_Delete}}, {"Home", {XK_Home}}, {"End", {XK_End}},
    {"PageUp", {XK_Prior}}, {"PageDown", {XK_Next}},
};

enum { INI_SIZE_LIMIT = 1 << 20 }; // far above any emulator ini

static std::vector<HostKey> ini_keys; // empty: the built-in table
static std::string ini_path;

unsigned int HostKeysControls(unsigned long keysym)
{
    const HostKey *table = ini_keys.empty() ? builtin_keys : ini_keys.data();
    size_t count = ini_keys.empty() ? sizeof builtin_keys / sizeof builtin_keys[0] : ini_keys.size();
    unsigned int controls = 0;
    for (size_t i = 0; i < count; i++)
        if (table[i].keysym == keysym)
            controls |= table[i].controls;
    return controls;
}

static std::string_view Trimmed(std::string_view text)
{
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

static unsigned int InputControl(std::string_view name)
{
    for (const auto &input : inputs)
        if (name == input.name)
            return input.control;
    return 0;
}

// The keysyms of a key name, as the unshifted symbol a key event gives:
// letters in either case, and any other printable character as itself.
static int KeySymbols(std::string_view name, unsigned long keysyms[2])
{
    if (name.size() == 1 && name[0] > ' ' && name[0] < 0x7F) {
        char c = name[0];
        keysyms[0] = c >= 'A' && c <= 'Z' ? (unsigned long)(c - 'A' + 'a') : (unsigned long)c;
        return 1;
    }
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        unsigned int number = 0;
        for (char c : name.substr(1))
            number = c >= '0' && c <= '9' ? number * 10 + (c - '0') : 100;
        if (number >= 1 && number <= 24) {
            keysyms[0] = XK_F1 + number - 1;
            return 1;
        }
    }
    for (const auto &named : named_keys)
        if (name == named.name) {
            keysyms[0] = named.keysyms[0];
            keysyms[1] = named.keysyms[1];
            return named.keysyms[1] ? 2 : 1;
        }
    return 0;
}

// The usable bindings of [Pad1]: an input the keyboard pad has a control
// for, bound to a key it knows; mouse, controller and other bindings are
// skipped.
static std::vector<HostKey> PadKeys(std::string_view text, int *bindings)
{
    static const std::string_view keyboard = "Keyboard/";
    std::vector<HostKey> keys;
    bool in_pad = false;
    *bindings = 0;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = Trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            in_pad = line == "[Pad1]";
            continue;
        }
        size_t equals = line.find('=');
        if (!in_pad || equals == std::string_view::npos)
            continue;
        unsigned int control = InputControl(Trimmed(line.substr(0, equals)));
        std::string_view binding = Trimmed(line.substr(equals + 1));
        if (!control || binding.substr(0, keyboard.size()) != keyboard)
            continue;
        unsigned long keysyms[2];
        int count = KeySymbols(binding.substr(keyboard.size()), keysyms);
        for (int i = 0; i < count; i++)
            keys.push_back({keysyms[i], control});
        *bindings += count > 0;
    }
    return keys;
}

// The file's bytes, refused when larger than any ini would be.
static const char *ReadIni(const char *path, std::string *text)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return "cannot read it";
    text->resize(INI_SIZE_LIMIT + 1);
    size_t size = fread(text->data(), 1, text->size(), file);
    bool failed = ferror(file);
    fclose(file);
    text->resize(size);
    if (failed)
        return "cannot read it";
    return size > INI_SIZE_LIMIT ? "larger than 1 MiB" : nullptr;
}

int HostKeysReload(void)
{
    if (ini_path.empty())
        return 0;
    std::string text;
    const char *refused = ReadIni(ini_path.c_str(), &text);
    int bindings = 0;
    ini_keys = refused ? std::vector<HostKey>() : PadKeys(text, &bindings);
    if (refused)
        fprintf(stderr, "host: keys from %s: 0 bindings (%s), the built-in keys kept\n", ini_path.c_str(), refused);
    else if (bindings == 0)
        fprintf(stderr, "host: keys from %s: 0 bindings, the built-in keys kept\n", ini_path.c_str());
    else
        fprintf(stderr, "host: keys from %s: %d binding%s\n", ini_path.c_str(), bindings, bindings == 1 ? "" : "s");
    return bindings;
}

void HostKeysUseIni(const char *path)
{
    ini_path = path ? path : "";
    ini_keys.clear();
    HostKeysReload();
}
