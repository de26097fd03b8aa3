// The guarded write: change-on-disk refusal, backups, size bounds, non-regular targets,
// injected failures that must leave the old file and no temporary file, kept permission bits,
// and a fault test that kills a writing child process at random points.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "../commands/grants.h"
#include "../commands/package.h"
#include "../commands/project_write.h"
#include "../crypto.h"
#include "file_road_support.h"

namespace talvo::commands {
namespace {

using namespace talvo::road_test;
namespace fs = std::filesystem;

class ProjectWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = dir.path();
        target = folder / "essay.twrite";
        old_bytes = project_package("old");
        new_bytes = project_package("new");
    }
    std::string grant(const fs::path& path, std::optional<Sha256> hash) {
        return register_grant(state, path, hash).value();
    }
    std::string write(const std::string& token, const std::string& bytes,
                      const WriteHooks& hooks = {}) {
        auto st = write_granted_file(state, token, base64_encode(bytes), hooks);
        return st.ok() ? "ok" : st.error();
    }
    mode_t mode_of(const fs::path& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }

    TempDir dir;
    EditorState state;
    fs::path folder, target;
    std::string old_bytes, new_bytes;
};

TEST_F(ProjectWrite, NewTargetThenTwoSavesThroughOneToken) {
    const std::string token = grant(target, std::nullopt);
    ASSERT_EQ(write(token, old_bytes), "ok");
    EXPECT_EQ(read_file(target), old_bytes);
    EXPECT_FALSE(fs::exists(folder / "essay.twrite.bak"));  // nothing was replaced
    ASSERT_EQ(write(token, new_bytes), "ok");               // compares with the recorded hash
    EXPECT_EQ(read_file(target), new_bytes);
    EXPECT_EQ(read_file(folder / "essay.twrite.bak"), old_bytes);
    EXPECT_EQ(*lookup_grant(state, token).value().content_sha256, sha256(new_bytes));
    EXPECT_TRUE(temp_files_in(folder).empty());
}

TEST_F(ProjectWrite, BackupHoldsTheSecondLastVersion) {
    write_file(target, old_bytes);
    const std::string token = grant(target, sha256(old_bytes));
    const std::string third = project_package("third");
    ASSERT_EQ(write(token, new_bytes), "ok");
    ASSERT_EQ(write(token, third), "ok");
    EXPECT_EQ(read_file(target), third);
    EXPECT_EQ(read_file(folder / "essay.twrite.bak"), new_bytes);
}

TEST_F(ProjectWrite, ExportsAreReplacedWithoutBackup) {
    const fs::path odt = folder / "essay.odt";
    write_file(odt, "old export");
    const std::string token = grant(odt, sha256("old export"));
    ASSERT_EQ(write(token, "new export"), "ok");  // not a project: no package check either
    EXPECT_EQ(read_file(odt), "new export");
    EXPECT_FALSE(fs::exists(folder / "essay.odt.bak"));
}

TEST_F(ProjectWrite, ChangeOnDiskIsRefused) {
    write_file(target, old_bytes);
    const std::string edited_token = grant(target, sha256(old_bytes));
    const std::string deleted_token = grant(folder / "deleted.twrite", sha256(old_bytes));
    const std::string appeared_token = grant(folder / "appeared.twrite", std::nullopt);
    write_file(target, "edited by another program");
    write_file(folder / "appeared.twrite", "made by another program");

    EXPECT_EQ(write(edited_token, new_bytes), kChangedOnDisk);
    EXPECT_EQ(read_file(target), "edited by another program");
    EXPECT_EQ(write(deleted_token, new_bytes), kChangedOnDisk);
    EXPECT_FALSE(fs::exists(folder / "deleted.twrite"));
    EXPECT_EQ(write(appeared_token, new_bytes), kChangedOnDisk);
    EXPECT_EQ(read_file(folder / "appeared.twrite"), "made by another program");
    EXPECT_FALSE(fs::exists(folder / "essay.twrite.bak"));
    EXPECT_TRUE(temp_files_in(folder).empty());
}

