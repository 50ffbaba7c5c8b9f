#include "platform/files.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <sys/xattr.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "tests/file_shapes.h"

namespace {

TEST(ReadWholeFile, ReadsFilesUpToTheLimitAndSaysWhyOthersFail) {
    TempFolder folder;
    WriteFile(folder / "empty.bin", "");
    WriteFile(folder / "four.bin", "ABCD");
    WriteFile(folder / "five.bin", std::string(4100, 'x') + "E");  // past one read buffer
    struct Case { std::string path; size_t limit; bool isRead; std::string contentsOrError; } cases[] = {
        {folder / "empty.bin", 0, true, ""},
        {folder / "four.bin", 4, true, "ABCD"},
        {folder / "four.bin", 3, false, folder / "four.bin" + " is larger than 3 bytes"},
        {folder / "five.bin", 4100, false, folder / "five.bin" + " is larger than 4100 bytes"},
        {folder / "missing.bin", 4, false, "cannot open " + folder / "missing.bin" + ": No such file or directory"},
        {folder.path, 4, false, folder.path + " is a folder"},
        {"/dev/null", 4, false, "/dev/null is not a regular file"},
        {folder / std::string("a\0b", 3), 4, false, folder / "a\\0b is not a usable file name (it holds a NUL byte)"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes{1, 2, 3};
        std::string error;
        EXPECT_EQ(ReadWholeFile(c.path, c.limit, bytes, error), c.isRead) << c.path << " " << c.limit;
        if (c.isRead) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.contentsOrError);
        } else {
            EXPECT_EQ(error, c.contentsOrError);
            EXPECT_TRUE(bytes.empty()) << c.path;
        }
    }
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(ReadWholeFile(folder / "five.bin", 4101, bytes, error));
    EXPECT_EQ(bytes.size(), 4101u);
    EXPECT_EQ(bytes.back(), 'E');
}

}  // namespace

namespace {

// The names in a folder, sorted, links not followed.
std::string Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) list += name + " ";
    return list;
}

