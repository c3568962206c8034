// Title rules: the base title for matching, the display title, and the
// region and language of a name.
#include "titles.h"
#include "settings.h"
#include "text.h"

namespace {

bool isWordChar(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool endsWithFolded(std::string_view s, std::string_view lowerEnding) {
    return s.size() >= lowerEnding.size() && lowerASCII(s.substr(s.size() - lowerEnding.size())) == lowerEnding;
}

// The white space of the bracket-group pattern.
bool isPatternSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// What the bracket-group pattern removes, by hand: it runs several times for
// every library row, where the pattern cost a third of a call.
std::string withoutBracketGroups(std::string_view name) {
    std::string text;
    text.reserve(name.size());
    size_t kept = 0;
    for (;;) {
        size_t open = name.find_first_of("([", kept);
        if (open == std::string_view::npos) break;
        size_t close = name.find_first_of(")]", open + 1);
        if (close == std::string_view::npos) break;
        size_t from = open;
        while (from > kept && isPatternSpace(name[from - 1])) --from;
        text.append(name.substr(kept, from - kept));
        kept = close + 1;
    }
    text.append(name.substr(kept));
    return text;
}

} // namespace

std::string baseTitle(std::string_view name) {
    for (std::string_view ending : {".iso", ".bin", ".cue"}) {
        if (endsWithFolded(name, ending)) {
            name.remove_suffix(ending.size());
            break;
        }
    }
    std::string text = withoutBracketGroups(name);
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Blanks at either end fall away with the other separators below; only
    // the article test needs the text trimmed.
    std::string_view rest = text;
    rest.remove_suffix(rest.size() - (rest.find_last_not_of(" \t\r\n\v\f") + 1));
    std::string_view article;
    if (rest.size() > 4 && rest.ends_with(", the")) {
        article = "the ";
        rest.remove_suffix(5);
    }
    // The runs of other characters become one blank in a loop of their own,
    // not through a pattern: it runs several times for every library row,
    // and it must also catch bytes that are not UTF-8, which a pattern
    // leaves in place.
    std::string key;
    key.reserve(text.size() + 8);
    bool gap = false;
    auto put = [&](char c) {
        if (!isWordChar(c)) {
            gap = true;
            return;
        }
        if (gap && !key.empty()) key += ' ';
        gap = false;
        key += c;
    };
    for (char c : article) put(c);
    for (char c : rest) {
        if (c == '&') {
            put('a');
            put('n');
            put('d');
        } else put(c);
    }
    return key;
}

std::string displayTitle(std::string_view name) {
    std::string text = withoutBracketGroups(name);
    RE2::GlobalReplace(&text, *patterns.spaceRun, " ");
    text = trimSpace(text);
    if (text.ends_with(", The")) text = "The " + text.substr(0, text.size() - 5);
    return text.empty() ? std::string(name) : text;
}

RegionLang parseRegionLang(std::string_view name) {
    RegionLang found;
    re2::StringPiece input(name.data(), name.size());
    RE2::PartialMatch(input, *patterns.region, &found.region);
    std::string code;
    if (RE2::PartialMatch(input, *patterns.language, &code)) {
        auto language = languageNames.find(code);
        if (language != languageNames.end()) found.language = language->second;
    }
    if (found.language.empty())
        found.language = found.region == "Japan" ? "Japanese" : found.region == "Korea" ? "Korean" : "English";
    return found;
}