TEST_F(ProjectWrite, RefusalsBeforeAnythingIsWritten) {
    write_file(target, old_bytes);
    const std::string token = grant(target, sha256(old_bytes));
    fs::create_directory(folder / "now-a-folder.twrite");
    fs::create_symlink(target, folder / "now-a-link.twrite");
    write_file(folder / "huge.twrite", "");
    fs::resize_file(folder / "huge.twrite", kMaxProjectBytes + 1);
    struct Case {
        std::string token;
        std::string base64;
        std::string message;
    };
    const Case cases[] = {
        {"unknown", base64_encode(new_bytes), kUnknownToken},
        {token, "not base64!", kInvalidBase64},
        {token, base64_encode("not a package at all, just text"), "Invalid ZIP package."},
        {token,
         base64_encode(build_zip({{"document.json", "{}"}, {"creation-evidence.json", "{}"}})),
         "Talvo Voduz project is missing manifest.json."},
        {grant(folder / "now-a-folder.twrite", std::nullopt), base64_encode(new_bytes),
         kNoLongerRegular},
        {grant(folder / "now-a-link.twrite", sha256(old_bytes)), base64_encode(new_bytes),
         kNoLongerRegular},
        {grant(folder / "huge.twrite", std::nullopt), base64_encode(new_bytes), kProjectTooLarge},
    };
    for (const auto& c : cases) {
        auto st = write_granted_file(state, c.token, c.base64);
        EXPECT_EQ(st.ok() ? "ok" : st.error(), c.message);
    }
    EXPECT_EQ(read_file(target), old_bytes);
    EXPECT_FALSE(fs::exists(folder / "essay.twrite.bak"));
    EXPECT_TRUE(temp_files_in(folder).empty());
}

TEST_F(ProjectWrite, Base64AndContentBounds) {
    const fs::path out = folder / "big.txt";
    const std::string token = grant(out, std::nullopt);
    // Exactly the Base64 bound passes the length test and reaches the decoder.
    std::string at_bound(kMaxBase64Chars, 'A');
    at_bound[0] = '*';
    EXPECT_EQ(write_granted_file(state, token, at_bound).error(), kInvalidBase64);
    EXPECT_EQ(write_granted_file(state, token, std::string(kMaxBase64Chars + 1, 'A')).error(),
              kFileExceeds64);
    // 64 MiB + 1 byte still fits the Base64 bound; the decoded length test refuses it.
    std::string content(kMaxProjectBytes + 1, 'c');
    const std::string over = base64_encode(content);
    ASSERT_EQ(over.size(), kMaxBase64Chars);
    EXPECT_EQ(write_granted_file(state, token, over).error(), kFileExceeds64);
    EXPECT_FALSE(fs::exists(out));
    content.pop_back();
    ASSERT_TRUE(write_granted_file(state, token, base64_encode(content)).ok());
    EXPECT_EQ(fs::file_size(out), kMaxProjectBytes);
}

TEST_F(ProjectWrite, FailureBeforeTargetRenameKeepsOldFileAndBackup) {
    write_file(target, old_bytes);
    const std::string token = grant(target, sha256(old_bytes));
    WriteHooks hooks;
    hooks.before_target_rename = [] { return Status(fail("injected failure")); };
    EXPECT_EQ(write(token, new_bytes, hooks), "injected failure");
    EXPECT_EQ(read_file(target), old_bytes);
    EXPECT_EQ(read_file(folder / "essay.twrite.bak"),
              old_bytes);  // a failure after the backup keeps it
    EXPECT_TRUE(temp_files_in(folder).empty());
    EXPECT_EQ(*lookup_grant(state, token).value().content_sha256, sha256(old_bytes));
    EXPECT_EQ(write(token, new_bytes), "ok");  // the grant still works afterwards
}

