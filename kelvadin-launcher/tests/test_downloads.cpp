// Downloads: the texts and the space check, one transfer against the fake
// file server (ranges, digests, stalls, faults), the retry from the
// catalogue, the queue and the routes, and a launcher killed mid-download.
#include "account.h"
#include "diskcheck.h"
#include "downloads.h"
#include "fakes/account_server.h"
#include "fakes/file_server.h"
#include "library.h"
#include "playable.h"
#include "settings.h"
#include "support/inprocess.h"
#include "support/launcher_process.h"
#include "support/net.h"
#include "text.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Kept as int64_t so that products such as 10 * GiB are computed in 64 bits; in int they would
// overflow.
const int64_t MiB = 1 << 20;
const int64_t GiB = 1 << 30;

// Bytes that differ from position to position, so a misplaced piece shows.
std::string gameBytes(size_t size) {
    std::string bytes(size, '\0');
    // The start value is fixed and not zero. Fixed means equal sizes give equal bytes in every
    // run; zero would stay zero through all the shifts and fill the file with a single value.
    uint32_t x = 2463534242u;
    for (char &c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// Whether the file holds exactly the bytes; says where it differs when not.
::testing::AssertionResult holds(const std::string &path, const std::string &bytes) {
    std::string found = readFile(path);
    if (found == bytes) return ::testing::AssertionSuccess();
    // When one side is a prefix of the other, this ends at the shorter length, so a truncated file
    // reports its own size as the place of the first difference.
    size_t at = 0;
    while (at < found.size() && at < bytes.size() && found[at] == bytes[at]) ++at;
    return ::testing::AssertionFailure() << path << " holds " << found.size() << " bytes, not " << bytes.size()
                                         << ", first difference at " << at;
}

// Sets the length without writing data, so images of several gigabytes cost next to no disk space
// or time. The function returns void because the ASSERT macros need that; a failure in it does not
// end the calling test by itself.
void makeSparse(const std::string &path, int64_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

} // namespace

// Blanks and quotes around the value are stripped and the digits lowered; what is left must be
// exactly 32 hex digits. One row has 32 characters with a dash among them, so counting the length
// is not enough. An empty result means there is no digest to check against, not that the check
// failed.
TEST(DownloadTexts, AnETagStatesADigestOnlyAsThirtyTwoHexDigits) {
    const std::string md5 = "9e107d9d372bb6826bd81d3542a419d6";
    struct Case {
        std::string etag, digest;
    } cases[] = {
        {"\"" + md5 + "\"", md5},
        {"  \"" + md5 + "\"\t", md5},
        {"\"9E107D9D372BB6826BD81D3542A419D6\"", md5},
        {md5, md5},
        {"\"\"" + md5 + "\"\"", md5},
        {"\"9e107d9d372bb6826bd81d3542a419d6-4\"", ""},  // a multi-part digest
        {"\"9e107d9d372bb6826bd81d3542a4-19d\"", ""},
        {"W/\"" + md5 + "\"", ""},
        {"\"" + md5.substr(1) + "\"", ""},
        {"\"9e107d9d372bb6826bd81d3542a419dg\"", ""},
        {"", ""},
        {"\"\"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(etagMD5(c.etag), c.digest) << c.etag;
}

// The limit is GiB / 10, about 102.4 MB: 102 MB is still shown in megabytes and one byte above the
// limit reads 0.1 GB. Zero and negative sizes read "0 GB", while a single byte already reads "0
// MB".
TEST(DownloadTexts, SizesReadAsMegabytesBelowATenthOfAGigabyte) {
    struct Case {
        int64_t bytes;
        const char *text;
    } cases[] = {
        {0, "0 GB"},           {-5, "0 GB"},           {1, "0 MB"},
        {50 * MiB, "50 MB"},   {102 * MiB, "102 MB"},  {GiB / 10 + 1, "0.1 GB"},
        {10 * GiB, "10.0 GB"}, {GiB + GiB / 2, "1.5 GB"},
    };
    for (const Case &c : cases) EXPECT_EQ(gbStr(c.bytes), c.text) << c.bytes;
}

// A download passes when the free space is at least the need plus 2 GiB, so exactly 12 GiB is
// enough for 10 GiB. The figures in a message must add up as a reader would add them: for 6 MB
// needed and 8 MB free, 6 + 2,048 - 8 gives 2,046 MB. A small need or a small shortfall switches
// the whole message to megabytes.
TEST(DownloadTexts, TheSpaceCheckKeepsTwoGigabytesSpare) {
    const std::string what = "download and play this game";
    struct Case {
        // No value means the free space could not be found out; zero means a full drive.
        std::optional<uint64_t> free;
        int64_t need;
        std::string message;
    } cases[] = {
        {11 * GiB, 10 * GiB,
         "Not enough space to download and play this game. It needs 10.0 GB plus 2.0 GB of room to spare, and "
         "this drive has 11.0 GB free, so please free up about 1.0 GB."},
        {12 * GiB, 10 * GiB, ""},
        {12 * GiB - 1, 10 * GiB,
         // A byte short still asks for a whole megabyte, and in megabytes
         // the figures still add up.
         "Not enough space to download and play this game. It needs 10,240 MB plus 2,048 MB of room to spare, "
         "and this drive has 12,287 MB free, so please free up about 1 MB."},
        {std::nullopt, 10 * GiB, ""},  // unknown free space counts as room
        {0, 0, ""},
        {0, -1, ""},
        {GiB, 50 * MiB,
         "Not enough space to download and play this game. It needs 50 MB plus 2,048 MB of room to spare, and "
         "this drive has 1,024 MB free, so please free up about 1,074 MB."},
        // Rounded each on its own these read "needs 80 MB plus 2.0 GB, has
        // 2.0 GB free": the need is rounded up, the free space down.
        {2 * GiB + 23 * MiB + MiB / 2, 80 * MiB - 1,
         "Not enough space to download and play this game. It needs 80 MB plus 2,048 MB of room to spare, and "
         "this drive has 2,071 MB free, so please free up about 57 MB."},
        {8 * MiB, 6 * MiB,
         "Not enough space to download and play this game. It needs 6 MB plus 2,048 MB of room to spare, and "
         "this drive has 8 MB free, so please free up about 2,046 MB."},
        {10 * GiB + GiB / 2, 10 * GiB + GiB / 20,
         "Not enough space to download and play this game. It needs 10.1 GB plus 2.0 GB of room to spare, and "
         "this drive has 10.5 GB free, so please free up about 1.6 GB."},
        {100 * GiB, INT64_MAX,
         "Not enough space to download and play this game. It needs 8589934592.0 GB plus 2.0 GB of room to "
         "spare, and this drive has 100.0 GB free, so please free up about 8589934494.0 GB."},
    };
    // INT64_MAX is among the rows because adding 2 GiB to it does not fit in int64_t; the message
    // must still show a positive shortfall.
    for (const Case &c : cases)
        EXPECT_EQ(checkSpaceWith(c.free, c.need, what), c.message) << c.need << " of " << c.free.value_or(0);
}

// Order decides when a text matches more than one explanation: "ENOSPC checksum" is told as a full
// drive, not as damage. Matching on bare digits would also go wrong, since "3404567 bytes"
// contains 404 and yet describes a dropped connection.
TEST(DownloadTexts, EachErrorGetsTheExplanationOfItsFirstMatchingWord) {
    const char *space = "Your drive ran out of space. Free some up, then try again.";
    const char *damaged = "The download was damaged on the way here. Try again.";
    const char *dropped = "The connection dropped part way through. Try again.";
    const char *other = "The download did not finish. Try again, and tell us if it keeps happening.";
    struct Case {
        const char *err, *why;
    } cases[] = {
        {"", ""},
        {"write: No space left on device", space},
        {"ENOSPC checksum", space},
        // The launcher's own texts for a full drive and a damaged download.
        {"the drive ran out of space part-way through; free up some room and press Download again", space},
        {"the download was damaged in transit, so it was discarded. Please press Download again", damaged},
        {"size mismatch: got 10 want 20", damaged},
        {"open: Permission denied", "Your computer would not let us write the game to disk. Tell us and we will help."},
        {"download error: Connection reset by peer", dropped},
        {"unexpected EOF", dropped},
        {"download error: transfer closed with 3404567 bytes remaining to read", dropped},
        {"download error: Operation timed out after 300000 milliseconds with 0 bytes received", dropped},
        // A stall: the only way a transfer the user did not cancel ends so.
        {"canceled", dropped},
        {"download failed (HTTP 403)", "The download link had expired. Try again and we will get a fresh one."},
        {"download failed (HTTP 401)", "The download link had expired. Try again and we will get a fresh one."},
        {"download failed (HTTP 404)", "That game is not on our servers yet. Tell us and we will look."},
        // A status counts as a whole number only, not inside a port or a name.
        {"download error: Failed to connect to 127.0.0.1 port 40401 after 0 ms: Connection refused", other},
        {"download error: Could not resolve host: cdn404.invalid", other},
        {"download error: SSL certificate problem: certificate has expired", other},
        {"resume failed, please retry the download", other},
    };
    for (const Case &c : cases) EXPECT_EQ(downloadWhy(c.err), c.why) << c.err;
}

TEST(DownloadTexts, TheCatalogueAddressEscapesTheIdWithBlanksAsPlus) {
    // This test has no fixture to put the settings back, so it does so itself. The checks in
    // between are EXPECTs, which do not return early, so the last line is reached even when one
    // fails.
    std::string base = settings.benchBase;
    settings.benchBase = "http://catalogue.test:8900";
    // A real plus sign is sent as %2B, since a bare one stands for a blank and the server would
    // look for another name.
    EXPECT_EQ(catalogueURL("Game (USA) & Co+1.iso"), "http://catalogue.test:8900/iso?name=Game+%28USA%29+%26+Co%2B1.iso");
    EXPECT_EQ(catalogueURL("A  B.iso"), "http://catalogue.test:8900/iso?name=A++B.iso");
    settings.benchBase = base;
}

// One transfer, by a manager of the test's own, into a private games folder.
class FetchTest : public InProcessTest {
  protected:
    const std::string id = "Game (USA).iso";
    // Long enough to be interrupted at 1 or 2 MiB with data still to come, and not a whole number
    // of MiB, so the last piece is an odd one.
    const std::string content = gameBytes(3 * MiB + 12345);

    void SetUp() override {
        InProcessTest::SetUp();
        settings.accountsBase = account.baseURL();
        // The catalogue is the same fake server as the signed addresses. A retry from the
        // catalogue therefore shows up as a request for /iso in files.
        settings.benchBase = files.baseURL();
        // Generous, so a slow machine does not end ordinary transfers. Tests about stalls set
        // their own value.
        fetcher.stallTimeout = 10s;
    }

    // Leaves URL empty: fetch is handed the address directly, and tests that call run must fill it
    // in. A total of 0 stands for an unknown size.
    std::unique_ptr<dl> job(int64_t total) const {
        auto job = std::make_unique<dl>();
        job->ID = id;
        job->SaveAs = id;
        job->Total = total;
        return job;
    }
    // One transfer from one address. The second try from the catalogue belongs to run, so errors
    // seen here are those of the single attempt.
    std::string fetch(dl &job, const std::string &target = "/signed") { return fetcher.fetch(job, files.url(target)); }
    // Without an ETag there is no digest, so only the size can be checked at the end.
    ServedFile served(std::string etag = "") const { return {.bytes = content, .etag = std::move(etag)}; }
    // The content, but the answer stops at the byte until the server ends.
    ServedFile stallingAt(int64_t at) const {
        ServedFile file = served();
        file.stallAt = at;
        return file;
    }
    // A file made this way carries no user.etag attribute, so the downloader cannot tell which
    // version its bytes came from and sends no If-Range. The stream is a temporary, closed and
    // flushed at the end of the statement.
    void writePart(const std::string &bytes) const { std::ofstream(gameFile(id + ".part"), std::ios::binary) << bytes; }
    size_t requestsFor(const std::string &path) const { return files.requestsTo("GET", path).size(); }

    FakeAccountServer account;  // takes the usage events
    FakeFileServer files;
    manager fetcher;
};

// The first two tags hold the real digest, with and without quotes; the other three state none and
// must not make a good file fail.
TEST_F(FetchTest, AWholeDownloadIsCheckedAgainstTheDigestItsETagStates) {
    struct Case {
        std::string etag;
    } cases[] = {
        {quotedMD5(served())},
        {md5Of(served())},
        {"\"0123456789abcdef0123456789abcdef-3\""},  // multi-part: no digest to check
        {"\"0123456789abcdef\""},
        {""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.etag);
        // A finished image of the right size would count as done, and the next tag would never be
        // requested.
        std::filesystem::remove(gameFile(id));
        files.serve("/signed", served(c.etag));
        auto download = job(static_cast<int64_t>(content.size()));
        EXPECT_EQ(fetch(*download), "");
        EXPECT_TRUE(holds(gameFile(id), content));
        EXPECT_FALSE(pathExists(gameFile(id + ".part")));
        EXPECT_EQ(download->Written, static_cast<int64_t>(content.size()));
        EXPECT_FALSE(files.requestsTo("GET", "/signed").back().hasHeader("Range"));
    }
    EXPECT_TRUE(account.events().empty());
}

// The size is right and the bytes are what the server holds; only the stated digest differs.
// Neither the image nor the partial file may stay, since resuming from complete but rejected bytes
// would fail the same way again.
TEST_F(FetchTest, ADamagedDownloadIsDiscardedAndReported) {
    std::string wrong = "0123456789abcdef0123456789abcdef";
    files.serve("/signed", served("\"" + wrong + "\""));
    auto download = job(static_cast<int64_t>(content.size()));
    EXPECT_EQ(fetch(*download), "the download was damaged in transit, so it was discarded. Please press Download again");
    EXPECT_FALSE(pathExists(gameFile(id)));
    EXPECT_FALSE(pathExists(gameFile(id + ".part")));
    // The event may arrive after fetch has returned, so it is waited for before the list is read.
    ASSERT_TRUE(account.waitForEvent("error"));
    nlohmann::json event = account.events().at(0);
    EXPECT_EQ(event["game"], id);
    EXPECT_EQ(event["code"], "download_corrupt");
    // The digest of the received bytes comes first, the one the server stated second.
    EXPECT_EQ(event["msg"], "checksum " + md5Of(served()) + " != " + wrong);
}

// Each case breaks a first transfer at 1 MiB and then resumes it. If-Range lets the server send
// the rest only when the version is still the same, and the whole file otherwise. Where that
// cannot help, because kept bytes were altered or their version is unknown, the digest over the
// whole file has to find the mismatch.
TEST_F(FetchTest, AResumedDownloadIsCheckedWholeAndAsksForTheVersionItCameFrom) {
    const auto total = static_cast<int64_t>(content.size());
    // With an equal length the size check cannot tell the two versions apart, so only the ETag or
    // the digest can.
    std::string changed = content;
    std::reverse(changed.begin(), changed.end());  // a new version of the same size
    const std::string damaged = "the download was damaged in transit, so it was discarded. Please press Download again";
    enum class Part { intact, damaged, withoutVersion };
    struct Case {
        const char *what;
        Part part;
        std::string now;  // what the server holds when the download resumes
        std::string err;
    } cases[] = {
        {"the same version goes on from the partial file", Part::intact, content, ""},
        {"another version starts over from nothing", Part::intact, changed, ""},
        {"damaged kept bytes are found at the end", Part::damaged, content, damaged},
        {"a partial file of unknown version is checked too", Part::withoutVersion, content, ""},
        {"bytes of another version are found at the end", Part::withoutVersion, changed, damaged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(gameFile(id));
        std::filesystem::remove(gameFile(id + ".part"));
        // The tag of the first answer is what the partial file remembers; it is compared with the
        // If-Range header at the end of the round.
        ServedFile first = served(quotedMD5(served()));
        first.closeAt = MiB;
        files.serve("/signed", first);
        auto broken = job(total);
        ASSERT_NE(fetch(*broken), "");
        // The case means nothing unless exactly the first MiB was kept, so this ends the test and
        // does not merely note a failure.
        ASSERT_TRUE(holds(gameFile(id + ".part"), content.substr(0, MiB)));
        if (c.part == Part::damaged) {
            // Opened for reading and writing without truncation, so the length and the remembered
            // version stay and a single byte changes. Flipping all its bits makes sure the value
            // really differs.
            std::fstream part(gameFile(id + ".part"), std::ios::in | std::ios::out | std::ios::binary);
            part.seekp(1000);
            part.put(static_cast<char>(~content[1000]));
        }
        if (c.part == Part::withoutVersion) {
            // Removed first because rewriting a file in place keeps its extended attributes, and
            // the old version mark would survive.
            std::filesystem::remove(gameFile(id + ".part"));
            writePart(content.substr(0, MiB));
        }

        ServedFile now{.bytes = c.now};
        now.etag = quotedMD5(now);
        files.serve("/signed", now);
        auto download = job(total);
        EXPECT_EQ(fetch(*download), c.err);
        if (c.err.empty()) EXPECT_TRUE(holds(gameFile(id), c.now));
        else EXPECT_FALSE(pathExists(gameFile(id)));
        // Gone either way: renamed to the image on success, deleted when the digest does not
        // match.
        EXPECT_FALSE(pathExists(gameFile(id + ".part")));
        RecordedRequest resumed = files.requestsTo("GET", "/signed").back();
        // Every case asks for the rest from 1 MiB on, the changed versions too; it is the server
        // that decides to send the whole file. A missing If-Range reads as an empty string.
        EXPECT_EQ(resumed.header("Range"), "bytes=" + std::to_string(MiB) + "-");
        EXPECT_EQ(resumed.header("If-Range"), c.part == Part::withoutVersion ? "" : first.etag);
    }
}

// All the bytes are there, so nothing is requested, and the digest can only come from the tag
// stored with the file. The flipped byte leaves the size right, which shows that a complete size
// alone does not earn the final name.
TEST_F(FetchTest, ACompletePartialFileIsCheckedAgainstTheVersionItCameFrom) {
    const auto total = static_cast<int64_t>(content.size());
    std::string bad = content;
    bad[77] = static_cast<char>(~bad[77]);
    for (const std::string &part : {content, bad}) {
        writePart(part);
        // As a download left it, killed between its last byte and its name.
        std::string etag = quotedMD5(served());
        // This attribute is where the downloader keeps the version of a partial file. Setting it
        // by hand needs a file system that supports user attributes, and it is asserted because
        // the damaged round would otherwise pass as a file of unknown version.
        ASSERT_EQ(::setxattr(gameFile(id + ".part").c_str(), "user.etag", etag.data(), etag.size(), 0), 0);
        auto download = job(total);
        std::string err = fetch(*download);
        EXPECT_EQ(pathExists(gameFile(id)), part == content);
        EXPECT_EQ(err.empty(), part == content) << err;
        EXPECT_FALSE(pathExists(gameFile(id + ".part")));
        std::filesystem::remove(gameFile(id));
    }
    // The damaged file is not fetched again in the same attempt either; it is dropped and the
    // error is returned.
    EXPECT_TRUE(files.requestsTo("GET", "/signed").empty());
}

// The kept bytes differ from the content, so appending the whole answer to them, or leaving any of
// them in place, shows in the result. The stated digest would catch it as well.
TEST_F(FetchTest, AServerThatIgnoresTheRangeReplacesThePartialFile) {
    writePart(std::string(MiB, 'x'));
    ServedFile whole = served(quotedMD5(served()));
    whole.ranges = ServedFile::Ranges::ignore;
    files.serve("/signed", whole);
    auto download = job(static_cast<int64_t>(content.size()));
    EXPECT_EQ(fetch(*download), "");
    EXPECT_TRUE(holds(gameFile(id), content));
    EXPECT_TRUE(files.requestsTo("GET", "/signed").at(0).hasHeader("Range"));
}

// Keeping the file would send the same range on the next attempt and be refused again, so it goes
// and the following attempt starts from nothing.
TEST_F(FetchTest, ARefusedRangeDropsThePartialFile) {
    writePart(content.substr(0, MiB));
    ServedFile refusing = served();
    refusing.ranges = ServedFile::Ranges::refuse;
    files.serve("/signed", refusing);
    auto download = job(static_cast<int64_t>(content.size()));
    EXPECT_EQ(fetch(*download), "resume failed, please retry the download");
    EXPECT_FALSE(pathExists(gameFile(id + ".part")));
    EXPECT_FALSE(pathExists(gameFile(id)));
}

// The body of an error answer is not game data. It must be neither appended to the kept bytes nor
// allowed to replace them.
TEST_F(FetchTest, AnErrorStatusFailsAndKeepsThePartialFile) {
    writePart(content.substr(0, MiB));
    auto download = job(static_cast<int64_t>(content.size()));
    files.on("GET", "/gone", [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
    EXPECT_EQ(fetch(*download, "/gone"), "download failed (HTTP 404)");
    EXPECT_TRUE(holds(gameFile(id + ".part"), content.substr(0, MiB)));
    EXPECT_FALSE(pathExists(gameFile(id)));
}

// A partial file that never received a byte has nothing to resume from and is taken away, whereas
// one that already held bytes survives the same failure untouched.
TEST_F(FetchTest, ADownloadEndedBeforeItsFirstByteLeavesNoPartialFile) {
    // Neither the signed address nor the catalogue has the game.
    for (const char *path : {"/gone", "/iso"})
        files.on("GET", path, [](const httplib::Request &, httplib::Response &res) { res.status = 404; });
    // Stops before the first body byte, so the stall rule is the only thing that ends this
    // transfer.
    files.serve("/stalls", stallingAt(0));
    fetcher.stallTimeout = 200ms;
    struct Case {
        const char *what;
        std::string target;
        std::string before;  // the partial file's bytes before; none when empty
        std::string err;
    } cases[] = {
        {"refused", "/gone", "", "download failed (HTTP 404)"},
        {"stalled before its first byte", "/stalls", "", errCanceled},
        {"refused, with bytes kept from before", "/gone", content.substr(0, MiB), "download failed (HTTP 404)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(gameFile(id + ".part"));
        if (!c.before.empty()) writePart(c.before);
        auto download = job(static_cast<int64_t>(content.size()));
        // run takes the address from the job, unlike fetch, and may turn to the catalogue
        // afterwards. That is why /iso is made to refuse too.
        download->URL = files.url(c.target);
        EXPECT_EQ(fetcher.run(*download), c.err);
        if (c.before.empty()) EXPECT_FALSE(pathExists(gameFile(id + ".part")));
        else EXPECT_TRUE(holds(gameFile(id + ".part"), c.before));
        EXPECT_FALSE(pathExists(gameFile(id)));
    }
}

// Covers what fetch decides before it connects, by comparing sizes with the total. The requests
// column tells the cases apart, since all four end with the same good image.
TEST_F(FetchTest, FilesAlreadyOnDiskAreMeasuredAgainstTheExpectedSize) {
    const auto total = static_cast<int64_t>(content.size());
    struct Case {
        const char *what;
        std::string image, part;  // "-" for no file
        size_t requests;
    } cases[] = {
        {"a partial file larger than expected starts again", "-", content + "extra", 1},
        {"a partial file of the expected size is only renamed", "-", content, 0},
        {"an image of the expected size is done", content, "-", 0},
        {"an image of another size is fetched again", content.substr(9), "-", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(gameFile(id));
        std::filesystem::remove(gameFile(id + ".part"));
        if (c.image != "-") std::ofstream(gameFile(id), std::ios::binary) << c.image;
        if (c.part != "-") writePart(c.part);
        files.serve("/signed", served());
        // The server remembers requests across the cases, so each one counts only the difference.
        size_t before = requestsFor("/signed");
        auto download = job(total);
        EXPECT_EQ(fetch(*download), "");
        EXPECT_TRUE(holds(gameFile(id), content));
        EXPECT_FALSE(pathExists(gameFile(id + ".part")));
        EXPECT_EQ(download->Written, total);
        EXPECT_EQ(requestsFor("/signed") - before, c.requests);
    }
    // Two of the cases do send a request, and neither asks for a range: an oversized partial file
    // is dropped, not resumed past its end, and an image of the wrong size is not continued.
    for (const RecordedRequest &request : files.requestsTo("GET", "/signed")) EXPECT_FALSE(request.hasHeader("Range"));
}

// The server closes after 2 MiB of an answer that should have gone on. The attempt must fail and
// yet leave exactly those bytes behind, so that the next one only asks for the rest.
TEST_F(FetchTest, ATruncatedBodyKeepsWhatArrivedForTheNextAttempt) {
    ServedFile closing = served();
    closing.closeAt = 2 * MiB;
    files.serve("/signed", closing);
    auto download = job(static_cast<int64_t>(content.size()));
    std::string err = fetch(*download);
    EXPECT_TRUE(err.starts_with("download error: ")) << err;
    EXPECT_FALSE(pathExists(gameFile(id)));
    EXPECT_TRUE(holds(gameFile(id + ".part"), content.substr(0, 2 * MiB)));

    files.serve("/signed", served());
    auto again = job(static_cast<int64_t>(content.size()));
    EXPECT_EQ(fetch(*again), "");
    EXPECT_TRUE(holds(gameFile(id), content));
    EXPECT_EQ(files.requestsTo("GET", "/signed").back().header("Range"), "bytes=" + std::to_string(2 * MiB) + "-");
}

// Answers every request with the start of a body that announces more, then
// resets the connection.
class ResettingServer {
  public:
    // The thread starts in the constructor's body, when all members, the ending flag included,
    // already have their values. The body is moved into the lambda because the parameter is gone
    // once the constructor returns.
    explicit ResettingServer(std::string body) : listener(testnet::listenLoopback(port, SOCK_NONBLOCK)) {
        worker = std::thread([this, body = std::move(body)] { serve(body); });
    }
    // The listener is closed after the join. Closed earlier, its number could be reused by another
    // socket while the thread still polls it.
    ~ResettingServer() {
        ending = true;
        worker.join();
        ::close(listener);
    }
    std::string url(const std::string &target) const { return "http://127.0.0.1:" + std::to_string(port) + target; }

  private:
    void serve(const std::string &body) {
        while (!ending) {
            // Waits at most 50 ms at a time, so the thread notices the ending flag even if no
            // client ever connects.
            pollfd ready{listener, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // A client can be gone again between poll and accept. The listener does not block, so
            // the call then fails and the loop goes on.
            if (fd < 0) continue;
            std::string request;
            char buffer[4096];
            // Reads to the blank line that ends the request's headers, or until the client hangs
            // up.
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                request.append(buffer, static_cast<size_t>(n));
            }
            // Announces twice the length it sends, so the client is still waiting for data when
            // the reset arrives and cannot take the body for complete.
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(2 * body.size()) + "\r\n\r\n" + body;
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            // Closing with a zero linger sends a reset, not the end of the stream.
            linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
        }
    }

    // Must be declared before listener. Members are initialised in the order of their declaration,
    // so the 0 is set first and then the listening call fills in the real port; the other way
    // round the 0 would overwrite it.
    int port = 0;
    int listener;
    std::atomic<bool> ending{false};
    std::thread worker;
};

// The transport's own messages, produced for real: each must get the
// explanation of what happened to the connection.
TEST_F(FetchTest, EachTransportFailureGetsTheExplanationOfWhatHappened) {
    const std::string dropped = "The connection dropped part way through. Try again.";
    const std::string other = "The download did not finish. Try again, and tell us if it keeps happening.";
    ServedFile cut = served();
    cut.closeAt = 2 * MiB;
    files.serve("/cut", cut);
    files.serve("/stalls", stallingAt(MiB));
    // 64 KiB are sent and 128 KiB announced, so the reset falls in the middle of the body.
    ResettingServer resetting(content.substr(0, 64 * 1024));
    struct Case {
        const char *what;
        std::string url;
        std::string before;  // the partial file's bytes before
        std::string why;
        // Short only where the stall is the case: a loaded machine can take
        // longer than that over a handshake that then fails as itself.
        std::chrono::milliseconds stallTimeout = 60s;
    } cases[] = {
        // A whole answer comes chunked, a resumed one with its length.
        {"cut off", files.url("/cut"), "", dropped},
        {"cut off when resumed", files.url("/cut"), content.substr(0, MiB), dropped},
        {"reset", resetting.url("/x.iso"), "", dropped},
        {"stalled", files.url("/stalls"), "", dropped, 1s},
        {"refused", testnet::closedURL() + "/x.iso", "", other},
        {"a name that does not resolve", "http://catalogue.invalid/x.iso", "", other},
        {"TLS to a server that speaks none", "https://127.0.0.1:" + std::to_string(files.port()) + "/cut", "", other},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(gameFile(id + ".part"));
        if (!c.before.empty()) writePart(c.before);
        fetcher.stallTimeout = c.stallTimeout;
        auto download = job(static_cast<int64_t>(content.size()));
        // Calls fetch and not run, so the message is that of this address and not the outcome of a
        // second try elsewhere.
        std::string err = fetcher.fetch(*download, c.url);
        ASSERT_FALSE(err.empty());
        // Compares the explanation and not the message itself, whose wording belongs to the
        // transport library; the message is printed when the two do not fit.
        EXPECT_EQ(downloadWhy(err), c.why) << err;
        EXPECT_FALSE(pathExists(gameFile(id)));
    }
}

// The digest is right in both rounds, so the size alone causes the refusal, whether the file is
// 100 bytes short of the total or 100 bytes over it.
TEST_F(FetchTest, ASizeOtherThanTheExpectedOneIsDiscarded) {
    const auto size = static_cast<int64_t>(content.size());
    for (int64_t total : {size + 100, size - 100}) {
        SCOPED_TRACE(total);
        files.serve("/signed", served(quotedMD5(served())));
        auto download = job(total);
        EXPECT_EQ(fetch(*download), "size mismatch: got " + std::to_string(size) + " want " + std::to_string(total));
        EXPECT_FALSE(pathExists(gameFile(id)));
        EXPECT_FALSE(pathExists(gameFile(id + ".part")));
    }
    // An unknown size is not checked.
    auto unknown = job(0);
    EXPECT_EQ(fetch(*unknown), "");
    EXPECT_TRUE(holds(gameFile(id), content));
}

// A stall ends with the same text as a cancel by the user. The difference lies in the cancel
// signal, which nobody raised here, and the first MiB stays for a later attempt.
TEST_F(FetchTest, AStalledTransferEndsAsCanceledAndKeepsItsBytes) {
    files.serve("/signed", stallingAt(MiB));
    // Long enough that a loaded machine still delivers the first MiB in time.
    fetcher.stallTimeout = 1s;
    auto download = job(static_cast<int64_t>(content.size()));
    EXPECT_EQ(fetch(*download), errCanceled);
    EXPECT_TRUE(holds(gameFile(id + ".part"), content.substr(0, MiB)));
    EXPECT_FALSE(pathExists(gameFile(id)));
}

TEST_F(FetchTest, ACancelEndsATransferAtOnce) {
    files.serve("/signed", stallingAt(MiB));
    // Set far beyond the 10 seconds waited below, so an end within that time can only come from
    // the cancel.
    fetcher.stallTimeout = 60s;
    auto download = job(static_cast<int64_t>(content.size()));
    // The transfer runs on a thread of its own because fetch blocks until it ends, and the cancel
    // has to come from outside while it does.
    auto result = std::async(std::launch::async, [&] { return fetch(*download); });
    ASSERT_TRUE(files.waitStalled());
    download->cancelSignal->raise();
    // Well before the stall rule could end it.
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(result.get(), errCanceled);
    EXPECT_FALSE(pathExists(gameFile(id)));

    // Raised before the transfer starts, nothing is fetched.
    size_t before = requestsFor("/signed");
    // The same job is used again on purpose: its signal stays raised, so this is a cancel that
    // came before the start.
    EXPECT_EQ(fetch(*download), errCanceled);
    EXPECT_EQ(requestsFor("/signed"), before);
}

TEST_F(FetchTest, AWriteThatFailsKeepsThePartialFileAndSaysWhy) {
    struct Case {
        int err;
        std::string message;
    } cases[] = {
        {ENOSPC, "the drive ran out of space part-way through; free up some room and press Download again"},
        {EIO, "write: Input/output error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        std::filesystem::remove(gameFile(id + ".part"));
        // The replaced writer accepts 1 MiB and then fails, so the error comes with part of the
        // file already on disk. A writer reports 0 for success or an errno value.
        int64_t room = MiB;
        fetcher.writeBytes = [&](int fd, std::string_view bytes) {
            if (static_cast<int64_t>(bytes.size()) > room) return c.err;
            room -= static_cast<int64_t>(bytes.size());
            return static_cast<int>(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : errno);
        };
        files.serve("/signed", served(quotedMD5(served())));
        auto download = job(static_cast<int64_t>(content.size()));
        EXPECT_EQ(fetch(*download), c.message);
        EXPECT_FALSE(pathExists(gameFile(id)));
        // The bytes that did fit are kept, so a download after making room can go on from them.
        EXPECT_TRUE(pathExists(gameFile(id + ".part")));
    }
}

// The same failure as above but from the system itself: 3 MiB go to a tmpfs of 1 MiB, so the real
// write call has to deliver the error that becomes the message.
TEST_F(FetchTest, AFullRealVolumeEndsWithTheOutOfSpaceMessage) {
    std::string volume = config + "/small";
    std::filesystem::create_directory(volume);
    if (::geteuid() != 0 || ::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    settings.gamesDir = volume;
    files.serve("/signed", served());
    auto download = job(static_cast<int64_t>(content.size()));
    std::string err = fetch(*download);
    // Looked up before the unmount, which takes the volume's files with it. The checks come after
    // it.
    bool named = pathExists(volume + "/" + id);
    ::umount(volume.c_str());
    EXPECT_EQ(err, "the drive ran out of space part-way through; free up some room and press Download again");
    EXPECT_FALSE(named);
}

// A server could otherwise point the launcher at a file on the user's own disk and have it stored
// as a game. Both ways are tried, as a redirect and as the address itself, while a redirect to
// another http address is still followed.
TEST_F(FetchTest, OnlyHttpAddressesAreFetchedRedirectsIncluded) {
    files.serve("/real", served());
    files.on("GET", "/to-file", [](const httplib::Request &, httplib::Response &res) {
        res.set_redirect("file:///etc/hostname");
    });
    files.on("GET", "/to-http", [this](const httplib::Request &, httplib::Response &res) {
        res.set_redirect(files.url("/real"));
    });
    auto download = job(static_cast<int64_t>(content.size()));
    EXPECT_TRUE(fetch(*download, "/to-file").starts_with("download error: "));
    EXPECT_TRUE(fetcher.fetch(*download, "file:///etc/hostname").starts_with("download error: "));
    EXPECT_FALSE(pathExists(gameFile(id)));
    EXPECT_EQ(fetch(*download, "/to-http"), "");
    EXPECT_TRUE(holds(gameFile(id), content));
}

// The offsets lie beyond what 32 bits can hold, so a size or position squeezed into them would
// change the Range header or the final size. Only the last MiB travels; the rest is an existing
// sparse file.
TEST_F(FetchTest, APartialFileResumesBeyondFourGigabytes) {
    const int64_t total = 5 * GiB + 3;
    std::string image = config + "/served.iso";
    makeSparse(image, total);
    files.serve("/signed", {.path = image});
    makeSparse(gameFile(id + ".part"), total - MiB);
    auto download = job(total);
    EXPECT_EQ(fetch(*download), "");
    EXPECT_EQ(std::filesystem::file_size(gameFile(id)), static_cast<uintmax_t>(total));
    EXPECT_EQ(files.requestsTo("GET", "/signed").at(0).header("Range"), "bytes=" + std::to_string(total - MiB) + "-");
}

// Covers run, which follows a failed signed address with one request to the catalogue. If both
// fail, the first error is reported: the 403 in the second case, not the catalogue's 404. In the
// third case the job already points at the catalogue, so a second try would only repeat the first.
TEST_F(FetchTest, AFailedSignedAddressIsTriedOnceMoreFromTheCatalogue) {
    const std::string fromCatalogue = "/iso?name=Game+%28USA%29.iso";
    files.answer("GET", "/signed", 403, nlohmann::json::object());
    struct Case {
        const char *what;
        bool catalogueHasIt;
        std::string signedTarget;
        std::string err;
        size_t catalogueRequests;
    } cases[] = {
        {"the catalogue has it", true, "/signed", "", 1},
        {"neither has it: the first error", false, "/signed", "download failed (HTTP 403)", 1},
        {"the catalogue address itself is not tried twice", false, fromCatalogue, "download failed (HTTP 404)", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.catalogueHasIt) files.serve(fromCatalogue, served());
        else files.answer("GET", "/iso", 404, nlohmann::json::object());
        // The first case leaves a finished image, which would make the following cases succeed
        // without a request.
        std::filesystem::remove(gameFile(id));
        size_t before = files.requestsTo("GET", "/iso").size();
        auto download = job(static_cast<int64_t>(content.size()));
        download->URL = files.url(c.signedTarget);
        EXPECT_EQ(fetcher.run(*download), c.err);
        EXPECT_EQ(files.requestsTo("GET", "/iso").size() - before, c.catalogueRequests);
        EXPECT_EQ(pathExists(gameFile(id)), c.err.empty());
    }
}

// The catalogue holds a good copy, so a needless retry would be seen as a request for /iso. A full
// drive or a failed write stays the same whatever the source, and a damaged download is reported
// after one whole fetch instead of being fetched again at once.
TEST_F(FetchTest, AFailureAnotherServerCannotMendIsNotRetriedFromTheCatalogue) {
    files.serve("/iso?name=Game+%28USA%29.iso", served());
    const std::string wrong = "\"0123456789abcdef0123456789abcdef\"";
    struct Case {
        const char *what;
        // An errno value the replaced writer returns from its very first call.
        int writeError;  // 0: writes succeed
        std::string etag;
        std::string err;
    } cases[] = {
        {"the drive is full", ENOSPC, "",
         "the drive ran out of space part-way through; free up some room and press Download again"},
        {"a write error", EIO, "", "write: Input/output error"},
        {"a damaged download, fetched whole once", 0, wrong,
         "the download was damaged in transit, so it was discarded. Please press Download again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(gameFile(id + ".part"));
        fetcher.writeBytes = [&](int fd, std::string_view bytes) {
            if (c.writeError) return c.writeError;
            return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) ? 0 : errno;
        };
        files.serve("/signed", served(c.etag));
        auto download = job(static_cast<int64_t>(content.size()));
        download->URL = files.url("/signed");
        EXPECT_EQ(fetcher.run(*download), c.err);
        EXPECT_TRUE(files.requestsTo("GET", "/iso").empty());
    }
}

// An end by cancel or stall is final for run even though the catalogue could deliver the game.
// Nothing here depends on how much arrived, so 100 ms is enough, unlike in the tests that check
// the kept bytes.
TEST_F(FetchTest, ACancelledOrStalledSignedAddressIsNotRetried) {
    files.serve("/signed", stallingAt(MiB));
    files.serve("/iso?name=Game+%28USA%29.iso", served());
    fetcher.stallTimeout = 100ms;
    auto download = job(static_cast<int64_t>(content.size()));
    download->URL = files.url("/signed");
    EXPECT_EQ(fetcher.run(*download), errCanceled);
    EXPECT_TRUE(files.requestsTo("GET", "/iso").empty());
}

// The launcher's download manager through its routes, with its worker.
class DownloadRoutes : public FetchTest {
  protected:
    void SetUp() override {
        // Comes first: it sets the addresses that the worker and the manifest request use.
        FetchTest::SetUp();
        startDownloadWorker();
        // downloads is the launcher's own manager and not the fetcher of the base class. Some
        // tests change this value, so every test starts by setting it again.
        downloads.stallTimeout = 10s;
        // An empty manifest tells nothing, so no game is coming soon.
        refreshManifest(true);
    }

    // Lists the game in the catalogue and offers it at /signed/<n>.
    void offer(const std::string &gameID, int64_t size, const std::string &key = "") {
        // The list only grows, and its length gives the number in /signed/<n>: the second game
        // offered in a test is served at /signed/2.
        catalogue.push_back({{"id", gameID}, {"name", withoutISO(gameID)}, {"size", size}});
        files.answer("GET", "/games", 200, catalogue);
        // There is one answer for whichever game is asked about, so it describes the game offered
        // last. A test that asks again for an earlier game has to set the answer anew.
        account.answer("POST", "/v1/download", 200,
                       {{"url", files.url("/signed/" + std::to_string(catalogue.size()))},
                        {"size", size},
                        {"key", key.empty() ? gameID : key}});
        // Refreshing is repeated until the game is listed, since a download of an unlisted game is
        // refused as unknown. A failed assertion here returns from offer only, not from the test.
        ASSERT_TRUE(eventually([&] {
            refreshLibrary();
            Catalogue list = libraryNow();
            for (const BenchGame &game : *list)
                if (game.id == gameID) return true;
            return false;
        }));
    }

    Response call(void (*route)(const Request &, Response &), const std::string &gameID) {
        return callRoute(route, {{"id", gameID}});
    }
    nlohmann::json status() { return nlohmann::json::parse(callRoute(apiStatus).body); }
    // Gives an empty string for a game without a record, so waiting for a state does not throw
    // before the download has been queued.
    std::string stateOf(const std::string &gameID) { return status().value(gameID, nlohmann::json::object()).value("state", ""); }
    bool waitState(const std::string &gameID, const std::string &state) {
        return eventually([&] { return stateOf(gameID) == state; });
    }

    nlohmann::json catalogue = nlohmann::json::array();
};

// The route answers as soon as the game is queued, and the worker does the fetching, so the result
// is awaited through the status. Asking again for a finished game succeeds without a second
// transfer.
TEST_F(DownloadRoutes, ADownloadIsQueuedFetchedAndThenLeftAlone) {
    const std::string gameID = "Routed (USA).iso";
    offer(gameID, static_cast<int64_t>(content.size()));
    files.serve("/signed/1", served(quotedMD5(served())));
    Response res = call(apiDownload, gameID);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "{\"ok\":true}\n");
    ASSERT_TRUE(waitState(gameID, "done"));
    EXPECT_TRUE(holds(gameFile(gameID), content));
    nlohmann::json record = status()[gameID];
    EXPECT_EQ(record["written"], content.size());
    EXPECT_EQ(record["total"], content.size());
    EXPECT_EQ(record["pct"], 100.0);
    EXPECT_EQ(record["eta"], 0.0);
    EXPECT_EQ(record["err"], "");
    EXPECT_EQ(record["why"], "");
    EXPECT_EQ(downloadStates()[gameID], "done");

    EXPECT_EQ(call(apiDownload, gameID).status, 200);
    EXPECT_EQ(stateOf(gameID), "done");
    EXPECT_EQ(files.requestsTo("GET", "/signed/1").size(), 1u);
}

// The extension of the storage key decides the file name, in lower case, while the rest comes from
// the game's id. The status still lists the download under the id ending in .iso.
TEST_F(DownloadRoutes, ACompressedImageIsSavedUnderItsOwnName) {
    const std::string gameID = "Packed (USA).iso";
    offer(gameID, static_cast<int64_t>(content.size()), "games/Packed (USA).CHD");
    files.serve("/signed/1", served());
    ASSERT_EQ(call(apiDownload, gameID).status, 200);
    ASSERT_TRUE(waitState(gameID, "done"));
    EXPECT_TRUE(holds(gameFile("Packed (USA).chd"), content));
    EXPECT_FALSE(pathExists(gameFile(gameID)));
}

TEST_F(DownloadRoutes, RoutesRefuseWhatCannotBeDownloaded) {
    // All three routes share the check, since each of them builds a file path from the id. It
    // rejects an empty id, both kinds of slash and names starting with a dot.
    for (auto route : {apiDownload, apiCancel, apiDelete}) {
        for (const char *unsafe : {"", "../x.iso", "a/b.iso", "a\\b.iso", ".hidden.iso"}) {
            Response res = call(route, unsafe);
            EXPECT_EQ(res.status, 400) << unsafe;
            EXPECT_EQ(res.body, "that is not a valid game\n") << unsafe;
        }
    }

    Response unknown = call(apiDownload, "Unlisted (USA).iso");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body, "unknown game\n");

    offer("Unready (USA).iso", MiB);
    // Set after offer, which installs a good answer of its own. The account server is reachable
    // but gives no address, and that is told apart from being out of reach below.
    account.answer("POST", "/v1/download", 500, nlohmann::json::object());
    Response unready = call(apiDownload, "Unready (USA).iso");
    EXPECT_EQ(unready.status, 503);
    EXPECT_EQ(unready.body, "this game isn't ready to download yet\n");

    // The catalogue server is up, the account server out of reach: said so.
    settings.accountsBase = "http://127.0.0.1:" + std::to_string(testnet::freePort());
    Response unreached = call(apiDownload, "Unready (USA).iso");
    settings.accountsBase = account.baseURL();
    EXPECT_EQ(unreached.status, 502);
    EXPECT_EQ(unreached.body, "Downloads start at our account server, which can't be reached right now. Check your "
                              "internet connection and try again in a minute.\n");

    // The check asks for twice the image: 2 * 2^50 bytes is 2^51, and divided by 2^30 that makes
    // the 2097152 GB of the message. offer also replaces the 500 answer set above.
    offer("Huge (USA).iso", int64_t(1) << 50);
    Response full = call(apiDownload, "Huge (USA).iso");
    EXPECT_EQ(full.status, 507);
    EXPECT_TRUE(full.body.starts_with("Not enough space to download and play this game. It needs 2097152.0 GB "
                                      "plus 2.0 GB of room to spare, and this drive has "))
        << full.body;
    ASSERT_TRUE(account.waitForEvent("error"));
    // The first event on record is the one about space, so the refusals before it were not
    // reported as errors.
    nlohmann::json event = account.events().at(0);
    EXPECT_EQ(event["game"], "Huge (USA).iso");
    EXPECT_EQ(event["msg"], "need " + std::to_string(int64_t(1) << 51) + " bytes");
    EXPECT_EQ(event["code"], "disk_full_download");

    // A manifest that lists some games makes the ones it leaves out "coming soon", unlike an empty
    // one. It is emptied again right after the request.
    account.answer("GET", "/v1/manifest", 200, {{"games", {"Other (USA).iso"}}});
    refreshManifest(true);
    offer("Soon (USA).iso", MiB);
    Response soon = call(apiDownload, "Soon (USA).iso");
    account.answer("GET", "/v1/manifest", 200, {{"games", nlohmann::json::array()}});
    refreshManifest(true);
    EXPECT_EQ(soon.status, 403);
    EXPECT_EQ(soon.body, R"({"error":"coming","message":"This game is coming soon"})");
    // A refused request leaves no record, so the status does not show a download that was never
    // queued.
    for (const char *refused : {"Unlisted (USA).iso", "Unready (USA).iso", "Huge (USA).iso", "Soon (USA).iso"})
        EXPECT_FALSE(status().contains(refused)) << refused;
}

// The total is three quarters of what is free beyond the spare 2 GiB. With 10 GiB free that is 6
// GiB: twice the image needs 12 and is refused, but with all except 1 MiB already in the partial
// file, about 6 GiB plus the spare 2 fit.
TEST_F(DownloadRoutes, TheSpaceCheckCountsTheBytesAlreadyInThePartialFile) {
    std::optional<uint64_t> free = diskFree(games);
    ASSERT_TRUE(free && *free > 4 * static_cast<uint64_t>(GiB));
    // Twice the image does not fit; what is left once a partial file holds
    // most of it does.
    auto total = static_cast<int64_t>((*free - 2 * static_cast<uint64_t>(GiB)) / 4 * 3);
    const std::string gameID = "Spacious (USA).iso";
    offer(gameID, total);
    // No address: a request that passes the space check ends as not ready.
    account.answer("POST", "/v1/download", 200, {{"size", total}, {"key", gameID}});
    EXPECT_EQ(call(apiDownload, gameID).status, 507);
    // The file is sparse, so it has the length of the kept bytes without using up the free space
    // that was measured above.
    ASSERT_NO_FATAL_FAILURE(makeSparse(gameFile(gameID + ".part"), total - MiB));
    Response res = call(apiDownload, gameID);
    EXPECT_EQ(res.status, 503) << res.body;
}

TEST_F(DownloadRoutes, AFailedDownloadIsAnErrorWithItsReasonAndAnEvent) {
    const std::string gameID = "Missing (USA).iso";
    offer(gameID, MiB);
    // Neither the signed address nor the catalogue has it.
    ASSERT_EQ(call(apiDownload, gameID).status, 200);
    ASSERT_TRUE(waitState(gameID, "error"));
    nlohmann::json record = status()[gameID];
    EXPECT_EQ(record["err"], "download failed (HTTP 404)");
    EXPECT_EQ(record["why"], "That game is not on our servers yet. Tell us and we will look.");
    ASSERT_TRUE(account.waitForEvent("error"));
    nlohmann::json event = account.events().at(0);
    EXPECT_EQ(event["game"], gameID);
    EXPECT_EQ(event["msg"], "download failed (HTTP 404)");
    EXPECT_EQ(event["code"], "download_failed");

    // An error is replaced by the next request, which succeeds.
    files.serve("/signed/1", served());
    // Gives the real size. offer announced 1 MiB, and a finished file of another size would be
    // discarded.
    account.answer("POST", "/v1/download", 200,
                   {{"url", files.url("/signed/1")}, {"size", content.size()}, {"key", gameID}});
    ASSERT_EQ(call(apiDownload, gameID).status, 200);
    ASSERT_TRUE(waitState(gameID, "done"));
}

// The query of a signed address grants access to the file, so it must appear neither in the status
// shown to the user nor in the event sent away. The two texts are compared with each other, so
// searching one of them covers both.
TEST_F(DownloadRoutes, AnUnreachableSignedAddressIsReportedWithoutIt) {
    const std::string gameID = "Unreachable (USA).iso";
    offer(gameID, MiB);
    const std::string secret = "sig=do-not-tell";
    account.answer("POST", "/v1/download", 200,
                   {{"url", "http://127.0.0.1:" + std::to_string(testnet::freePort()) + "/x.iso?" + secret},
                    {"size", MiB},
                    {"key", gameID}});
    ASSERT_EQ(call(apiDownload, gameID).status, 200);
    ASSERT_TRUE(waitState(gameID, "error"));
    std::string err = status()[gameID]["err"];
    EXPECT_TRUE(err.starts_with("download error: ")) << err;
    ASSERT_TRUE(account.waitForEvent("error"));
    EXPECT_EQ(account.events().at(0)["msg"], err);
    EXPECT_EQ(err.find(secret), std::string::npos);
}

// The error text says "canceled" but the state is "error", because the user cancelled nothing.
// That also makes it an event, which a real cancel does not send.
TEST_F(DownloadRoutes, AStallEndsTheDownloadAsAnErrorNamedCanceled) {
    const std::string gameID = "Stalling (USA).iso";
    offer(gameID, static_cast<int64_t>(content.size()));
    files.serve("/signed/1", stallingAt(MiB));
    // Long enough for a loaded machine to take the first MiB before the stall.
    downloads.stallTimeout = 1s;
    ASSERT_EQ(call(apiDownload, gameID).status, 200);
    ASSERT_TRUE(waitState(gameID, "error"));
    EXPECT_EQ(status()[gameID]["err"], "canceled");
    EXPECT_EQ(status()[gameID]["why"], "The connection dropped part way through. Try again.");
    ASSERT_TRUE(account.waitForEvent("error"));
    EXPECT_EQ(account.events().at(0)["code"], "download_failed");
    EXPECT_TRUE(holds(gameFile(gameID + ".part"), content.substr(0, MiB)));
}

TEST_F(DownloadRoutes, AStalledDownloadShowsItsSpeedFallingAndThatItWaits) {
    const std::string gameID = "Stalled (USA).iso";
    // Longer than the whole test, so the stalled download stays in its running state while its
    // figures are observed.
    downloads.stallTimeout = 60s;
    offer(gameID, static_cast<int64_t>(content.size()));
    ServedFile slow = stallingAt(3 * MiB);
    // Pauses stretch the transfer over time, so there is a speed to measure before the server
    // stops.
    slow.pauseMs = 400;
    files.serve("/signed/1", slow);
    ASSERT_EQ(call(apiDownload, gameID).status, 200);
    nlohmann::json flowing, waiting;
    ASSERT_TRUE(eventually([&] {
        flowing = status()[gameID];
        // 12,345 bytes remain after 3 MiB, so there is still a remaining time to estimate when the
        // data stops.
        return flowing["written"] == 3 * MiB && flowing["speed"].get<double>() > 0;
    }, 20000)) << flowing;
    // Five seconds without a byte: seven samples of none.
    ASSERT_TRUE(eventually([&] { return (waiting = status()[gameID]).value("waiting", 0) >= 5; }, 20000))
        << waiting;
    EXPECT_EQ(waiting["state"], "downloading");
    EXPECT_LT(waiting["speed"].get<double>(), flowing["speed"].get<double>() / 5) << flowing << waiting;
    // The amount left is the same, so a falling speed must lengthen the remaining time.
    EXPECT_GT(waiting["eta"].get<double>(), flowing["eta"].get<double>()) << flowing << waiting;
    // Ends the download now; otherwise the worker would be held until the stall limit of 60
    // seconds.
    call(apiCancel, gameID);
    EXPECT_FALSE(status()[gameID].contains("waiting")) << "only a running download waits";
}

// The stalled first download keeps the worker busy, so the second has to wait in the queue and can
// be cancelled there. The third is the proof: when it is done, the worker has passed the cancelled
// one, and no request for /signed/2 was made.
TEST_F(DownloadRoutes, CancelStopsTheRunningDownloadAndAQueuedOneNeverStarts) {
    const std::string running = "Running (USA).iso", waiting = "Waiting (USA).iso", last = "Last (USA).iso";
    offer(running, static_cast<int64_t>(content.size()));
    files.serve("/signed/1", stallingAt(2 * MiB));
    ASSERT_EQ(call(apiDownload, running).status, 200);
    ASSERT_TRUE(files.waitStalled());
    // The server having stopped does not mean the launcher has counted all the bytes yet, so the
    // count is awaited as well.
    ASSERT_TRUE(eventually([&] { return status()[running]["written"] == 2 * MiB; })) << status().dump();

    nlohmann::json progress = status()[running];
    EXPECT_EQ(progress["state"], "downloading");
    EXPECT_EQ(progress["written"], 2 * MiB);
    // 2,097,152 of 3,158,073 bytes, about 66.4 percent.
    EXPECT_DOUBLE_EQ(progress["pct"].get<double>(), 2.0 * MiB / static_cast<double>(content.size()) * 100);

    offer(waiting, static_cast<int64_t>(content.size()));
    files.serve("/signed/2", served());
    ASSERT_EQ(call(apiDownload, waiting).status, 200);
    EXPECT_EQ(stateOf(waiting), "queued");
    EXPECT_EQ(call(apiCancel, waiting).body, "{\"ok\":true}\n");
    EXPECT_EQ(stateOf(waiting), "canceled");

    offer(last, static_cast<int64_t>(content.size()));
    files.serve("/signed/3", served());
    ASSERT_EQ(call(apiDownload, last).status, 200);
    call(apiCancel, running);
    EXPECT_EQ(stateOf(running), "canceled");
    ASSERT_TRUE(waitState(last, "done"));
    // Checked again after the third download: by now the worker has left the cancelled transfer,
    // and its ending must not have overwritten the state.
    EXPECT_EQ(stateOf(running), "canceled");
    EXPECT_EQ(stateOf(waiting), "canceled");
    EXPECT_TRUE(files.requestsTo("GET", "/signed/2").empty());
    EXPECT_FALSE(pathExists(gameFile(running)));
    EXPECT_TRUE(account.events().empty());

    // A cancelled download resumes from its partial file when asked again.
    files.serve("/signed/1", served());
    // The account server still answers with the third game's address, so it has to be pointed back
    // at the first.
    account.answer("POST", "/v1/download", 200,
                   {{"url", files.url("/signed/1")}, {"size", content.size()}, {"key", running}});
    ASSERT_EQ(call(apiDownload, running).status, 200);
    ASSERT_TRUE(waitState(running, "done"));
    EXPECT_TRUE(holds(gameFile(running), content));
    EXPECT_EQ(files.requestsTo("GET", "/signed/1").back().header("Range"), "bytes=" + std::to_string(2 * MiB) + "-");
}

// A user reporting a problem sends the log: each download's start, end,
// cancel and refusal is there with the game and the reason.
TEST_F(DownloadRoutes, EachDownloadIsLoggedWithItsGameAndReason) {
    const std::string size = std::to_string(content.size());
    const std::string wrong = "0123456789abcdef0123456789abcdef";
    struct Case {
        std::string what, game;
        // Runs with stderr captured. An ASSERT in it returns from this function only, so the
        // capture is still ended properly by the loop below.
        std::function<void(const std::string &)> act;  // given the signed path
        // Texts that must each occur somewhere in the log; their order and what follows them on
        // the line are not checked.
        std::vector<std::string> lines;
    } cases[] = {
        {"finished", "Whole (USA).iso",
         [&](const std::string &path) {
             files.serve(path, served(quotedMD5(served())));
             ASSERT_EQ(call(apiDownload, "Whole (USA).iso").status, 200);
             ASSERT_TRUE(waitState("Whole (USA).iso", "done"));
         },
         {"[download] started Whole (USA).iso: " + size + " bytes into Whole (USA).iso",
          "[download] finished Whole (USA).iso: " + size + " bytes"}},
        {"cut off", "Cut (USA).iso",
         [&](const std::string &path) {
             // Nothing is served for this game under /iso, so the second attempt fails as well,
             // without adding bytes to the count.
             ServedFile closing = served();
             closing.closeAt = 2 * MiB;
             files.serve(path, closing);
             ASSERT_EQ(call(apiDownload, "Cut (USA).iso").status, 200);
             ASSERT_TRUE(waitState("Cut (USA).iso", "error"));
         },
         {"[download] Cut (USA).iso: trying the catalogue server after " + std::to_string(2 * MiB) + " of " +
              size + " bytes: download error: ",
          "[download] Cut (USA).iso: the catalogue server failed too, at " + std::to_string(2 * MiB) + " of " +
              size + " bytes: ",
          "[download] Cut (USA).iso failed at " + std::to_string(2 * MiB) + " of " + size +
              " bytes: download error: "}},
        {"cut off, and by the catalogue server sooner", "Cut Twice (USA).iso",
         [&](const std::string &path) {
             ServedFile closing = served();
             closing.closeAt = 2 * MiB;
             files.serve(path, closing);
             closing.closeAt = MiB;
             // Ignoring the range makes the second server start from the beginning, so its attempt
             // ends at 1 MiB while the first one had reached 2 MiB. Only with two different counts
             // can a mix-up between the two lines be seen.
             closing.ranges = ServedFile::Ranges::ignore;
             files.serve("/iso?name=Cut+Twice+%28USA%29.iso", closing);
             ASSERT_EQ(call(apiDownload, "Cut Twice (USA).iso").status, 200);
             ASSERT_TRUE(waitState("Cut Twice (USA).iso", "error"));
         },
         // Each attempt's count goes with its own reason.
         {"[download] Cut Twice (USA).iso: trying the catalogue server after " + std::to_string(2 * MiB) + " of " +
              size + " bytes: download error: ",
          "[download] Cut Twice (USA).iso: the catalogue server failed too, at " + std::to_string(MiB) + " of " +
              size + " bytes: download error: ",
          "[download] Cut Twice (USA).iso failed at " + std::to_string(2 * MiB) + " of " + size +
              " bytes: download error: "}},
        {"damaged", "Damaged (USA).iso",
         [&](const std::string &path) {
             files.serve(path, served("\"" + wrong + "\""));
             ASSERT_EQ(call(apiDownload, "Damaged (USA).iso").status, 200);
             ASSERT_TRUE(waitState("Damaged (USA).iso", "error"));
         },
         {"[download] Damaged (USA).iso: checksum " + md5Of(served()) + " != " + wrong +
              "; its partial file is discarded",
          "[download] Damaged (USA).iso failed at " + size + " of " + size +
              " bytes: the download was damaged in transit"}},
        {"out of room part-way", "Cramped (USA).iso",
         [&](const std::string &path) {
             files.serve(path, served());
             // The manager is shared with the other cases, so its writer is put back once the
             // download has ended. The result is asserted after that, because a failing assertion
             // would return early and leave every later write failing.
             auto writeBytes = downloads.writeBytes;
             downloads.writeBytes = [](int, std::string_view) { return ENOSPC; };
             ASSERT_EQ(call(apiDownload, "Cramped (USA).iso").status, 200);
             bool ended = waitState("Cramped (USA).iso", "error");
             downloads.writeBytes = writeBytes;
             ASSERT_TRUE(ended);
         },
         {"[download] Cramped (USA).iso failed at 0 of " + size +
          " bytes: the drive ran out of space part-way through"}},
        {"cancelled", "Stopped (USA).iso",
         [&](const std::string &path) {
             files.serve(path, stallingAt(MiB));
             ASSERT_EQ(call(apiDownload, "Stopped (USA).iso").status, 200);
             // The cancel line states the bytes received, so the cancel waits until the full MiB
             // has been counted.
             ASSERT_TRUE(eventually([&] { return status()["Stopped (USA).iso"]["written"] == MiB; }));
             call(apiCancel, "Stopped (USA).iso");
         },
         {"[download] cancelled Stopped (USA).iso at " + std::to_string(MiB) + " of " + size + " bytes"}},
        {"no room", "Huge (USA).iso",
         [&](const std::string &) {
             // Replaces the answer of offer, which gave the real size, with one that cannot fit.
             account.answer("POST", "/v1/download", 200,
                            {{"url", files.url("/huge")}, {"size", int64_t(1) << 50}, {"key", "Huge (USA).iso"}});
             EXPECT_EQ(call(apiDownload, "Huge (USA).iso").status, 507);
         },
         {"[download] refused Huge (USA).iso: Not enough space to download and play this game. It needs "}},
        {"not in the catalogue", "",
         [&](const std::string &) { EXPECT_EQ(call(apiDownload, "Unlisted (USA).iso").status, 404); },
         {"[download] refused Unlisted (USA).iso: unknown game"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Offered before the capture starts, so the path below, taken from the length of the
        // catalogue, belongs to this game. The last case offers nothing because its game has to
        // stay unlisted.
        if (!c.game.empty()) offer(c.game, static_cast<int64_t>(content.size()));
        testing::internal::CaptureStderr();
        c.act("/signed/" + std::to_string(catalogue.size()));
        std::string log = testing::internal::GetCapturedStderr();
        for (const std::string &line : c.lines) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
}

TEST_F(DownloadRoutes, DeleteRemovesTheGamesFilesButNeverTheDemo) {
    Response demo = call(apiDelete, demoFileName);
    EXPECT_EQ(demo.status, 400);
    EXPECT_EQ(demo.body, "this game can't be deleted\n");

    const std::string gameID = "Gone (USA).iso";
    // One file at a time, so each of the four names has to be found by itself: the image and the
    // compressed image, finished or partial.
    for (const char *name : {"Gone (USA).iso", "Gone (USA).iso.part", "Gone (USA).chd", "Gone (USA).chd.part"}) {
        writeGame(name, 10);
        EXPECT_EQ(call(apiDelete, gameID).body, "{\"removed\":true}\n") << name;
        EXPECT_FALSE(pathExists(gameFile(name)));
    }
    // Only the exact names count. A file that merely starts with the game's name stays, and the
    // answer says that nothing was removed.
    writeGame("Gone (USA).iso.other", 10);
    EXPECT_EQ(call(apiDelete, gameID).body, "{\"removed\":false}\n");
    EXPECT_TRUE(pathExists(gameFile("Gone (USA).iso.other")));

    // Deleting a running download cancels it and forgets it.
    offer(gameID, static_cast<int64_t>(content.size()));
    files.serve("/signed/1", stallingAt(MiB));
    ASSERT_EQ(call(apiDownload, gameID).status, 200);
    // The transfer must be under way, so that the delete has to stop a writer and not just take an
    // entry from the queue.
    ASSERT_TRUE(files.waitStalled());
    EXPECT_EQ(call(apiDelete, gameID).body, "{\"removed\":true}\n");
    // The record is dropped entirely, where a plain cancel would leave it in the state "canceled".
    EXPECT_FALSE(status().contains(gameID));
    EXPECT_FALSE(pathExists(gameFile(gameID + ".part")));
    // The worker is free again.
    const std::string next = "Next (USA).iso";
    offer(next, static_cast<int64_t>(content.size()));
    files.serve("/signed/2", served());
    ASSERT_EQ(call(apiDownload, next).status, 200);
    ASSERT_TRUE(waitState(next, "done"));
    // Checked after the next download is done, when the worker has surely finished with the
    // deleted one and could have put its file back.
    EXPECT_FALSE(pathExists(gameFile(gameID)));
}

// The launcher program, against the fakes, in a config folder that outlives
// one run.
class DownloadLauncher : public ::testing::Test {
  protected:
    const std::string gameID = "Resumed (USA).iso";
    const std::string content = gameBytes(3 * MiB);

    DownloadLauncher() {
        // The account server always names /signed, so a test decides what the launcher receives by
        // what it serves there.
        account.answer("POST", "/v1/download", 200,
                       {{"url", files.url("/signed")}, {"size", content.size()}, {"key", gameID}});
        files.answer("GET", "/games", 200, {{{"id", gameID}, {"name", "Resumed (USA)"}, {"size", content.size()}}});
    }
    // The launchers are local to the tests and gone by now, so none of them is still writing into
    // the folder.
    ~DownloadLauncher() override { std::filesystem::remove_all(config); }

    // The catalogue's address is a parameter so that a test can start a launcher whose catalogue
    // does not answer while the account and file servers do.
    std::map<std::string, std::string> env(const std::string &bench) const {
        return {{"KD_PORT", std::to_string(port)},
                {"KD_ACCOUNTS", account.baseURL()},
                {"KD_BENCH", bench},
                {"KD_GAMES_DIR", games}};
    }
    // Waits until the launcher lists the game, then asks for its download.
    void download(LauncherProcess &launcher) {
        ASSERT_TRUE(launcher.waitServing(port));
        ASSERT_TRUE(eventually([&] {
            return testnet::bodyOf(testnet::get(port, "/api/library")).find(gameID) != std::string::npos;
        }));
        // The id contains blanks and brackets, which have to be encoded to pass through the
        // request line.
        std::string answer = testnet::post(port, "/api/download?id=" + percentEncode(gameID));
        ASSERT_EQ(testnet::statusOf(answer), 200) << answer;
    }
    std::string game(const std::string &suffix = "") const { return games + "/" + gameID + suffix; }

    FakeAccountServer account;
    FakeFileServer files;
    // Declared before games, whose initial value is built from it.
    std::string config = makeTempFolder();
    std::string games = config + "/games";
    int port = testnet::freePort();
};

// SIGKILL cannot be caught, so the launcher has no chance to tidy up and what lies on disk is what
// each write left there. The final name must not exist yet, because a later run would take the
// file for a finished game.
TEST_F(DownloadLauncher, AKilledLauncherLeavesOnlyThePartialFileAndResumesFromIt) {
    ServedFile stalling{.bytes = content};
    stalling.stallAt = MiB;
    files.serve("/signed", stalling);
    {
        LauncherProcess first(env(files.baseURL()));
        download(first);
        ASSERT_TRUE(files.waitStalled());
        // Waits for exactly 1 MiB on disk; the Range header checked at the end depends on that
        // number.
        ASSERT_TRUE(eventually([&] { return std::filesystem::file_size(game(".part")) == MiB; }));
        first.signal(SIGKILL);
        // The second launcher uses the same port and folder, so the first has to be gone before it
        // starts.
        ASSERT_TRUE(first.waitExit());
    }
    EXPECT_FALSE(pathExists(game()));

    // Takes the place of the stalling answer, so the rest can arrive this time.
    files.serve("/signed", {.bytes = content});
    LauncherProcess second(env(files.baseURL()));
    download(second);
    // The image appears under its final name only when it is complete, so its existence is enough
    // to wait for before the contents are compared.
    ASSERT_TRUE(eventually([&] { return pathExists(game()); }));
    EXPECT_TRUE(holds(game(), content));
    EXPECT_FALSE(pathExists(game(".part")));
    EXPECT_EQ(files.requestsTo("GET", "/signed").back().header("Range"), "bytes=" + std::to_string(MiB) + "-");
}

TEST_F(DownloadLauncher, AGameKnownOnlyFromTheCachedCatalogueDownloads) {
    std::filesystem::create_directories(games);
    // The list as an earlier run would have stored it. It is the only place the game can be known
    // from, since the catalogue server is out of reach; the address for the download comes from
    // the account server.
    std::ofstream(config + "/library.json")
        << nlohmann::json::array({{{"id", gameID}, {"name", "Resumed (USA)"}, {"size", content.size()}}}).dump();
    files.serve("/signed", {.bytes = content});
    // Nothing answers there, so every request reads the cached list afresh.
    LauncherProcess launcher(env("http://127.0.0.1:" + std::to_string(testnet::freePort())));
    download(launcher);
    ASSERT_TRUE(eventually([&] { return pathExists(game()); }));
    EXPECT_TRUE(holds(game(), content));
}
