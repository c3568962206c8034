// The in-game overlay: what the controls strip says for a game.
#include "overlay.h"

#include "controls.h"
#include "text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Pad glyph name to the input it shows, in drawing order.
const std::array<std::pair<const char *, const char *>, 11> glyphTable = {{
    {"dpad", "Up"},
    {"cross", "Cross"},
    {"circle", "Circle"},
    {"triangle", "Triangle"},
    {"square", "Square"},
    {"l1", "L1"},
    {"r1", "R1"},
    {"l2", "L2"},
    {"r2", "R2"},
    {"start", "Start"},
    {"select", "Select"},
}};

// Keeps at most `limit` bytes without splitting a UTF-8 sequence.
std::string cutBytes(const std::string &s, size_t limit) {
    if (s.size() <= limit) return s;
    size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

bool startsWithWord(const std::string &s, const std::string &word) {
    return s == word || (s.size() > word.size() && s.starts_with(word) && s[word.size()] == ' ');
}

// Labels worth showing: not a controller binding, not the mouse.
bool isKeyLabel(const std::string &label) { return !label.empty() && lowerASCII(label) != "mouse"; }

}  // namespace

std::string ovCaptionText(const std::string &action) {
    std::string s = trimSpace(action.substr(0, action.find('(')));
    if (s.size() >= 19) s = trimSpace(s.substr(0, s.find('/')));
    if (s.size() >= 19) s = trimSpace(cutBytes(s, 18));
    return s;
}

std::string ovWholeStick(const std::string &caption) {
    std::string lower = lowerASCII(caption);
    for (const char *ending : {" left", " right", " up", " down", " forward", " back"}) {
        std::string_view e = ending;
        if (lower.ends_with(e)) return trimSpace(caption.substr(0, caption.size() - e.size()));
    }
    return caption;
}

std::string ovFirstKey(const std::vector<std::string> &bindings) {
    for (const std::string &b : bindings) {
        std::string label = ctlKeyLabel(b);
        if (isKeyLabel(label)) return label;
    }
    return "";
}

std::string ovShortKeys(const std::vector<std::string> &bindings) {
    std::vector<std::string> labels;
    for (const std::string &b : bindings) {
        std::string label = ctlKeyLabel(b);
        if (isKeyLabel(label) && std::find(labels.begin(), labels.end(), label) == labels.end())
            labels.push_back(label);
        if (labels.size() == 2) break;
    }
    std::string out;
    for (const std::string &label : labels) out += (out.empty() ? "" : " / ") + label;
    return out;
}

bool ovSaysSomething(const std::string &caption) {
    std::string s = lowerASCII(trimSpace(caption));
    if (s.empty()) return false;
    for (const char *name : {"select", "start", "triangle", "circle", "square", "cross", "d-pad", "dpad",
                             "left stick", "right stick", "l1", "l2", "l3", "r1", "r2", "r3"})
        if (startsWithWord(s, name)) return false;
    for (const char *part : {"shoulder", "trigger", "bumper", "stick click", "face button"})
        if (s.find(part) != std::string::npos) return false;
    return true;
}

OvItems ovItems(const std::string &id) {
    InputBindings bindings = ctlEffective();
    const controlEntry *entry = controlsFor(id).second;
    for (const auto &[input, names] : gameKeysFor(entry)) {
        std::vector<std::string> &list = bindings[input];
        list.clear();
        for (const std::string &name : names)
            if (!name.empty()) list.push_back("Keyboard/" + name);
    }
    auto firstKey = [&](const std::string &input) {
        auto it = bindings.find(input);
        return it == bindings.end() ? std::string() : ovFirstKey(it->second);
    };
    auto captionOf = [&](const std::string &input) {
        if (!entry) return std::string();
        auto it = entry->map.find(input);
        return it == entry->map.end() ? std::string() : ovCaptionText(it->second[1]);
    };

    OvItems items;
    std::vector<std::string> stickKeys;
    for (const char *input : {"LLeft", "LRight", "LUp", "LDown"}) {
        std::string key = firstKey(input);
        if (!key.empty() && std::find(stickKeys.begin(), stickKeys.end(), key) == stickKeys.end())
            stickKeys.push_back(key);
    }
    if (!stickKeys.empty()) {
        std::string keys;
        for (const std::string &k : stickKeys) keys += (keys.empty() ? "" : " ") + k;
        std::string left = captionOf("LLeft"), up = captionOf("LUp");
        std::string caption = !left.empty() ? ovWholeStick(left) : !up.empty() ? ovWholeStick(up) : "Move";
        items.primary.push_back({keys, caption});
    }

    auto addIf = [&](std::vector<ovItem> &to, const std::string &input, const char *fallback) {
        std::string keys = firstKey(input), caption = captionOf(input);
        if (caption.empty()) caption = fallback;
        if (!keys.empty() && ovSaysSomething(caption)) to.push_back({keys, caption});
    };
    addIf(items.primary, "Cross", "Confirm");
    for (const char *input : {"Square", "R1", "R2"}) addIf(items.primary, input, "");
    for (const char *input : {"Circle", "Triangle", "L1", "L2", "L3", "R3", "Up", "Down", "Left", "Right", "Select"})
        addIf(items.secondary, input, "");
    addIf(items.secondary, "Start", "Pause");
    items.secondary.push_back({"Esc", "Save, quit"});

    for (const auto &[glyph, input] : glyphTable) {
        std::string keys;
        if (std::string_view(glyph) == "dpad") {
            std::string up = firstKey("Up"), down = firstKey("Down"), left = firstKey("Left"), right = firstKey("Right");
            if (!up.empty() && !down.empty() && !left.empty() && !right.empty()) keys = up + down + left + right;
        } else if (auto it = bindings.find(input); it != bindings.end()) {
            keys = ovShortKeys(it->second);
        }
        if (!keys.empty()) items.pads.push_back({glyph, keys});
    }
    return items;
}

std::vector<uint8_t> ovPremul(const OvImage &image) {
    std::vector<uint8_t> out(image.rgba);
    for (size_t i = 0; i + 3 < out.size(); i += 4)
        for (size_t k = 0; k < 3; ++k) out[i + k] = static_cast<uint8_t>(out[i + k] * out[i + 3] / 255);
    return out;
}

