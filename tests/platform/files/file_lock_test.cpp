// The lock beside a file and the file's identity: who may hold the lock
// with whom, the lock file there only while it is held, the bounded wait,
// where no lock can be had; the host path every spelling of a name shares,
// and the identity that tells a replaced or rewritten file. (A holder
// killed with SIGKILL: tests/shell/read_command_test.cpp.)
#include "platform/files/file_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/files/atomic_replace.h"
#include "platform/files/dos_drives.h"
#include "platform/files/file_identity.h"
#include "platform/host/io_result.h"
#include "support/file_test.h"
#include "support/run_as_nobody.h"

namespace {

class FileLockTest : public FolderTest {
protected:
    std::string catalog() const { return dir.file("CATALOG.CAT"); }
    std::string lockFile() const { return dir.file(".CATALOG.CAT.tavix-lock"); }
    bool lockFileThere() const { return dir.exists(".CATALOG.CAT.tavix-lock"); }
};

TEST_F(FileLockTest, SharedLocksGoTogetherAnExclusiveOneAlone) {
    struct Case {
        LockKind held, asked;
        LockResult result;
    } cases[] = {
        {LockKind::Shared, LockKind::Shared, LockResult::Taken},
        {LockKind::Shared, LockKind::Exclusive, LockResult::Busy},
        {LockKind::Exclusive, LockKind::Shared, LockResult::Busy},
        {LockKind::Exclusive, LockKind::Exclusive, LockResult::Busy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.held == LockKind::Shared ? "shared" : "exclusive") + " held, " +
                     (c.asked == LockKind::Shared ? "shared" : "exclusive") + " asked");
        FileLock first, second;
        ASSERT_EQ(tryLockFile(first, catalog(), c.held), LockResult::Taken);
        EXPECT_EQ(tryLockFile(second, catalog(), c.asked), c.result);
        EXPECT_EQ(second.fd >= 0, c.result == LockResult::Taken);
        unlockFile(first);
        unlockFile(second);
        EXPECT_EQ(tryLockFile(second, catalog(), c.asked), LockResult::Taken);  // free once let go
    }
}

// The lock file is there while the lock is held and goes with the last
// holder; it stands beside the file, which may be replaced meanwhile.
TEST_F(FileLockTest, TheLockFileIsThereOnlyWhileHeldAndOutlastsAReplacement) {
    dir.write("CATALOG.CAT", "old");
    FileLock exclusive;
    ASSERT_EQ(tryLockFile(exclusive, catalog(), LockKind::Exclusive), LockResult::Taken);
    EXPECT_EQ(exclusive.path, lockFile());
    EXPECT_TRUE(lockFileThere());
    FileReplacement replacement;
    ASSERT_TRUE(openReplacement(replacement, catalog()));
    ASSERT_EQ(::write(replacement.fd, "new", 3), 3);
    ASSERT_TRUE(commitReplacement(replacement));
    FileLock other;
    EXPECT_EQ(tryLockFile(other, catalog(), LockKind::Exclusive), LockResult::Busy);
    unlockFile(exclusive);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"CATALOG.CAT"});

    FileLock a, b;
    ASSERT_EQ(tryLockFile(a, catalog(), LockKind::Shared), LockResult::Taken);
    ASSERT_EQ(tryLockFile(b, catalog(), LockKind::Shared), LockResult::Taken);
    unlockFile(a);
    EXPECT_TRUE(lockFileThere());  // b still holds it
    EXPECT_EQ(tryLockFile(other, catalog(), LockKind::Exclusive), LockResult::Busy);
    {
        FileLock scoped;  // let go at the end of its scope
        ASSERT_EQ(tryLockFile(scoped, catalog(), LockKind::Shared), LockResult::Taken);
    }
    unlockFile(b);
    EXPECT_FALSE(lockFileThere());
    EXPECT_EQ(tryLockFile(other, catalog(), LockKind::Exclusive), LockResult::Taken);
}

// The wait: told of each busy try, ended early by the one told, or by the
// lock let go meanwhile; and bounded.
FileLock* heldByTest = nullptr;
int waitCalls = 0;
int firstCalls = 0;
bool (*waitAnswer)(int call) = nullptr;