TEST(WriteFileReplacing, ReplacesWholeFilesAndLeavesWhatItCannotReplace) {
    TempFolder folder;
    WriteFile(folder / "old.bin", "old contents");
    ::chmod((folder / "old.bin").c_str(), 0640);
    std::filesystem::create_directory(folder / "folder.bin");
    ::symlink("old.bin", (folder / "link.bin").c_str());
    ::symlink("gone.bin", (folder / "dangling.bin").c_str());
    struct Case { std::string path; bool isWritten; std::string error; } cases[] = {
        {folder / "new.bin", true, ""},
        {folder / "old.bin", true, ""},
        {folder / "link.bin", true, ""},  // writes the file it names and keeps the link
        {folder / "folder.bin", false, folder / "folder.bin is a folder"},
        // Neither replaced by a file nor followed to make the file it names.
        {folder / "dangling.bin", false, folder / "dangling.bin is a link to a missing file"},
        {"/dev/null", false, "/dev/null is not a regular file"},
        {folder / "absent/new.bin", false, "cannot write " + folder / "absent/new.bin: No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(WriteFileReplacing(c.path, "ABCD", 4, error), c.isWritten) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    EXPECT_EQ(ReadFile(folder / "new.bin"), "ABCD");
    EXPECT_EQ(ReadFile(folder / "old.bin"), "ABCD");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.bin"));
    struct stat info;
    ASSERT_EQ(::stat((folder / "old.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "folder.bin"));
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "dangling.bin"));
    EXPECT_EQ(KindOfFile(folder / "dangling.bin"), FileKind::Other);
    EXPECT_EQ(Names(folder.path), "dangling.bin folder.bin link.bin new.bin old.bin ");  // no temporary left

    // A full disk: the old contents stay whole and no temporary file is left.
    const std::string large(8192, 'x');
    EXPECT_TRUE(InChildProcess(4096, false, [&] {
        std::string error;
        return !WriteFileReplacing(folder / "old.bin", large.data(), large.size(), error) &&
               error.find("File too large") != std::string::npos;
    }));
    EXPECT_EQ(ReadFile(folder / "old.bin"), "ABCD");
    EXPECT_EQ(Names(folder.path), "dangling.bin folder.bin link.bin new.bin old.bin ");
}

// A pending file takes its name only when placed: a file that took the name meanwhile, in
// any letter case, stays unless replacing is allowed, and an unplaced one leaves nothing.
TEST(PendingFile, TakesItsNameOnlyWhenPlaced) {
    TempFolder folder;
    struct Case {
        const char* what;
        const char* appears;  // a file that takes the name while the pending file is written
        bool mayReplace;
        bool isPlaced;
        const char* names;    // the folder's files afterwards
    };
    const Case cases[] = {
        {"a free name", "", false, true, "game.bin "},
        {"a file took the name", "game.bin", false, false, "game.bin "},
        {"one in other letters", "GAME.BIN", false, false, "GAME.BIN "},
        {"replacing allowed", "game.bin", true, true, "game.bin "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder.path);
        std::filesystem::create_directories(folder.path);
        std::string error;
        std::unique_ptr<PendingFile> file = PendingFile::Begin(folder / "game.bin", 0755, error);
        ASSERT_TRUE(file) << error;
        ASSERT_TRUE(file->Write("new", 3, error));
        if (*c.appears) WriteFile(folder / c.appears, "another");
        EXPECT_EQ(file->Finish(c.mayReplace, error), c.isPlaced);
        EXPECT_EQ(error, c.isPlaced ? "" : folder / "game.bin is already there");
        file.reset();
        EXPECT_EQ(Names(folder.path), c.names);
        const std::string placed = folder / (*c.appears ? c.appears : "game.bin");
        EXPECT_EQ(ReadFile(placed), c.isPlaced ? "new" : "another");
        struct stat info;
        ASSERT_EQ(::stat(placed.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.isPlaced ? 0755u : 0644u);
    }
    // Never placed: nothing is left.
    std::filesystem::remove_all(folder.path);
    std::filesystem::create_directories(folder.path);
    std::string error;
    EXPECT_TRUE(PendingFile::Begin(folder / "game.bin", 0644, error));
    EXPECT_EQ(Names(folder.path), "");
}

// Only a regular file or nothing may be at an output's name; anything else is named with
// what it is (a named pipe without a reader would hold an opener).
TEST(OutputFileProblem, NamesWhatCannotBeMadeARegularFile) {
    TempFolder folder;
    WriteFile(folder / "old.bin", "0123456789");
    std::filesystem::create_directory(folder / "folder.bin");
    ::symlink("gone.bin", (folder / "dangling.bin").c_str());
    ::mkfifo((folder / "pipe").c_str(), 0600);
    struct Case { std::string path; std::string problem; } cases[] = {
        {folder / "new.bin", ""},
        {folder / "old.bin", ""},
        {folder / "folder.bin", folder / "folder.bin is a folder"},
        {folder / "pipe", folder / "pipe is not a regular file"},
        {"/dev/null", "/dev/null is not a regular file"},
        {folder / "dangling.bin", folder / "dangling.bin is a link to a missing file"},
        {folder / "missing/new.bin", ""},  // nothing there: the write itself tells
    };
    for (const Case& c : cases) EXPECT_EQ(OutputFileProblem(c.path), c.problem) << c.path;
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "pipe"));
}

TEST(UpdatableFile, OpensOnlyRegularFilesItMayReadAndWrite) {
    TempFolder folder;
    WriteFile(folder / "save.bin", "0123456789");
    std::filesystem::create_directory(folder / "folder.bin");
    ::symlink("gone.bin", (folder / "dangling.bin").c_str());
    struct Case { std::string path; bool isOpened, isMissing; std::string error; } cases[] = {
        {folder / "save.bin", true, false, ""},
        {folder / "missing.bin", false, true, "cannot open " + folder / "missing.bin: No such file or directory"},
        {folder / "folder.bin", false, false, folder / "folder.bin is a folder"},
        {folder / "dangling.bin", false, false, folder / "dangling.bin is a link to a missing file"},
        {"/dev/null", false, false, "/dev/null is not a regular file"},
    };
    for (const Case& c : cases) {
        bool isMissing = !c.isMissing;
        std::string error;
        EXPECT_EQ(UpdatableFile::Open(c.path, isMissing, error) != nullptr, c.isOpened) << c.path;
        EXPECT_EQ(isMissing, c.isMissing) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    bool isMissing;
    std::string error;
    std::unique_ptr<UpdatableFile> file = UpdatableFile::Open(folder / "save.bin", isMissing, error);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Size(), 10u);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(file->ReadStart(4, bytes, error));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123");
    ASSERT_TRUE(file->WriteAt(2, "ab", 2, error));
    ASSERT_TRUE(file->WriteAt(12, "z", 1, error));  // past the end: extends it
    EXPECT_EQ(ReadFile(folder / "save.bin"), std::string("01ab456789\0\0z", 13));
}

// Only a name with nothing at all at it is missing: a settings or save file made there loses
// nothing. Whatever else is there and is no regular file is unusable, with the reason.
TEST(ExamineFile, TellsAMissingFileFromOneThatCannotBeUsed) {
    TempFolder folder;
    for (const FileShape& shape : kFileShapes) {
        SCOPED_TRACE(shape.name);
        const std::string place = folder / "shaped.ini";
        const MadeShape made = shape.Make(place, folder / "kept.ini");
        const FileState state = ExamineFile(made.path);
        if (shape.family == FileShape::kUnusable) {
            EXPECT_EQ(state.use, FileUse::Unusable);
            EXPECT_NE(state.problem.find(made.path), std::string::npos) << state.problem;
            EXPECT_NE(KindOfFile(made.path), FileKind::Missing);
        } else {
            EXPECT_EQ(state.use, std::filesystem::is_regular_file(made.path) ? FileUse::Usable : FileUse::Missing);
            EXPECT_EQ(state.problem, "");
        }
        std::filesystem::remove_all(folder.path);
        std::filesystem::create_directories(folder.path);
    }

    WriteFile(folder / "file", "");
    ::symlink("loop", (folder / "loop").c_str());
    std::filesystem::create_directory(folder / "closed");
    WriteFile(folder / "closed/inside.ini", "");
    ::chmod((folder / "closed").c_str(), 0700);
    ::chmod(folder.path.c_str(), 0755);
    struct Case { std::string path; FileUse use; std::string problem; } cases[] = {
        {folder / "absent/user.ini", FileUse::Missing, ""},
        {folder / "loop", FileUse::Unusable, folder / "loop is a link that leads round in a loop"},
        {folder / "loop/user.ini", FileUse::Unusable, "cannot examine " + folder / "loop/user.ini: Too many levels of symbolic links"},
        {folder / "file/user.ini", FileUse::Unusable, "cannot examine " + folder / "file/user.ini: Not a directory"},
        {folder / std::string("a\0b", 3), FileUse::Unusable, folder / "a\\0b is not a usable file name (it holds a NUL byte)"},
    };
    for (const Case& c : cases) {
        const FileState state = ExamineFile(c.path);
        EXPECT_EQ(state.use, c.use) << c.path;
        EXPECT_EQ(state.problem, c.problem) << c.path;
    }
    // A folder that may not be searched hides whether anything is in it.
    EXPECT_TRUE(InChildProcess(RLIM_INFINITY, true, [&] {
        const FileState state = ExamineFile(folder / "closed/inside.ini");
        return state.use == FileUse::Unusable &&
               state.problem == "cannot examine " + folder / "closed/inside.ini: Permission denied";
    }));
}

// The writers of the file service refuse every shape they may not write over and leave it,
// and whatever else was in the folder, as it was, with no temporary left behind.
TEST(FileWriters, LeaveEveryShapeTheyMayNotWriteAsItWas) {
    const std::string large(64, 'x');
    // Each writer, true when it refused with a reason; one that writes the whole file before
    // it takes the name also leaves a user's file whole on a full disk.
    struct Writer { const char* name; bool isPlacedWhole; std::function<bool(const std::string&)> refuses; };
    const Writer writers[] = {
        {"WriteFileReplacing", true, [&](const std::string& path) {
             std::string error;
             return !WriteFileReplacing(path, large.data(), large.size(), error) && !error.empty();
         }},
        {"PendingFile", true, [&](const std::string& path) {
             std::string error;
             std::unique_ptr<PendingFile> file = PendingFile::Begin(path, PendingFile::kOrdinaryFile, error);
             return !(file && file->Write(large.data(), large.size(), error) && file->Finish(true, error)) &&
                    !error.empty();
         }},
        {"UpdatableFile", false, [&](const std::string& path) {
             bool isMissing;
             std::string error;
             return !UpdatableFile::Open(path, isMissing, error) && !error.empty();
         }},
    };
    for (const Writer& writer : writers) {
        for (const FileShape& shape : kFileShapes) {
            if (shape.family != FileShape::kUnusable && shape.family != FileShape::kReadOnly &&
                !(shape.family == FileShape::kFullDisk && writer.isPlacedWhole))
                continue;
            SCOPED_TRACE(std::string(writer.name) + " at " + shape.name);
            TempFolder folder;
            const MadeShape made = shape.Make(folder / "save.bin", folder / "kept.bin");
            const FolderSnapshot before = SnapshotOf(folder.path);
            EXPECT_TRUE(InChildProcess(shape.fileSizeLimit, shape.asNobody, [&] { return writer.refuses(made.path); }));
            const FolderSnapshot after = SnapshotOf(folder.path);
            EXPECT_EQ(LostOrChanged(before, after), "");
            EXPECT_EQ(NewNames(before, after), "");
        }
    }
}

// Files that belong together take their names together: when the second cannot be placed
// (its name became a folder meanwhile), the first is taken back and the old files are at
// their names again; placed together, both are new and nothing else is left.
TEST(PendingFile, FilesPlacedTogetherAreAllNewOrAllOld) {
    for (const bool isSecondPlaceable : {false, true}) {
        SCOPED_TRACE(isSecondPlaceable ? "both placed" : "the second cannot be placed");
        TempFolder folder;
        WriteFile(folder / "game.bin", "old image");
        std::string error;
        std::unique_ptr<PendingFile> image = PendingFile::Begin(folder / "game.bin", PendingFile::kOrdinaryFile, error);
        std::unique_ptr<PendingFile> toc = PendingFile::Begin(folder / "game.toc", PendingFile::kOrdinaryFile, error);
        ASSERT_TRUE(image && toc) << error;
        ASSERT_TRUE(image->Write("new image", 9, error) && toc->Write("new toc", 7, error));
        if (!isSecondPlaceable) {
            std::filesystem::create_directory(folder / "game.toc");
            WriteFile(folder / "game.toc/inside", "a file in the folder");
        }
        EXPECT_EQ(PendingFile::FinishTogether({image.get(), toc.get()}, error), isSecondPlaceable) << error;
        image.reset();
        toc.reset();
        EXPECT_EQ(ReadFile(folder / "game.bin"), isSecondPlaceable ? "new image" : "old image");
        if (isSecondPlaceable) {
            EXPECT_EQ(ReadFile(folder / "game.toc"), "new toc");
        } else {
            EXPECT_NE(error.find("cannot write " + folder / "game.toc: "), std::string::npos) << error;
        }
        EXPECT_EQ(Names(folder.path), "game.bin game.toc ");
    }
}

// A stop signal removes the temporaries of a program that asked for it, and ends it as the
// signal would; a later write beside them removes what a killed run left, but never what a
// running one holds.
TEST(HeldTemporary, AStopSignalOrTheNextWriteRemovesTemporariesLeftBehind) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        TempFolder folder;
        const pid_t child = ::fork();
        if (child == 0) {
            RemoveTemporariesOnStopSignals();
            std::string error;
            std::unique_ptr<PendingFile> file = PendingFile::Begin(folder / "game.bin", PendingFile::kOrdinaryFile, error);
            if (file && file->Write("part", 4, error)) ::raise(signal);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(Names(folder.path).empty(), signal != SIGKILL) << Names(folder.path);
        // Another run's temporary, held while it writes, stays through the next write.
        int writer = -1;
        std::string error;
        const std::unique_ptr<HeldTemporary> held = HeldTemporary::MakeFile(folder / ".vestrel-", 0600, writer, error);
        ASSERT_TRUE(held) << error;
        ::close(writer);
        ASSERT_TRUE(WriteOutputFile(folder / "other.bin", "x", 1, error)) << error;
        EXPECT_EQ(Names(folder.path), file_shapes::NameOf(held->Path()) + " other.bin ");
    }
}

// A new file gets what the umask allows, a replaced one keeps its mode, access list and
// attributes; a link at an output's name is refused and left, where a settings file's
// writer follows it to the file it keeps; a name as long as the file system takes is written.
TEST(PendingFile, KeepsModesAndAttributesAndWritesThroughNoLink) {
    TempFolder folder;
    WithUmask(077, [&] {
        std::string error;
        ASSERT_TRUE(WriteOutputFile(folder / "new.bin", "new", 3, error)) << error;
    });
    EXPECT_EQ(output_shapes::AttributesOf(folder / "new.bin"), "mode 384\n");  // 0600
    WriteFile(folder / "kept.bin", "old");
    ::chmod((folder / "kept.bin").c_str(), 0604);
    const bool hasAttribute = ::setxattr((folder / "kept.bin").c_str(), "user.vestrel-test", "kept", 4, 0) == 0;
    const std::string before = output_shapes::AttributesOf(folder / "kept.bin");
    std::string error;
    ASSERT_TRUE(WriteOutputFile(folder / "kept.bin", "new", 3, error)) << error;
    EXPECT_EQ(output_shapes::AttributesOf(folder / "kept.bin"), before);
    EXPECT_TRUE(hasAttribute || before == "mode 388\n");

    ::symlink("kept.bin", (folder / "link.bin").c_str());
    EXPECT_FALSE(WriteOutputFile(folder / "link.bin", "other", 5, error));
    EXPECT_EQ(error, folder / "link.bin is a link to kept.bin; nothing is written through it, and it is left as it is");
    EXPECT_EQ(ReadFile(folder / "kept.bin"), "new");
    EXPECT_TRUE(WriteFileReplacing(folder / "link.bin", "kept", 4, error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.bin"));
    EXPECT_EQ(ReadFile(folder / "kept.bin"), "kept");

    const std::string longName = folder / std::string(255, 'n');
    EXPECT_TRUE(WriteOutputFile(longName, "long", 4, error)) << error;
    EXPECT_EQ(ReadFile(longName), "long");
}

// The name a run keeps for a file: its folders resolved, its last part as it stands.
TEST(ResolvedName, ResolvesTheFoldersAndKeepsTheLastPart) {
    TempFolder folder;
    std::filesystem::create_directories(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "linked");
    ::symlink("elsewhere", (folder / "real/link").c_str());
    const ScopedCurrentFolder current(folder / "real");
    const std::string real = std::filesystem::canonical(folder / "real").string();
    const std::pair<std::string, std::string> cases[] = {
        {"out.wav", real + "/out.wav"},
        {"/proc/self/cwd/out.wav", real + "/out.wav"},
        {folder / "linked/../real/./out.wav", real + "/out.wav"},
        {folder / "linked/link", real + "/link"},  // the link itself
        {folder / "linked/", real},
        {folder / "missing/out.wav", folder / "missing/out.wav"},
    };
    for (const auto& [given, resolved] : cases) EXPECT_EQ(ResolvedName(given), resolved) << given;
}

}  // namespace
