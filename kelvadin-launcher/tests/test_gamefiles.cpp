// The games folder: the images found there and the bytes of a game on disk,
// asked of the folder read whole and file by file.
#include "gamefiles.h"
#include "support/inprocess.h"

#include <gtest/gtest.h>

#include <filesystem>

using GamesFolderTest = InProcessTest;

namespace {

// Keeps the order and any repeated ids, since the merge test checks both.
std::vector<std::string> idsOf(const std::vector<BenchGame> &rows) {
    std::vector<std::string> ids;
    for (const BenchGame &row : rows) ids.push_back(row.id);
    return ids;
}

} // namespace

// Hidden, empty and partial files, other endings and folders give no row. The image marked (v1.04)
// is expected to be absent as well, although it is a non-empty .iso.
TEST_F(GamesFolderTest, LocalGamesAreTheImagesInFileNameOrder) {
    // B is written before A so that the expected order has to come from sorting.
    writeGame("B (USA).iso", 10);
    writeGame("A (USA).ISO", 11);
    writeGame("C (USA).chd", 12);
    writeGame("D (USA).CHD", 13);
    writeGame("E (USA).iso", 14);
    writeGame("E (USA).chd", 5);
    writeGame(".hidden.iso", 10);
    writeGame("Empty.iso", 0);
    writeGame("Notes.txt", 10);
    writeGame("Track.bin", 10);
    writeGame("F (USA).iso.part", 10);
    writeGame("Midnight Club 3 - DUB Edition (USA) (v1.04).iso", 10);
    std::filesystem::create_directory(gameFile("Folder.iso"));

    // Ids end in ".iso" even for a CHD image, so "C (USA).chd" becomes "C (USA).iso". An
    // upper-case ".CHD" is not recognised as an ending to replace, so ".iso" is added after it.
    // For E the CHD row comes first, because rows are sorted by file name and not by id.
    std::vector<BenchGame> expected = {
        {"A (USA).ISO", "A (USA).ISO", 11},  // the ending is dropped only in exact lower case
        {"B (USA).iso", "B (USA)", 10},
        {"C (USA).iso", "C (USA)", 12},
        {"D (USA).CHD.iso", "D (USA).CHD", 13},
        {"E (USA).iso", "E (USA)", 5},  // a CHD and an ISO image: two rows of one id
        {"E (USA).iso", "E (USA)", 14},
    };
    // One folder object reads the directory whole, the other asks for files one by one. Both must
    // give the same rows.
    EXPECT_EQ(GamesFolder::listed().localOnlyGames(), expected);
    EXPECT_EQ(GamesFolder().localOnlyGames(), expected);
}

TEST_F(GamesFolderTest, AnUnreadableFolderHoldsNoGames) {
    // A missing folder counts as an empty one and raises no error.
    std::filesystem::remove_all(games);
    EXPECT_TRUE(GamesFolder::listed().localOnlyGames().empty());
    EXPECT_EQ(GamesFolder::listed().localBytes("x.iso").bytes, 0);
}

// The given list keeps its order and its rows, and a local game whose id is already in it is
// skipped. Local rows are not compared with each other, so the CHD and the ISO image of A both
// stay under one id.
TEST_F(GamesFolderTest, MergingAppendsOnlyTheLocalGamesTheListLacks) {
    std::vector<BenchGame> catalogue = {{"B (USA).iso", "B (USA)", 99}, {"Z (USA).iso", "Z (USA)", 5}};
    EXPECT_EQ(GamesFolder::listed().mergeLocalGames(catalogue), catalogue);

    writeGame("C (USA).iso", 3);
    writeGame("B (USA).iso", 4);
    writeGame("A (USA).chd", 2);
    writeGame("A (USA).iso", 1);
    EXPECT_EQ(idsOf(GamesFolder::listed().mergeLocalGames(catalogue)),
              (std::vector<std::string>{"B (USA).iso", "Z (USA).iso", "A (USA).iso", "A (USA).iso", "C (USA).iso"}));
}

TEST_F(GamesFolderTest, BytesOnDiskAreAnImageElseAPartialDownload) {
    // A finished image wins over a partial download of the same game: 40 bytes are reported here,
    // not 7. The same holds for a finished CHD beside an ".iso.part".
    writeGame("Whole (USA).iso", 40);
    writeGame("Whole (USA).iso.part", 7);
    writeGame("Half (USA).iso.part", 20);
    // Stores the size the finished download will have, which comes back as partOf. A partial file
    // without such a record reports 0.
    keepPartialTotal(gamePath("Half (USA).iso.part"), 38);
    writeGame("Packed (USA).chd", 9);
    writeGame("Packed (USA).iso.part", 3);
    writeGame("Upper (USA).ISO.chd", 9);
    writeGame("Packing (USA).chd.part", 4);
    keepPartialTotal(gamePath("Packing (USA).chd.part"), 9);
    writeGame("Unsized (USA).chd.part", 5);
    // What localBytes, hasCHD and hasWholeGame must answer for one id. wholeAt40 is the answer
    // when the game is said to have 40 bytes.
    struct Case {
        std::string id;
        int64_t bytes;
        bool complete, partial, compressed;
        int64_t partOf;
        bool chd, wholeAt40;
    } cases[] = {
        {"Whole (USA).iso", 40, true, false, false, 0, false, true},
        {"Half (USA).iso", 20, false, true, false, 38, false, false},
        {"Packed (USA).iso", 9, true, false, true, 0, true, true},
        {"Upper (USA).ISO", 9, true, false, true, 0, true, true},  // ".ISO" is not dropped: "Upper (USA).ISO.chd"
        {"Packing (USA).iso", 4, false, true, true, 9, false, false},
        {"Unsized (USA).iso", 5, false, true, true, 0, false, false},
        {"Missing (USA).iso", 0, false, false, false, 0, false, false},
    };
    for (const GamesFolder &folder : {GamesFolder::listed(), GamesFolder()}) {
        for (const Case &c : cases) {
            LocalBytes local = folder.localBytes(c.id);
            EXPECT_EQ(local.bytes, c.bytes) << c.id;
            EXPECT_EQ(local.complete, c.complete) << c.id;
            EXPECT_EQ(local.partial, c.partial) << c.id;
            EXPECT_EQ(local.compressed, c.compressed) << c.id;
            EXPECT_EQ(local.partOf, c.partOf) << c.id;
            EXPECT_EQ(folder.hasCHD(c.id), c.chd) << c.id;
            // A CHD image counts as whole whatever size is asked for, because compression makes it
            // smaller: the packed game has 9 bytes and still passes at 40.
            EXPECT_EQ(folder.hasWholeGame(c.id, 40), c.wholeAt40) << c.id;
        }
        // An uncompressed image is held to the size: 40 bytes on disk are not a whole game of 41.
        EXPECT_FALSE(folder.hasWholeGame("Whole (USA).iso", 41));
    }
}