TEST_F(ProjectWrite, FailureBeforeBackupRenameTouchesNothing) {
    write_file(target, old_bytes);
    const std::string token = grant(target, sha256(old_bytes));
    WriteHooks hooks;
    hooks.before_backup_rename = [] { return Status(fail("injected failure")); };
    EXPECT_EQ(write(token, new_bytes, hooks), "injected failure");
    EXPECT_EQ(read_file(target), old_bytes);
    EXPECT_FALSE(fs::exists(folder / "essay.twrite.bak"));
    EXPECT_TRUE(temp_files_in(folder).empty());
}

TEST_F(ProjectWrite, NewTargetNeverReplacesAFileThatAppearsAtTheLastMoment) {
    const std::string token = grant(target, std::nullopt);
    WriteHooks hooks;
    hooks.before_target_rename = [&] {
        write_file(target, "arrived meanwhile");
        return ok_status();
    };
    EXPECT_EQ(write(token, new_bytes, hooks),
              "failed to persist temporary file: File exists (os error 17)");
    EXPECT_EQ(read_file(target), "arrived meanwhile");
    EXPECT_TRUE(temp_files_in(folder).empty());
}

TEST_F(ProjectWrite, ReplacingKeepsPermissionBits) {
    write_file(target, old_bytes);
    fs::permissions(target, fs::perms(0640));
    const std::string token = grant(target, sha256(old_bytes));
    ASSERT_EQ(write(token, new_bytes), "ok");
    EXPECT_EQ(mode_of(target), 0640u);
    EXPECT_EQ(mode_of(folder / "essay.twrite.bak"), 0640u);
    // A new file gets the usual mode for new files, not a temporary file's private 0600.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const std::string fresh = grant(folder / "fresh.twrite", std::nullopt);
    ASSERT_EQ(write(fresh, new_bytes), "ok");
    EXPECT_EQ(mode_of(folder / "fresh.twrite"), 0666u & ~mask);
}

TEST_F(ProjectWrite, PoisonedWriteLockIsReported) {
    try {
        auto held = state.write_lock.lock();
        throw std::runtime_error("task failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(write(grant(target, std::nullopt), new_bytes),
              "poisoned lock: another task failed inside");
    EXPECT_FALSE(fs::exists(target));
}

// A save killed before its rename leaves a temporary beside the project; the next save takes
// such leftovers away, but never a temporary another writer still holds, nor a file that is
// not a package, nor one that only resembles the pattern.
TEST_F(ProjectWrite, NextSaveRemovesLeftoverTemporariesOfKilledSaves) {
    write_file(target, old_bytes);
    const std::string token = grant(target, sha256(old_bytes));
    write_file(folder / ".tmpAbC123", old_bytes);              // a killed save's backup copy
    write_file(folder / ".tmp000000", "");                     // killed before its first byte
    write_file(folder / ".tmpNotZip", "the student's notes");  // not a package
    write_file(folder / ".tmpShort", old_bytes);               // not the pattern
    write_file(folder / ".tmpToolong1", old_bytes);
    write_file(folder / "package.zip", old_bytes);
    fs::create_symlink(folder / "package.zip", folder / ".tmpLink01");
    write_file(folder / ".tmpBusy42", old_bytes);  // a save in progress in another process
    const int busy = ::open((folder / ".tmpBusy42").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    ASSERT_EQ(write(token, new_bytes), "ok");
    ::close(busy);
    EXPECT_EQ(read_file(target), new_bytes);
    std::vector<std::string> left = temp_files_in(folder);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".tmpBusy42", ".tmpLink01", ".tmpNotZip", ".tmpShort",
                                              ".tmpToolong1"}));
    ASSERT_EQ(write(token, old_bytes), "ok");  // once released, the busy one goes too
    EXPECT_FALSE(fs::exists(folder / ".tmpBusy42"));
}

// ---- fault test: SIGKILL at random points of a write ----

