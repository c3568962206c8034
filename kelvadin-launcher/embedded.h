// Folders laid into the program at build time (see cmake/embed.cmake).
#pragma once

#include <cstddef>
#include <string_view>

struct EmbeddedFile {
    const char *name;  // path inside the folder, "/" separated, no leading "/"
    const char *begin;
    const char *end;
    std::string_view bytes() const { return {begin, static_cast<size_t>(end - begin)}; }
};

struct EmbeddedFolder {
    const EmbeddedFile *files;
    size_t count;
    // The file of that path, or null.
    const EmbeddedFile *find(std::string_view name) const {
        for (size_t i = 0; i < count; ++i)
            if (name == files[i].name) return &files[i];
        return nullptr;
    }
};

// The page and its files.
extern const EmbeddedFolder webFolder;
// The title metadata tables: "meta.json", "cover_aliases.json",
// "back_serials.json", "popularity.json".
extern const EmbeddedFolder metadataFolder;
// "fallback.json": the catalogue used before any other is known.
extern const EmbeddedFolder catalogueFolder;
// "games.json": the online-games list.
extern const EmbeddedFolder onlineFolder;
// "controls.json": the control map of games and genre profiles.
extern const EmbeddedFolder controlsFolder;
// "regular.ttf" and "bold.ttf": the overlay's two faces.
extern const EmbeddedFolder fontFolder;
