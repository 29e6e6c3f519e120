#include "base/files.h"
#include "base/invsqrt.h"
#include "base/log.h"
#include "base/state.h"
#include "../fresh_state.h"
#include "../own_folder.h"
#include "scene/scene.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Nothing here reads the value; the initialiser is there for its call, which registers the reset
// before the tests run.
inline const bool freshStateInstalled = resetBeforeEveryTest(resetCoreState);

TEST(InvSqrt, TableMatchesKnownRows)
{
    buildInvSqrtTable();
    // The rows sit at both ends and around the middle, where the values fall to 1 at row 63 and
    // jump to 255 at row 64. Swapped halves or an index off by one would show there.
    const struct { int index; int value; } rows[] = {
        {0, 106}, {1, 103}, {2, 100}, {3, 98},
        {60, 4}, {61, 3}, {62, 2}, {63, 1}, {64, 255}, {65, 252}, {66, 248}, {67, 244},
        {127, 107},
    };
    for (auto r : rows) EXPECT_EQ(invSqrtTable[r.index], r.value) << "row " << r.index;
}

TEST(InvSqrt, OneNewtonStepIsCloseToExact)
{
    buildInvSqrtTable();
    EXPECT_FLOAT_EQ(fastInvSqrt(1.0f), 0.99999428f);
    // 4 differs from 1 only in its exponent, by two, so the relative error is the same and the
    // result is exactly half the one above.
    EXPECT_FLOAT_EQ(fastInvSqrt(4.0f), 0.49999714f);
    // The product with the square root gives the relative error, so one tolerance serves from 1e-6
    // to 1e8.
    for (float x : {1e-6f, 0.3f, 2.0f, 17.5f, 12345.0f, 1e8f})
        EXPECT_NEAR(fastInvSqrt(x) * std::sqrt(x), 1.0f, 1e-4f) << x;
}

TEST(DebugLog, WritesVerbatimAndInts)
{
    openDebugLog();
    logText("100% %s done\n");
    logInt(-7);
    logInt(12);
    logText(nullptr);
    // The percent signs come out as given, so the text is not taken as a format; each integer is
    // followed by a space, and the null text adds nothing.
    EXPECT_EQ(debugLogText(), "100% %s done\n-7 12 ");
    openDebugLog();  // a new start recreates the file
    EXPECT_EQ(debugLogText(), "");
}

// A test program runs its cases one after another, each in a folder of its own: after the reset
// the log's next line goes to the folder the program is in then, not to an earlier one.
TEST(DebugLog, AfterTheResetTheNextLineOpensTheLogWhereTheProgramIsThen)
{
    const fs::path earlier = fs::current_path(), later = earlier / "later";
    logText("earlier\n");
    fs::create_directories(later);
    fs::current_path(later);
    // The reset has to come after the change of folder and before the next line: it lets go of the
    // log opened by the first line, so that the name is looked up afresh.
    resetCoreState();
    logText("later\n");
    fs::current_path(earlier);
    EXPECT_EQ(debugLogText(), "earlier\n");
    std::ifstream in(later / "debuglog.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "later\n");
}

// Whatever the folder holds under the log's name that is not a plain file of the log's own is left
// as it is: the file a link points to (or the place a dangling one names), a FIFO (which would
// hold the program up until a reader came), the other name of a hard-linked file. One line on
// stderr says so, and the program goes on logging nowhere.
TEST(DebugLog, NeverWritesThroughALinkOrIntoASpecialFile)
{
    closeDebugLog();
    const std::string victimText = "the victim's own contents\n";
    struct Case {
        const char* name;
        void (*plant)();
        const char* says;
    } cases[] = {
        {"symbolic link", [] { fs::create_symlink("victim.txt", "debuglog.txt"); }, "a symbolic link"},
        {"dangling link", [] { fs::create_symlink("nothing-here.txt", "debuglog.txt"); }, "a symbolic link"},
        {"FIFO", [] { ASSERT_EQ(mkfifo("debuglog.txt", 0644), 0); }, "not a plain file"},
        {"hard link", [] { fs::create_hard_link("victim.txt", "debuglog.txt"); }, "a file with other names"},
    };
    for (const Case& c : cases) {
        fs::remove("debuglog.txt");
        std::ofstream("victim.txt", std::ios::binary) << victimText;
        c.plant();
        testing::internal::CaptureStderr();
        openDebugLog();
        logText("a line for the log\n");
        logInt(5);
        closeDebugLog();
        logText("the lazy open is refused the same way\n");
        closeDebugLog();
        const std::string err = testing::internal::GetCapturedStderr();
        std::ifstream in("victim.txt", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), victimText)
            << c.name;
        EXPECT_FALSE(fs::exists("nothing-here.txt")) << c.name;
        EXPECT_NE(err.find(std::string("debuglog.txt: ") + c.says), std::string::npos) << c.name << ": " << err;
        const fs::file_status status = fs::symlink_status("debuglog.txt");
        EXPECT_TRUE(fs::is_symlink(status) || fs::is_fifo(status) || fs::hard_link_count("debuglog.txt") == 2)
            << c.name;
    }
    fs::remove("debuglog.txt");
}