// A child that saves through one token again and again, alternating two projects, until it is
// killed; it exits early only when a save fails. The parent learns through `ready` when the
// child is about to start its first save, so the kill times do not depend on how long the
// fork itself takes.
pid_t start_writer(const fs::path& target, const std::string& first, const std::string& second,
                   int ready[2]) {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::close(ready[0]);
    EditorState state;
    auto token = register_grant(state, target, sha256(first));
    const std::string encoded[2] = {base64_encode(second), base64_encode(first)};
    if (::write(ready[1], "r", 1) != 1) ::_exit(2);
    for (int i = 0;; i ^= 1) {
        if (!write_granted_file(state, token.value(), encoded[i]).ok()) ::_exit(1);
    }
}

// The child's exit status, or -SIGNAL when a signal ended it.
int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A kill tests atomicity against the process dying, not against power loss, so a memory file
// system (where syncing costs nothing) serves and keeps several hundred runs quick.
fs::path fault_test_base() {
    std::error_code ec;
    const fs::path shm = "/dev/shm";
    if (fs::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) return shm;
    return fs::temp_directory_path();
}

TEST(ProjectWriteFaults, KilledWriterLeavesOldOrNewProjectAndCompleteBackup) {
    TempDir dir(fault_test_base());
    const fs::path target = dir / "essay.twrite";
    const fs::path backup = dir / "essay.twrite.bak";
    auto items = project_items("old");
    items.push_back({"media/pad.bin", std::string(24 * 1024, 'o')});
    const std::string old_bytes = build_zip(items);
    items = project_items("new");
    items.push_back({"media/pad.bin", std::string(40 * 1024, 'n')});
    const std::string new_bytes = build_zip(items);

    // Time a few saves in this process: kill times spread over the child's first three saves.
    write_file(target, old_bytes);
    double save_us = 0;
    {
        EditorState state;
        const std::string token = register_grant(state, target, sha256(old_bytes)).value();
        const std::string encoded[2] = {base64_encode(new_bytes), base64_encode(old_bytes)};
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(write_granted_file(state, token, encoded[i % 2]).ok());
        save_us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count() /
            4;
    }
    ASSERT_EQ(read_file(target), old_bytes);

    std::mt19937 rng(20261216);
    std::uniform_real_distribution<double> when(0, 3 * save_us);
    int saw_old = 0, saw_new = 0;
    constexpr int kRuns = 300;
    for (int run = 0; run < kRuns; ++run) {
        const std::string before = read_file(target);
        const std::string other = before == old_bytes ? new_bytes : old_bytes;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = start_writer(target, before, other, ready);
        ::close(ready[1]);
        char byte = 0;
        const bool started = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        const long delay_us = started ? static_cast<long>(when(rng)) : 0;
        timespec ts{delay_us / 1000000, (delay_us % 1000000) * 1000};
        ::nanosleep(&ts, nullptr);
        ::kill(pid, SIGKILL);
        ASSERT_EQ(wait_for(pid), -SIGKILL) << "run " << run << ": a save failed";

        const std::string now = read_file(target);
        ASSERT_TRUE(now == old_bytes || now == new_bytes) << "run " << run << ": torn target";
        now == old_bytes ? ++saw_old : ++saw_new;
        if (fs::exists(backup)) {
            const std::string kept = read_file(backup);
            ASSERT_TRUE(kept == old_bytes || kept == new_bytes) << "run " << run << ": torn backup";
        }
    }
    // Leftovers of the killed saves are taken away by the next save that completes.
    {
        EditorState state;
        const std::string now = read_file(target);
        const std::string token = register_grant(state, target, sha256(now)).value();
        ASSERT_TRUE(write_granted_file(state, token, base64_encode(old_bytes)).ok());
    }
    EXPECT_TRUE(temp_files_in(dir.path()).empty());
    EXPECT_GT(saw_old, 0);
    EXPECT_GT(saw_new, 0);
    std::printf("fault runs: %d, target old %d, new %d (one save %.0f us)\n", kRuns, saw_old,
                saw_new, save_us);
}

}  // namespace
}  // namespace talvo::commands