bool countWait(bool first) {
    ++waitCalls;
    if (first) ++firstCalls;
    return waitAnswer(waitCalls);
}

TEST_F(FileLockTest, TheWaitEndsWithTheLockTheBoundOrTheOneWaiting) {
    FileLock holder, waiter;
    ASSERT_EQ(tryLockFile(holder, catalog(), LockKind::Exclusive), LockResult::Taken);
    heldByTest = &holder;
    struct Case {
        const char* what;
        int64_t waitMs;
        bool (*answer)(int call);
        LockResult result;
        int calls;  // -1: some
    } cases[] = {
        {"no wait: one try", 0, [](int) { return true; }, LockResult::Busy, 0},
        {"the one waiting ends it", 60000, [](int call) { return call < 3; }, LockResult::Busy, 3},
        {"let go on the second call", 60000,
         [](int call) {
             if (call == 2) unlockFile(*heldByTest);
             return true;
         },
         LockResult::Taken, 2},
        {"the bound", 30, [](int) { return true; }, LockResult::Busy, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (holder.fd < 0) {
            ASSERT_EQ(tryLockFile(holder, catalog(), LockKind::Exclusive), LockResult::Taken);
        }
        waitCalls = firstCalls = 0;
        waitAnswer = c.answer;
        EXPECT_EQ(waitForFileLock(waiter, catalog(), LockKind::Shared, c.waitMs, countWait), c.result);
        if (c.calls >= 0) {
            EXPECT_EQ(waitCalls, c.calls);
        } else {
            EXPECT_GE(waitCalls, 1);
        }
        EXPECT_EQ(firstCalls, waitCalls > 0 ? 1 : 0);
        unlockFile(waiter);
    }
    heldByTest = nullptr;
}

// Where no lock file can be made or opened there is no lock, and nothing
// is made in its place: a lock path that is a symbolic link is never
// followed.
TEST_F(FileLockTest, WhereNoLockFileCanBeHadThereIsNoLock) {
    FileLock lock;
    EXPECT_EQ(tryLockFile(lock, dir.file("missing/CATALOG.CAT"), LockKind::Exclusive), LockResult::NoLock);
    EXPECT_EQ(tryLockFile(lock, dir.file(std::string(250, 'n')), LockKind::Shared), LockResult::NoLock);
    ASSERT_EQ(::symlink(dir.file("elsewhere").c_str(), lockFile().c_str()), 0);
    EXPECT_EQ(tryLockFile(lock, catalog(), LockKind::Exclusive), LockResult::NoLock);
    EXPECT_FALSE(dir.exists("elsewhere"));
    std::filesystem::remove(lockFile());
    ASSERT_EQ(::mkfifo(lockFile().c_str(), 0600), 0);
    EXPECT_EQ(tryLockFile(lock, catalog(), LockKind::Shared), LockResult::NoLock);
    std::filesystem::remove(lockFile());

    // A folder the user may not write: no lock file can be made there, but
    // one that is there is locked, for reading as for writing.
    dir.mkdir("shut");
    openToEveryone(dir.path());
    ::chmod(dir.file("shut").c_str(), 0555);
    const std::string shut = dir.file("shut/CATALOG.CAT");
    std::optional<std::string> outcome = runAsNobody([&] {
        FileLock theirs;
        return std::to_string(static_cast<int>(tryLockFile(theirs, shut, LockKind::Shared)));
    });
    ::chmod(dir.file("shut").c_str(), 0755);
    if (!outcome) GTEST_SKIP() << "cannot run as nobody here";
    EXPECT_EQ(*outcome, std::to_string(static_cast<int>(LockResult::NoLock)));
    dir.write("shut/.CATALOG.CAT.tavix-lock", "");
    ::chmod(dir.file("shut/.CATALOG.CAT.tavix-lock").c_str(), 0644);
    ::chmod(dir.file("shut").c_str(), 0555);
    FileLock mine;
    ASSERT_EQ(tryLockFile(mine, shut, LockKind::Shared), LockResult::Taken);
    outcome = runAsNobody([&] {
        FileLock theirs;
        return std::to_string(static_cast<int>(tryLockFile(theirs, shut, LockKind::Exclusive))) + " " +
               std::to_string(static_cast<int>(tryLockFile(theirs, shut, LockKind::Shared)));
    });
    unlockFile(mine);
    ::chmod(dir.file("shut").c_str(), 0755);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, std::to_string(static_cast<int>(LockResult::Busy)) + " " +
                            std::to_string(static_cast<int>(LockResult::Taken)));
}

