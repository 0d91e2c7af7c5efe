/*
 * Checks the helpers that read and write files, above all that a failed write leaves the old
 * contents whole. A test typically prepares a scratch folder, provokes a failure with permission
 * bits, special files or a full disk, and then compares the contents, the lines on standard error
 * and the number of entries left. A write normally goes through a temporary file beside its
 * target; a locked folder forces it in place. Some failures are remembered between calls: a folder
 * that could not be made gives its reason to later writes below it, and a file that could not be
 * read is not overwritten later. Failed saves go to standard error, or to the error log when there
 * is one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "foundation/KVS3_Error.h"
#include "foundation/KVS3_Helpers.h"
#include "support/FileAccess.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

TEST(RawStr16, ExactBytesRoundTripAndCutStreams)
{
    // The stream holds a two-byte length, low byte first, and then the characters without a
    // terminator. For 300 characters the length bytes are 44 and 1, since 1 * 256 + 44 = 300.
    const struct {
        std::string text;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"", {0, 0}},
        {"abc", {3, 0, 'a', 'b', 'c'}},
        {std::string(300, 'z'), {}},
    };
    for (const auto& c : cases) {
        TMemoryStream s;
        WriteRawStr16(c.text, s);
        std::vector<uint8_t> bytes(s.Memory(), s.Memory() + s.Size());
        // An empty list means that the row does not spell out its bytes; the size and the length
        // prefix are still checked below.
        if (!c.bytes.empty()) {
            EXPECT_EQ(bytes, c.bytes);
        }
        EXPECT_EQ(bytes.size(), 2 + c.text.size());
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), static_cast<int>(c.text.size()));
        s.SetPosition(0);
        // Starts with other contents, so the empty string has to be assigned and cannot pass by
        // being left alone.
        std::string back = "old";
        ReadRawStr16(s, back);
        EXPECT_EQ(back, c.text);

        // Every cut inside the string fails and leaves the result alone.
        for (size_t cut = 0; cut < bytes.size(); ++cut) {
            // For "abc" the cuts run from 0 to 4: the first two break the length itself, the
            // others break the characters.
            TMemoryStream part;
            part.Write(bytes.data(), cut);
            part.SetPosition(0);
            std::string kept = "kept";
            EXPECT_THROW(ReadRawStr16(part, kept), EReadError);
            EXPECT_EQ(kept, "kept");
        }
    }
}

TEST(WriteFileOrWarn, WritesOrReplacesTheFileByteForByte)
{
    testsupport::ScratchDir dir;
    const std::string file = (dir / "cache.bin").string();
    const std::vector<uint8_t> first = {1, 2, 3, 0, 255};
    ASSERT_TRUE(WriteFileOrWarn(file, first.data(), first.size()));
    EXPECT_EQ(testsupport::ReadBytes(file), first);

    // This form takes a callback that fills a stream instead of a finished buffer. The four new
    // bytes replace the five old ones completely.
    ASSERT_TRUE(WriteFileOrWarn(file, [](TStream& s) { WriteRawStr16("xy", s); }));
    EXPECT_EQ(testsupport::ReadBytes(file), (std::vector<uint8_t>{2, 0, 'x', 'y'}));
    // A null pointer is accepted together with size zero and leaves an empty file, not a missing
    // one.
    ASSERT_TRUE(WriteFileOrWarn(file, nullptr, 0));
    EXPECT_TRUE(testsupport::ReadBytes(file).empty());
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
}

TEST(WriteFileOrWarn, UnwritablePlacesGiveOneLineOnStderrAndAreLeftAlone)
{
    testsupport::ScratchDir dir;
    testsupport::WriteText(dir / "plain", "a file, not a folder");
    fs::create_directories(dir / "folder");
    testsupport::WriteText(dir / "folder" / "inside", "keep me");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    fs::create_symlink("loop", dir / "loop");
    const std::string targets[] = {
        (dir / "plain" / "x.dat").string(),  // the parent is a file
        (dir / "missing" / "x.dat").string(),
        (dir / "folder").string(),  // a folder stands where the file should go
        (dir / "fifo").string(),    // opening it for writing would wait for a reader
        (dir / "loop").string(),    // a link to itself
    };
    for (const auto& target : targets) {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(WriteFileOrWarn(target, "abc", 3)) << target;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(target), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n');
        // The same failure through the other function: WriteFileOrWarn turns it into one line and
        // false, while WriteDataFile lets the exception out to its caller.
        EXPECT_THROW(WriteDataFile(target, "abc", 3), EFCreateError) << target;
    }
    EXPECT_EQ(testsupport::ReadText(dir / "plain"), "a file, not a folder");
    EXPECT_EQ(testsupport::ReadText(dir / "folder" / "inside"), "keep me");
    EXPECT_EQ(fs::status(dir / "fifo").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_symlink(dir / "loop"));
    // The four entries are plain, folder, fifo and loop, so neither a temporary file nor the
    // missing folder was created on the way.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 4);
}

// Leaves out the file type, so the result compares directly with a chmod value; links are followed
// to their target.
mode_t Mode(const fs::path& file)
{
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

TEST(WriteDataFile, LinksAreWrittenThroughAndTheFileKeepsItsPermissions)
{
    testsupport::ScratchDir dir;
    fs::create_directories(dir / "real");
    testsupport::WriteText(dir / "real" / "settings.dat", "old settings");
    ::chmod((dir / "real" / "settings.dat").c_str(), 0640);
    // A chain: an absolute link to a link relative to its own folder.
    fs::create_symlink("settings.dat", dir / "real" / "current.dat");
    fs::create_symlink(dir / "real" / "current.dat", dir / "mainsettings.dat");

    WriteDataFile((dir / "mainsettings.dat").string(), "new", 3);
    // Renaming a new file onto the link's own path would replace the link and leave the real
    // settings old, so the chain must be followed to its end before anything is written.
    EXPECT_TRUE(fs::is_symlink(dir / "mainsettings.dat"));
    EXPECT_TRUE(fs::is_symlink(dir / "real" / "current.dat"));
    EXPECT_EQ(testsupport::ReadText(dir / "real" / "settings.dat"), "new");
    EXPECT_EQ(Mode(dir / "real" / "settings.dat"), 0640u);
    // These are settings.dat and current.dat; a temporary file left beside the real file would be
    // a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), {}), 2);

    // A plain file keeps an unusual mode too; a new one gets the usual one.
    testsupport::WriteText(dir / "private.dat", "x");
    ::chmod((dir / "private.dat").c_str(), 0600);
    WriteDataFile((dir / "private.dat").string(), "yz", 2);
    EXPECT_EQ(Mode(dir / "private.dat"), 0600u);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
    // of 022 the new file gets 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    WriteDataFile((dir / "fresh.dat").string(), "", 0);
    EXPECT_EQ(Mode(dir / "fresh.dat"), 0666u & ~mask);
}

TEST(WriteDataFile, AReadOnlyFolderStillTakesItsWritableFileInPlace)
{
    testsupport::ScratchDir dir;
    fs::create_directories(dir / "locked");
    testsupport::WriteText(dir / "locked" / "writable.dat", "0123456789");
    testsupport::WriteText(dir / "locked" / "readonly.dat", "keep");
    ::chmod((dir / "locked" / "readonly.dat").c_str(), 0444);
    ::chmod((dir / "locked").c_str(), 0555);
    {
        // Permission bits do not hold back root, so this object makes them bind for as long as it
        // lives. Where that cannot be done the refusals below would not happen, and the test is
        // skipped.
        testsupport::PermissionBitsBind bound;
        if (!bound.Ok()) {
            ::chmod((dir / "locked").c_str(), 0755);
            // The skip returns from the test at once, which is why the folder is unlocked just
            // before it and not left to the line after the block.
            GTEST_SKIP() << "permission bits cannot be made to bind";
        }
        // Shorter than before: the rest is cut off; then longer again.
        WriteDataFile((dir / "locked" / "writable.dat").string(), "abc", 3);
        EXPECT_EQ(testsupport::ReadText(dir / "locked" / "writable.dat"), "abc");
        WriteDataFile((dir / "locked" / "writable.dat").string(), "abcdefghijklmnop", 16);
        EXPECT_EQ(testsupport::ReadText(dir / "locked" / "writable.dat"), "abcdefghijklmnop");

        // Neither way is open here: the locked folder takes no temporary file, and the target
        // cannot be opened for writing or, in the next line, does not exist and cannot be created.
        EXPECT_THROW(WriteDataFile((dir / "locked" / "readonly.dat").string(), "x", 1), EFCreateError);
        EXPECT_THROW(WriteDataFile((dir / "locked" / "new.dat").string(), "x", 1), EFCreateError);
    }
    ::chmod((dir / "locked").c_str(), 0755);
    EXPECT_EQ(testsupport::ReadText(dir / "locked" / "readonly.dat"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "locked"), {}), 2);
}

// Folders made for a file that was then never written go again, the innermost first,
// and only while they are empty; the folders that stood before stay.
TEST(MakeFolders, MadeFoldersGoAgainWhileEmpty)
{
    testsupport::ScratchDir dir;
    fs::create_directories(dir / "stood");
    std::vector<std::string> made;
    // An empty result means success. The list receives only the folders this call created, from
    // the outside in, so "stood" is not in it.
    EXPECT_EQ(MakeFolders((dir / "stood" / "a" / "b" / "c").string() + "/", &made), "");
    EXPECT_EQ(made, (std::vector<std::string>{(dir / "stood" / "a").string(), (dir / "stood" / "a" / "b").string(),
                                              (dir / "stood" / "a" / "b" / "c").string()}));
    EXPECT_TRUE(fs::is_directory(dir / "stood" / "a" / "b" / "c"));
    testsupport::WriteText(dir / "stood" / "a" / "kept", "x");
    // Works from the end of the list: c and b are empty and go, while a holds a file and stays.
    RemoveFoldersMade(made);
    EXPECT_FALSE(fs::exists(dir / "stood" / "a" / "b"));
    EXPECT_EQ(testsupport::ReadText(dir / "stood" / "a" / "kept"), "x");
    fs::remove(dir / "stood" / "a" / "kept");
    made.clear();
    EXPECT_EQ(MakeFolders((dir / "stood" / "a" / "b").string(), &made), "");
    EXPECT_EQ(made, (std::vector<std::string>{(dir / "stood" / "a" / "b").string()})) << "a stood already";
    RemoveFoldersMade(made);
    EXPECT_TRUE(fs::is_directory(dir / "stood" / "a"));
    EXPECT_FALSE(fs::exists(dir / "stood" / "a" / "b"));
}

// A folder that could not be made is named with its reason, and a later write below it
// fails for that reason, not for the missing folder; a write into another missing folder
// keeps the system's own.
TEST(MakeFolders, AWriteBelowAFolderThatCouldNotBeMadeGivesItsReason)
{
    testsupport::ScratchDir dir;
    fs::create_directories(dir / "locked");
    ::chmod((dir / "locked").c_str(), 0555);
    const std::string data = (dir / "locked" / "data").string();
    std::string problem, unchanged, changed, elsewhere;
    {
        testsupport::PermissionBitsBind bound;
        if (!bound.Ok()) {
            ::chmod((dir / "locked").c_str(), 0755);
            GTEST_SKIP() << "permission bits cannot be made to bind";
        }
        // The folder that fails is "data", before "cache" is even reached, and that is the one the
        // reason names. This call has to come before the writes, because they take their reason
        // from it.
        problem = MakeFolders(data + "/cache/");
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(WriteFileOrWarn(data + "/cache/atlas", "x", 1));
        unchanged = ::testing::internal::GetCapturedStderr();
        try {
            WriteDataFile(data + "/ss.dat", "x", 1);
        } catch (const EFCreateError& e) {
            changed = e.what();
        }
        try {
            WriteDataFile((dir / "missing" / "ss.dat").string(), "x", 1);
        } catch (const EFCreateError& e) {
            elsewhere = e.what();
        }
    }
    ::chmod((dir / "locked").c_str(), 0755);
    // The first letter is left out because the text appears both within a line, with a small c,
    // and as a sentence of its own, with a capital.
    const std::string reason = "ould not make the folder \"" + data + "/\": Permission denied";
    EXPECT_EQ(problem, "c" + reason);
    EXPECT_EQ(unchanged, "sskvs3: could not write \"" + data + "/cache/atlas\" (c" + reason + "); skipped\n");
    EXPECT_EQ(changed, "Cannot create file \"" + data + "/ss.dat\". C" + reason);
    EXPECT_EQ(elsewhere, "Cannot create file \"" + (dir / "missing" / "ss.dat").string() +
                             "\". No such file or directory");
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
}

// The id of a process that has ended.
pid_t EndedProcess()
{
    const pid_t pid = ::fork();
    // Leaves without running exit handlers, which belong to the test program and must not run a
    // second time in the child.
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    // The child has been waited for by now. Before that it would still hold its id as a zombie and
    // could pass for a running process.
    return pid;
}

TEST(WriteDataFile, RemovesTheTemporaryFilesOfKilledWritesOfThatFileOnly)
{
    testsupport::ScratchDir dir;
    const std::string ended = std::to_string(EndedProcess());
    // The parent of this test is a process other than this one that is known to be running, which
    // makes its id a fitting example of a writer still at work.
    const std::string running = std::to_string(::getppid());
    // A temporary file is named after its target, the id of the writing process and ".tmp". It may
    // be removed only if all of these fit and the process is gone; each name in the next list
    // breaks one of the conditions.
    const std::vector<std::string> leftovers = {"blocks.dat." + ended + ".tmp"};
    const std::vector<std::string> kept = {
        "blocks.dat." + running + ".tmp",  // another copy may be writing it right now
        "models.dat." + ended + ".tmp",    // another file's
        "blocks.dat.old.tmp",
        "blocks.dat." + ended,
    };
    for (const auto& name : leftovers) testsupport::WriteText(dir / name, "half a file");
    for (const auto& name : kept) testsupport::WriteText(dir / name, "not ours");

    WriteDataFile((dir / "blocks.dat").string(), "whole", 5);
    EXPECT_EQ(testsupport::ReadText(dir / "blocks.dat"), "whole");
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_EQ(testsupport::ReadText(dir / name), "not ours") << name;
}

TEST(WriteDataFile, AFullDiskLeavesTheOldFileAndNoTemporary)
{
    testsupport::ScratchDir dir;
    const fs::path file = dir / "ss.dat";
    testsupport::WriteText(file, "the old settings");
    const std::string big(4096, 'n');
    bool written = true;
    std::string err;
    {
        // Only 100 of the 4,096 bytes fit, so the write breaks off part way. That has to happen in
        // the temporary file, which is then removed, and not in the old one.
        testsupport::DiskFullAfter full(100);
        ::testing::internal::CaptureStderr();
        written = WriteFileOrWarn(file.string(), big.data(), big.size());
        err = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_FALSE(written);
    EXPECT_NE(err.find(file.string()), std::string::npos) << err;
    EXPECT_EQ(testsupport::ReadText(file), "the old settings");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), {}), 1);
}

// A file written in place (its folder takes no temporary file) whose new contents do
// not fit: the old file stays whole, not its first bytes overwritten and the rest cut.
struct InPlaceCase {
    const char* Name;
    size_t OldSize;
    size_t NewSize;
    // True where NewSize is within the limit of 6,000 bytes that the test sets; OldSize has no say
    // in it.
    bool Fits;
};
// Lets GoogleTest print the name of a failing case instead of its bytes.
void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.Name; }

class InPlaceWrite : public ::testing::TestWithParam<InPlaceCase> {};

std::string Contents(char c, size_t size)
{
    std::string s(size, c);
    for (size_t i = 0; i < size; i += 100)
        s[i] = '|';  // so a shifted or cut copy never looks whole
    return s;
}

// The limit on file size is the full disk: 6,000 bytes per file.
TEST_P(InPlaceWrite, OnAFullDiskLeavesTheOldFileWhole)
{
    const InPlaceCase& c = GetParam();
    testsupport::ScratchDir dir;
    fs::create_directories(dir / "locked");
    const fs::path file = dir / "locked" / "models.dat";
    const std::string old = Contents('o', c.OldSize), fresh = Contents('n', c.NewSize);
    // Written before the limit applies, so the old file may be larger than the limit, as in the
    // cases with 7,000 and 9,000 bytes.
    testsupport::WriteText(file, old);
    ::chmod((dir / "locked").c_str(), 0555);
    bool threw = false;
    {
        testsupport::PermissionBitsBind bound;
        if (!bound.Ok()) {
            ::chmod((dir / "locked").c_str(), 0755);
            GTEST_SKIP() << "permission bits cannot be made to bind";
        }
        testsupport::DiskFullAfter full(6000);
        try {
            WriteDataFile(file.string(), fresh.data(), fresh.size());
        } catch (const EFCreateError& e) {
            threw = true;
            // The text is the system's message for passing the limit on file size, so a write
            // refused for another reason, such as permissions, does not count.
            EXPECT_NE(std::string(e.what()).find("File too large"), std::string::npos) << e.what();
        }
    }
    ::chmod((dir / "locked").c_str(), 0755);
    EXPECT_EQ(threw, !c.Fits);
    // Comparing all the contents also catches a file that kept its length but had its first part
    // overwritten.
    EXPECT_EQ(testsupport::ReadText(file), c.Fits ? fresh : old);
}

// A write that does not grow the file can still fail: going from 9,000 to 7,000 bytes passes the
// limit of 6,000. Comparing the new size with the old one is therefore not enough to know that it
// fits.
INSTANTIATE_TEST_SUITE_P(
    Sizes, InPlaceWrite,
    ::testing::Values(InPlaceCase{"GrowingPastTheDisk", 4096, 8192, false},
                      InPlaceCase{"AsLongButTheDiskHoldsLess", 7000, 7000, false},
                      InPlaceCase{"ShrinkingButTheDiskHoldsLess", 9000, 7000, false},
                      InPlaceCase{"GrowingWithinTheDisk", 4096, 5999, true},
                      InPlaceCase{"Shrinking", 5000, 100, true}),
    [](const ::testing::TestParamInfo<InPlaceCase>& param) { return std::string(param.param.Name); });

// The same on a real disk that is full: the room for the new size is asked of the disk
// before a byte of the old contents is overwritten.
TEST(WriteDataFile, InPlaceOnARealFullDiskLeavesTheOldFileWhole)
{
    testsupport::ScratchDir dir;
    const std::string folder = (dir / "disk").string();
    fs::create_directories(folder);
    const std::string file = folder + "/models.dat";
    // The new contents have 12,298 bytes against 4,096 old ones, so the write needs room that the
    // full disk cannot give.
    const std::string old = Contents('o', 4096), fresh = Contents('n', 3 * 4096 + 10);
    // The callback reports by number, and the message of the last check says what each one means.
    // A result of -1 says that no small disk could be mounted.
    const int result = testsupport::OnSmallDisk(folder, 256 * 1024, [&]() {
        testsupport::WriteText(file, old);
        // Comes after the old file, which needs its share of the disk, and before the folder is
        // locked, since filling the disk adds a file to it.
        testsupport::FillDisk(folder);
        ::chmod(folder.c_str(), 0555);
        testsupport::PermissionBitsBind bound;
        if (!bound.Ok())
            return 255;
        try {
            WriteDataFile(file, fresh.data(), fresh.size());
            return 1;  // it cannot fit
        } catch (const EFCreateError& e) {
            // Checks the reason as well: a refusal because of permissions would leave the old file
            // whole too, but would show nothing about the full disk.
            if (std::string(e.what()).find("No space left") == std::string::npos)
                return 2;
        }
        if (testsupport::ReadText(file) != old)
            return 3;
        // With room again the same write goes through in place.
        ::chmod(folder.c_str(), 0755);
        ::unlink((folder + "/filler").c_str());
        ::chmod(folder.c_str(), 0555);
        // Deleting the filler needed a writable folder. It is locked again before this write, so
        // the write still has to go in place.
        WriteDataFile(file, fresh.data(), fresh.size());
        if (testsupport::ReadText(file) != fresh)
            return 4;
        // The one entry is the data file itself; the filler is gone and no temporary file was
        // left.
        return std::distance(fs::directory_iterator(folder), {}) == 1 ? 0 : 5;
    });
    if (result == -1)
        GTEST_SKIP() << "no small disk can be mounted here";
    EXPECT_EQ(result, 0) << "1 written, 2 another reason, 3 old file changed, 4 not written with room, 5 left files";
}

// The saves of the user's data: one that fails is one line on standard error, and the
// next save still runs.
TEST(SaveOrReport, AFailedSaveIsOneLineAndTheNextStillRuns)
{
    testsupport::ScratchDir dir;
    // The folder "missing" is never created, so a write to this path is sure to fail.
    const std::string blocked = (dir / "missing" / "ss.dat").string();
    std::vector<std::string> ran;
    ::testing::internal::CaptureStderr();
    // The exception of the failed write is caught inside SaveOrReport and comes back as false, so
    // the second save is reached without a handler here.
    const bool first = SaveOrReport("Here", [&] {
        ran.push_back("ss.dat");
        WriteDataFile(blocked, "abc", 3);
    });
    const bool second = SaveOrReport("There", [&] {
        ran.push_back("blocks.dat");
        WriteDataFile((dir / "blocks.dat").string(), "xyz", 3);
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    // Each callback notes its name before it writes, so this shows that both were started,
    // whatever their result.
    EXPECT_EQ(ran, (std::vector<std::string>{"ss.dat", "blocks.dat"}));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(blocked), std::string::npos) << err;
    EXPECT_EQ(testsupport::ReadText(dir / "blocks.dat"), "xyz");
    // Any other failure is not a save's: it passes through.
    EXPECT_THROW(SaveOrReport("Else", [] { throw std::runtime_error("not a file"); }), std::runtime_error);
}

// With an error log the failed save is an entry that waits: the report is written when
// the log goes at the end of the run (which ends the process), after the other saves.
TEST(SaveOrReportDeathTest, TheReportIsWrittenWhenTheLogGoes)
{
    testsupport::ScratchDir home;
    const char* oldHome = std::getenv("HOME");
    // Kept as a string of its own, since changing HOME may invalidate what getenv returned.
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.Str().c_str(), 1);
    const std::string blocked = (home / "missing" / "ss.dat").string();
    const std::string written = (home / "blocks.dat").string();
    const auto run = [&] {
        // Runs only in the child that EXPECT_EXIT starts, so the other tests still find no error
        // log.
        ErrorLog = std::make_unique<TKVS3_ErrorLog>();
        SaveOrReport("TKVS3_Renderer.SaveSettings", [&] { WriteDataFile(blocked, "abc", 3); });
        SaveOrReport("TFrmConfig.FormCloseQuery", [&] { WriteDataFile(written, "xyz", 3); });
        // Marks the moment when both saves have returned. The pattern below wants this line ahead
        // of the error message, so a report written at the first failure would not match.
        std::fprintf(stderr, "saves done\n");
        ErrorLog.reset();
        std::_Exit(0);  // not reached: the report ends the process
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "saves done\n.*An Error Occured");
    setenv("HOME", savedHome.c_str(), 1);

    EXPECT_EQ(testsupport::ReadText(written), "xyz");
    const fs::path logs = home.Path() / "sskvs3" / "logs";
    ASSERT_TRUE(fs::is_directory(logs));
    // One run leaves one report, and only the failed save may appear in it; the checks below look
    // for its entry and for the absence of the other.
    ASSERT_EQ(std::distance(fs::directory_iterator(logs), {}), 1);
    const std::string report = testsupport::ReadText(fs::directory_iterator(logs)->path());
    const std::string entry = "Error: TKVS3_Renderer.SaveSettings\r\nException: Cannot create file \"" + blocked;
    EXPECT_NE(report.find(entry), std::string::npos) << report;
    EXPECT_EQ(report.find("FormCloseQuery"), std::string::npos) << report;
}

// --- Reading --------------------------------------------------------------------------

// A file that could not be read is not replaced by what the run wrote instead of it (the
// dialog saves every data file when it closes, also after starting with the defaults).
TEST(LoadFileOrWarn, AFileThatCouldNotBeReadIsLeftAsItWas)
{
    testsupport::ScratchDir dir;
    const fs::path file = dir / "models.dat";
    testsupport::WriteText(file, "the user's models");
    ::chmod(file.c_str(), 0);
    {
        testsupport::PermissionBitsBind bound;
        if (!bound.Ok()) GTEST_SKIP() << "permission bits cannot be made to bind";
        ::testing::internal::CaptureStderr();
        // This failed load is remembered for the file, and that is what makes the writes below
        // hold back. Without it they could replace a file whose contents nobody had seen.
        EXPECT_EQ(LoadFileOrWarn(file.string(), [](const std::string& name) {
                      TFileStream stream(name, fmOpenRead);
                  }),
                  TFileLoad::Unreadable);
        ::testing::internal::GetCapturedStderr();
    }
    const std::string defaults = "the default model";
    ::testing::internal::CaptureStderr();
    // Unlike a file that cannot be created, this throws nothing: it prints one line and leaves the
    // file alone.
    WriteDataFile(file.string(), defaults.data(), defaults.size());
    // The same file under another spelling, with "/./" in its path, must be recognised too. A
    // comparison of the bare names would let this write through.
    EXPECT_FALSE(WriteFileOrWarn((dir / "." / "models.dat").string(), defaults.data(), defaults.size()));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(testsupport::ReadText(file), "the user's models");

    // Another file is written as always.
    WriteDataFile((dir / "blocks.dat").string(), defaults.data(), defaults.size());
    EXPECT_EQ(testsupport::ReadText(dir / "blocks.dat"), defaults);
}

struct LoadCase {
    const char* Name;
    // Missing and Unreadable are kept apart because only the second is worth a warning; a file
    // that does not exist is a normal start.
    TFileLoad Expected;
    bool Line;  // one line on standard error
};
// Shows the name of the case in GoogleTest's output.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.Name; }

class LoadFileOrWarnTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadFileOrWarnTest, OnlyARegularReadableFileIsLoaded)
{
    const LoadCase& c = GetParam();
    testsupport::ScratchDir dir;
    const fs::path file = dir / "models.dat";
    const std::string kind = c.Name;
    // The "missing" row matches none of these branches, so nothing is created for it.
    if (kind == "regular file" || kind == "no read permission") {
        testsupport::WriteText(file, "data");
    } else if (kind == "link to a file") {
        testsupport::WriteText(dir / "real", "data");
        fs::create_symlink("real", file);
    } else if (kind == "folder") {
        fs::create_directories(file);
    } else if (kind == "FIFO") {
        // Nothing writes to this FIFO, so opening it in the usual way would hang the test; it has
        // to be refused by its type.
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    } else if (kind == "link loop") {
        fs::create_symlink("models.dat", file);
    } else if (kind == "dangling link") {
        fs::create_symlink("nowhere", file);
    }
    if (kind == "no read permission")
        ::chmod(file.c_str(), 0);

    testsupport::PermissionBitsBind bound;
    if (!bound.Ok()) GTEST_SKIP() << "permission bits cannot be made to bind";
    std::string read;
    ::testing::internal::CaptureStderr();
    // The text is filled in by the callback alone, so it stays empty unless the contents were
    // really read. The comparison below relies on that for the rows that must not load.
    const TFileLoad result = LoadFileOrWarn(file.string(), [&read](const std::string& name) {
        TFileStream stream(name, fmOpenRead);
        read.resize(static_cast<size_t>(stream.Size()));
        stream.ReadBuffer(read.data(), read.size());
    });
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.Expected);
    EXPECT_EQ(read, c.Expected == TFileLoad::Loaded ? "data" : "");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.Line ? 1 : 0) << err;
    if (c.Line) {
        EXPECT_NE(err.find(file.string()), std::string::npos) << err;
    }
}

// A link whose target does not exist counts as missing and gives no line. A link to itself can
// never be resolved, which is an error and not an absence, so it is unreadable and gives one.
// Folders and FIFOs exist but are not regular files.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LoadFileOrWarnTest,
    ::testing::Values(LoadCase{"missing", TFileLoad::Missing, false},
                      LoadCase{"dangling link", TFileLoad::Missing, false},
                      LoadCase{"regular file", TFileLoad::Loaded, false},
                      LoadCase{"link to a file", TFileLoad::Loaded, false},
                      LoadCase{"no read permission", TFileLoad::Unreadable, true},
                      LoadCase{"folder", TFileLoad::Unreadable, true},
                      LoadCase{"FIFO", TFileLoad::Unreadable, true},
                      LoadCase{"link loop", TFileLoad::Unreadable, true}),
    [](const ::testing::TestParamInfo<LoadCase>& param) {
        // Blanks are not allowed in a GoogleTest name, so "link loop" becomes "link_loop".
        std::string name = param.param.Name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

}  // namespace