// Kept in memory, the log makes no file, keeps what fits in its limit, and stays so through the
// reset (a shut-down's lines make no file either) until the file is opened again.
TEST(DebugLog, KeptInMemoryWritesNoFile)
{
    closeDebugLog();
    fs::remove("debuglog.txt");
    keepDebugLogInMemory(12);
    logText("first line\n");
    logInt(42);
    logText("past the limit\n");
    EXPECT_EQ(keptDebugLog(), "first line\n4");
    resetCoreState();
    EXPECT_EQ(keptDebugLog(), "");
    logText("after the reset\n");
    EXPECT_EQ(keptDebugLog(), "after the re");
    EXPECT_FALSE(fs::exists(fs::symlink_status("debuglog.txt")));
    openDebugLog();
    logText("to the file again\n");
    EXPECT_EQ(keptDebugLog(), "");
    EXPECT_EQ(debugLogText(), "to the file again\n");
}

TEST(Files, BackslashesAndCaseAreForgiven)
{
    fs::path dir = fs::temp_directory_path() / "kestrane_files_test";
    fs::remove_all(dir);
    fs::create_directories(dir / "Models" / "Hero");
    { std::ofstream(dir / "Models" / "Hero" / "Body.MD5mesh", std::ios::binary) << "one\r\ntwo\nthree"; }

    // Only the part below the temporary folder is misspelt, with backslashes and other capitals
    // than the folders and file on disk.
    std::string asWritten = (dir / "models").string() + "\\HERO\\body.md5mesh";
    FILE* f = openFile(asWritten.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char line[64];
    LineTally tally;
    ASSERT_TRUE(readTextLine(f, line, sizeof line, tally));
    // A CR LF pair arrives as a single newline, while the last line, which has no line end in the
    // file, arrives without one.
    EXPECT_STREQ(line, "one\n");
    ASSERT_TRUE(readTextLine(f, line, sizeof line, tally));
    EXPECT_STREQ(line, "two\n");
    ASSERT_TRUE(readTextLine(f, line, sizeof line, tally));
    EXPECT_STREQ(line, "three");
    EXPECT_FALSE(readTextLine(f, line, sizeof line, tally));
    fclose(f);

    EXPECT_EQ(openFile((dir / "missing.txt").string().c_str(), "rb"), nullptr);
    EXPECT_EQ(openFile(nullptr, "rb"), nullptr);
    fs::remove_all(dir);
}

// With folder listings on, every path resolves and opens as it does without them: as written, in
// another case, with backslashes, through "." and "..", a link, a link that dangles, a FIFO and a
// folder refused, a name missing in a folder that is there and in one that is not.
TEST(Files, FolderListingsAnswerAsTheFileSystemDoes)
{
    const fs::path dir = fs::current_path() / "listed";
    fs::create_directories(dir / "Models" / "Hero");
    fs::create_directories(dir / "Empty");
    { std::ofstream(dir / "Models" / "Hero" / "Body.MD5mesh") << "body"; }
    { std::ofstream(dir / "Models" / "Hero" / "body.tga") << "lower"; }
    fs::create_symlink(dir / "Models" / "Hero" / "Body.MD5mesh", dir / "link.md5mesh");
    fs::create_symlink(dir / "nowhere", dir / "Dangling.tga");
    { std::ofstream(dir / "dangling.TGA") << "beside the link"; }
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::string d = dir.string();
    const std::vector<std::string> paths = {
        d + "/Models/Hero/Body.MD5mesh", d + "/models/HERO/body.md5mesh", d + "\\Models\\hero\\BODY.md5mesh",
        d + "/Models/Hero/body.tga", d + "/Models/Hero/BODY.TGA", d + "/Models/./Hero/../Hero/Body.MD5mesh",
        d + "/link.md5mesh", d + "/LINK.md5mesh", d + "/Dangling.tga", d + "/dangling.tga", d + "/pipe",
        d + "/Models", d + "/Models/", d + "/Models/Hero/missing.tga", d + "/Empty/x.tga", d + "/Gone/x.tga",
        d + "/Models/Hero/Body.MD5mesh/inside", "listed/models/hero/body.tga", "listed/Nothing.tga", "",
    };
    struct Answer {
        std::string resolved;
        bool opened;
        int error;
        std::string firstByte;
    };
    auto ask = [&] {
        std::vector<Answer> answers;
        for (const std::string& path : paths) {
            errno = 0;
            FILE* f = openFile(path.c_str(), "rb");
            Answer a{resolvePath(path.c_str()), f != nullptr, f ? 0 : errno, ""};
            if (f) {
                a.firstByte = std::string(1, char(std::fgetc(f)));
                std::fclose(f);
            }
            answers.push_back(a);
        }
        return answers;
    };
    std::string plainLog, listedLog;
    captureLog(&plainLog);
    const std::vector<Answer> plain = ask();
    captureLog(nullptr);
    const long readsBefore = folderListingReads();
    beginFolderListings();
    captureLog(&listedLog);
    const std::vector<Answer> listed = ask();
    captureLog(nullptr);
    const long reads = folderListingReads() - readsBefore;
    const std::vector<Answer> again = ask();
    EXPECT_EQ(folderListingReads() - readsBefore, reads) << "each folder is read once while listings are on";
    endFolderListings();
    for (size_t i = 0; i < paths.size(); i++) {
        SCOPED_TRACE(paths[i]);
        EXPECT_EQ(listed[i].resolved, plain[i].resolved);
        EXPECT_EQ(listed[i].opened, plain[i].opened);
        EXPECT_EQ(listed[i].error, plain[i].error);
        EXPECT_EQ(listed[i].firstByte, plain[i].firstByte);
        EXPECT_EQ(again[i].resolved, plain[i].resolved);
    }
    EXPECT_TRUE(plain[1].opened && plain[3].opened && plain[6].opened && !plain[10].opened && !plain[11].opened);
    EXPECT_EQ(listedLog, plainLog) << "the same refusals are logged";
    EXPECT_NE(plainLog.find("pipe: not opened: a FIFO"), std::string::npos) << plainLog;
    EXPECT_GT(reads, 0);

    // Two hundred names missing in one folder: one read of it.
    beginFolderListings();
    const long start = folderListingReads();
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(openFile((d + "/Models/Hero/missing" + std::to_string(i) + ".tga").c_str(), "rb"), nullptr);
    EXPECT_EQ(folderListingReads() - start, 1);
    endFolderListings();
}

// Listings are read on first use and dropped when the last of nested begin/end pairs ends: a file
// made after its folder was read is found by the next run of lookups, not by this one.
TEST(Files, FolderListingsLastUntilTheOutermostEnd)
{
    const fs::path dir = fs::current_path() / "later";
    fs::create_directories(dir);
    const std::string late = (dir / "Late.png").string(), asked = (dir / "late.PNG").string();
    beginFolderListings();
    EXPECT_EQ(openFile(asked.c_str(), "rb"), nullptr);
    { std::ofstream(late) << "x"; }
    beginFolderListings();
    endFolderListings();
    EXPECT_EQ(openFile(asked.c_str(), "rb"), nullptr) << "the folder as it was read";
    endFolderListings();
    FILE* f = openFile(asked.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (f) std::fclose(f);
    beginFolderListings();
    EXPECT_EQ(resolvePath(asked.c_str()), late);
    endFolderListings();
}

// Lines through a buffer of 8 (7 characters a line): the rest of a longer line is skipped, never
// read as a line, whatever NUL bytes the line holds; a line of exactly 7 characters is whole. A file
// read whole gives the same lines and tally, in one run of lines or cut into runs of any size.
TEST(Files, LongLinesAreCutAndTheirRestSkipped)
{
    // The lengths given with some texts keep the NUL bytes, at which a plain literal would end. A
    // line counts as cut only if characters other than its line end are dropped: "abcdefg\r\n" is
    // whole, but "abcdefg\rh\n" loses the h. firstCut counts lines from 1, and 0 means no line was
    // cut.
    const struct { std::string text; std::vector<std::string> lines; long cut, firstCut; } cases[] = {
        {"abcdefg\nh\n", {"abcdefg", "h\n"}, 0, 0},
        {"abcdefg\r\nh", {"abcdefg", "h"}, 0, 0},
        {"abcdef\r\nh\n", {"abcdef\n", "h\n"}, 0, 0},
        {"abcdefghij\nk\nlmnopqrstuvwxyz0123456789\n", {"abcdefg", "k\n", "lmnopqr"}, 2, 1},
        {std::string("a\0b\nc\n", 6), {"a", "c\n"}, 0, 0},
        {std::string("\0", 1) + std::string(5000, 'x') + "f 1 2 3\nnext\n", {"", "next\n"}, 1, 1},
        {std::string("ab\0cdefghijk\nl", 15), {"ab", "l"}, 1, 1},
        {"abcdefg\r", {"abcdefg"}, 0, 0},
        {"abcdef\r\n\r\n", {"abcdef\n", "\n"}, 0, 0},
        {"abcdefg\rh\ni\n", {"abcdefg", "i\n"}, 1, 1},
        {"abcdefgh", {"abcdefg"}, 1, 1},
        {"abcdefg", {"abcdefg"}, 0, 0},
        {"", {}, 0, 0},
    };
    for (const auto& c : cases) {
        const std::string name = c.lines.empty() ? "(empty)" : c.lines.back();
        FILE* f = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
        char line[8];
        LineTally tally;
        std::vector<std::string> lines;
        // A memory stream of size 0 may be refused, so the empty text skips the stream and is
        // compared with the untouched tally.
        if (!c.text.empty()) {
            ASSERT_NE(f, nullptr);
            while (readTextLine(f, line, sizeof line, tally)) lines.push_back(line);
            fclose(f);
        }
        EXPECT_EQ(lines, c.lines) << name;
        EXPECT_EQ(tally.lines, long(c.lines.size()));
        EXPECT_EQ(tally.cutLines, c.cut) << name;
        EXPECT_EQ(tally.firstCutLine, c.firstCut) << name;

        // Sizes go from 1 byte to one more than the text, so from the finest cutting to a single
        // run.
        for (size_t runBytes = 1; runBytes <= c.text.size() + 1; runBytes++) {
            const std::vector<size_t> starts = lineRuns(c.text.data(), c.text.size(), runBytes);
            LineTally total;
            std::vector<std::string> inMemory;
            // Run r reaches from starts[r] to starts[r + 1], so there is one run fewer than
            // entries. Written as r + 1 < size, the test also holds for an empty list, where size
            // - 1 would wrap round.
            for (size_t r = 0; r + 1 < starts.size(); r++) {
                LineTally run;
                const char* at = c.text.data() + starts[r];
                while (nextTextLine(at, c.text.data() + starts[r + 1], line, sizeof line, run)) inMemory.push_back(line);
                addTally(total, run);
            }
            EXPECT_EQ(inMemory, c.lines) << name << ", runs of " << runBytes;
            EXPECT_EQ(total.lines, tally.lines) << name << ", runs of " << runBytes;
            EXPECT_EQ(total.cutLines, tally.cutLines) << name << ", runs of " << runBytes;
            EXPECT_EQ(total.firstCutLine, tally.firstCutLine) << name << ", runs of " << runBytes;
        }
    }
}