TEST(LockFileNameTest, BesideTheFileWithADotInFront) {
    EXPECT_EQ(lockFilePath("/data/CATALOG.CAT"), "/data/.CATALOG.CAT.tavix-lock");
    EXPECT_EQ(lockFilePath("my.cat"), ".my.cat.tavix-lock");
    const std::pair<const char*, bool> names[] = {
        {".CATALOG.CAT.tavix-lock", true}, {".x.tavix-lock", true},       {".tavix-lock", false},
        {"CATALOG.CAT.tavix-lock", false}, {".CATALOG.CAT.lock", false},  {".tavix-lock.CAT", false},
        {".tavix-label", false},
    };
    for (const auto& [name, lock] : names) EXPECT_EQ(isLockFileName(name), lock) << name;
}

// Every spelling of a name leads to one host path: the file the name finds,
// its links followed, or the name to make.
TEST_F(FileLockTest, EverySpellingOfANameSharesOneHostPath) {
    const std::string real = std::filesystem::canonical(dir.path()).string();
    dir.write("MyCat.Cat", "x");
    dir.mkdir("sub");
    ASSERT_EQ(::symlink("MyCat.Cat", dir.file("LINK.CAT").c_str()), 0);
    ASSERT_EQ(::symlink("sub", dir.file("via").c_str()), 0);
    const std::pair<const char*, std::string> cases[] = {
        {"mycat.cat", real + "/MyCat.Cat"},
        {"MYCAT.CAT", real + "/MyCat.Cat"},
        {"link.cat", real + "/MyCat.Cat"},
        {"NEW.CAT", real + "/NEW.CAT"},
        {"via\\new.cat", real + "/sub/new.cat"},
    };
    for (const auto& [name, path] : cases) {
        std::string shared;
        EXPECT_TRUE(sharedFilePath(name, shared)) << name;
        EXPECT_EQ(shared, path) << name;
    }
    setIoResult(kDosDiskFull);
    std::string shared;
    EXPECT_FALSE(sharedFilePath("nowhere\\x.cat", shared));
    EXPECT_EQ(takeIoResult(), kDosDiskFull);  // the pending result is left as it was
}

TEST_F(FileLockTest, TheIdentityTellsAFileReplacedOrWritten) {
    const std::string path = dir.file("CATALOG.CAT");
    EXPECT_FALSE(fileIdentityAt(path).exists);
    dir.write("CATALOG.CAT", "first");
    FileIdentity seen = fileIdentityAt(path);
    ASSERT_TRUE(seen.exists);
    EXPECT_TRUE(sameFileIdentity(seen, fileIdentityAt(path)));
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(sameFileIdentity(seen, fileIdentityOf(fd)));
    ::close(fd);

    // Replaced with the same bytes: another file.
    FileReplacement replacement;
    ASSERT_TRUE(openReplacement(replacement, path));
    ASSERT_EQ(::write(replacement.fd, "first", 5), 5);
    ASSERT_TRUE(commitReplacement(replacement));
    EXPECT_FALSE(sameFileIdentity(seen, fileIdentityAt(path)));
    // Written in place, longer.
    seen = fileIdentityAt(path);
    dir.write("CATALOG.CAT", "first and more");
    EXPECT_FALSE(sameFileIdentity(seen, fileIdentityAt(path)));
    // Gone.
    std::filesystem::remove(path);
    EXPECT_FALSE(sameFileIdentity(seen, fileIdentityAt(path)));
    EXPECT_TRUE(sameFileIdentity(FileIdentity{}, fileIdentityAt(path)));
}

}  // namespace
