// The metadata tables: what ships, and what a faulty table leaves.
#include "embedded.h"
#include "metadata.h"
#include "playable.h"
#include "support/inprocess.h"
#include "titles.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace {

using MetadataTest = InProcessTest;

// The name must exist in the embedded folder, because the lookup result is dereferenced at once.
std::string_view shipped(const char *name) { return metadataFolder.find(name)->bytes(); }

} // namespace

TEST_F(MetadataTest, TheShippedTablesLoadWholeInTheirForm) {
    testing::internal::CaptureStderr();
    loadMetaFrom(shipped("meta.json"), shipped("cover_aliases.json"), shipped("back_serials.json"),
                 shipped("popularity.json"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    const Meta &demo = metaByTitle.at(baseTitle(demoFileName));
    EXPECT_FALSE(demo.genre.empty());
    EXPECT_GT(popularityByTitle.at(baseTitle(demoFileName)), 0);
    for (const auto &[title, meta] : metaByTitle) {
        // The test below adds entries starting with "test " to the same tables, and they can still
        // be there when both run in one process.
        if (title.starts_with("test ")) continue;
        // Lookups go through baseTitle, so a key that baseTitle would change could not be found.
        EXPECT_EQ(baseTitle(title), title);
        EXPECT_TRUE(meta.year == 0 || (meta.year >= 1999 && meta.year <= 2013)) << title;
    }
    for (const auto &[id, serial] : backCoverSerials) {
        if (id.starts_with("test ")) continue;
        // FullMatch anchors both ends, so ABCD_123.45 passes and anything before or after it
        // fails.
        EXPECT_TRUE(RE2::FullMatch(serial, "[A-Z]{4}_\\d{3}\\.\\d{2}")) << id;
    }
    for (const auto &[id, alias] : coverAliases) EXPECT_EQ(alias.find('&'), std::string::npos) << id;
}

TEST_F(MetadataTest, AFaultyTableIsLoggedAndKeepsItsGoodEntries) {
    testing::internal::CaptureStderr();
    // Each table carries its own fault: a year given as text, an array instead of an object, a
    // number for a serial, and text that breaks off. The first and third lose only the bad entry.
    loadMetaFrom(R"({"test meta bad": {"year": "2001"}, "test meta good": {"year": 2001, "genre": null}})",
                 "[1, 2]", R"({"test back bad": 5, "test back good": "ABCD_123.45"})",
                 R"({"test pop bad": 1.5, "test pop good": 7, "test pop broken": )");
    std::string log = testing::internal::GetCapturedStderr();
    // Four separate messages show that a fault in one table does not stop the loading of the next.
    for (const char *line : {"metadata load error: ", "cover alias load error: ", "back map load error: ",
                             "popularity load error: "})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

    EXPECT_FALSE(metaByTitle.count("test meta bad"));
    EXPECT_EQ(metaByTitle.at("test meta good").year, 2001);
    EXPECT_FALSE(backCoverSerials.count("test back bad"));
    EXPECT_EQ(backCoverSerials.at("test back good"), "ABCD_123.45");
    EXPECT_FALSE(popularityByTitle.count("test pop good"));  // the text does not parse at all
}
