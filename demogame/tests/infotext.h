// The editors' info text caught at the link: each line printed, with where
// it went. The program links with -Wl,--wrap=_Z12KhFntPrintExiiiPKcz, so
// nothing is drawn. Inline and kept, so that several test files of one
// program can include it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

struct PrintedLine {
    int x, y;
    std::string text;
    bool operator==(const PrintedLine &other) const
    {
        return x == other.x && y == other.y && text == other.text;
    }
};

inline std::vector<PrintedLine> printed_lines;

extern "C" __attribute__((used)) inline int __wrap__Z12KhFntPrintExiiiPKcz(int x, int y, int, const char *format, ...)
{
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    printed_lines.push_back({x, y, text});
    return 0;
}

// The lines printed at the info text's left edge, in order.
inline std::vector<PrintedLine> InfoLines(int x)
{
    std::vector<PrintedLine> lines;
    for (const PrintedLine &line : printed_lines)
        if (line.x == x)
            lines.push_back(line);
    return lines;
}

// The text printed at (x, y) last, or "" when none was.
inline std::string PrintedAt(int x, int y)
{
    for (auto at = printed_lines.rbegin(); at != printed_lines.rend(); ++at)
        if (at->x == x && at->y == y)
            return at->text;
    return "";
}
