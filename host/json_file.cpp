/*
 * Reads JSON object files within size and depth limits, and replaces files so that the target
 * holds either the old content or the new. A write goes through a temporary in the target's own
 * folder: create and lock, set the mode, write, sync, close, rename, sync the folder. A step that
 * fails up to the rename removes the temporary. A read checks the size, then the nesting, and only
 * then parses. The sweep for leftovers depends on the writer's side: it recognises files by the
 * same name pattern and skips those whose lock is taken.
 */
#include "json_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

namespace talvo {
namespace fs = std::filesystem;

// For example, ENOENT reads "No such file or directory (os error 2)".
std::string system_message(int error_number) {
    return std::system_category().message(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

namespace {

constexpr int kTempNameAttempts = 64;
constexpr std::string_view kTempPrefix = ".tmp";
constexpr std::size_t kTempRandomChars = 6;
constexpr std::string_view kZipLocalSignature = "PK\x03\x04";

std::string random_suffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    // The bounds are inclusive. sizeof counts 62 characters and the closing NUL, 63 in all, so 61
    // is the last usable index.
    std::uniform_int_distribution<int> pick(0, sizeof(kChars) - 2);
    std::string s;
    for (std::size_t i = 0; i < kTempRandomChars; ++i) s += kChars[pick(rng)];
    return s;
}

// A write may take only part of the data: if 4 of 10 bytes go out, the loop continues with the
// other 6. A call interrupted by a signal is simply repeated.
Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_message(errno));
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return ok_status();
}

// Makes the rename itself survive a power loss. Errors are ignored because the new file is already
// in place by then.
void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A new temporary file, held under an exclusive lock for as long as it is open, so that the
// leftover sweep of another save never takes a file that is still being written. -1 when the
// name is taken (or was swept in the moment before the lock): the caller draws another name.
Result<int> create_locked_temporary(const fs::path& temp) {
    // O_EXCL makes creation fail if anything has this name, even a dangling symbolic link, so
    // random names need not be unique by themselves.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) return -1;
    if (fd < 0) return fail(system_message(errno));
    struct stat st {};
    if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0) {
        // Saved first, because close and unlink may overwrite errno.
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(system_message(err));
    }
    // A link count of 0 means the file lost its name between open and flock. There is nothing to
    // unlink, and the name may already belong to another writer.
    if (st.st_nlink == 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Must match what random_suffix produces: 4 + 6 characters, so ".tmpaB3x9Z" passes and ".tmpaB3x9"
// does not.
bool is_temporary_name(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempRandomChars || !name.starts_with(kTempPrefix))
        return false;
    return std::all_of(name.begin() + kTempPrefix.size(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

// A leftover is ours to remove only when it is a regular file of this user that no writer
// holds locked, and it is empty or a package (what a killed save leaves behind).
bool is_stale_temporary(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // LOCK_NB turns a busy file into an immediate "no" instead of a wait. Once obtained, the lock
    // stays with `fd` until the caller closes it, which is after the unlink.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    char head[4] = {};
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n == 0) return true;
    // A file of 1 to 3 bytes, or one that cannot be read, fails the length comparison and is kept.
    return n == static_cast<ssize_t>(sizeof head) &&
           std::string_view(head, sizeof head) == kZipLocalSignature;
}

// True when `path` still names the file open as `fd` (nothing was put there meanwhile).
bool still_names(const fs::path& path, int fd) {
    struct stat open_st {
    }, named_st{};
    // Device and inode together identify a file. lstat does not follow a symbolic link now
    // standing at `path`, so such a link counts as a different file.
    return ::fstat(fd, &open_st) == 0 && ::lstat(path.c_str(), &named_st) == 0 &&
           open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
}

}  // namespace

std::size_t remove_stale_temporaries(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        if (!is_temporary_name(path.filename().native())) continue;
        // The file type is not known yet: O_NOFOLLOW refuses symbolic links, and O_NONBLOCK keeps
        // a FIFO from blocking the open until a writer appears.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (is_stale_temporary(fd) && still_names(path, fd) && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

// Invalid UTF-8 in a string becomes the replacement character; the default handler would throw
// instead.
std::string pretty_json(const nlohmann::json& value) {
    // nlohmann's object is a std::map: keys come out in ascending byte order at every depth.
    return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

Status write_file_atomically(const fs::path& target, std::string_view bytes,
                             std::optional<unsigned> mode) {
    AtomicWrite how;
    how.mode = mode;
    return write_file_atomically(target, bytes, how);
}

int rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // EINVAL and ENOSYS mean the flag or the call is unsupported. Other errors, EEXIST among them,
    // are final and stay in errno for the caller.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without the flag: a hard link never replaces, then drop the old name.
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

Status write_file_atomically(const fs::path& target, std::string_view bytes,
                             const AtomicWrite& how) {
    fs::path folder = target.parent_path();
    // A bare file name has no parent; "." gives the temporary and the folder sync a usable path.
    if (folder.empty()) folder = ".";
    int fd = -1;
    fs::path temp;
    // Only a taken name (-1) leads to another draw; a real error leaves through TALVO_TRY. After
    // 64 taken names the save fails with EEXIST.
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
        temp = folder / (std::string(kTempPrefix) + random_suffix());
        TALVO_TRY(fd, create_locked_temporary(temp));
    }
    if (fd < 0) return fail(system_message(EEXIST));

    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(system_message(err));
    };
    // fchmod is not narrowed by the process's mask as the mode given to open is. Running before
    // the first write, it never leaves content under the wider creation mode.
    if (how.mode && ::fchmod(fd, *how.mode) != 0) return abandon(errno);
    if (auto st = write_all(fd, bytes); !st.ok()) {
        ::close(fd);
        ::unlink(temp.c_str());
        return st;
    }
    // Data must reach the disk before the rename, or a crash could leave the target's name on an
    // empty or partial file.
    if (::fsync(fd) != 0) return abandon(errno);
    // Does not go through `abandon`: Linux releases the descriptor even when close reports an
    // error, and a second close could hit a file another thread has just opened.
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail(system_message(err));
    }
    if (how.before_rename) {
        if (auto st = how.before_rename(); !st.ok()) {
            ::unlink(temp.c_str());
            return st;
        }
    }
    int rc = how.replace ? ::rename(temp.c_str(), target.c_str()) : rename_no_replace(temp, target);
    if (rc != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        // Gives the caller the bare number, so that with `replace` off it can tell EEXIST from
        // other failures without reading the message.
        if (how.rename_error) *how.rename_error = err;
        return fail(how.rename_failure_prefix + system_message(err));
    }
    sync_folder(folder);
    return ok_status();
}

Result<std::optional<std::string>> read_file_bounded(const fs::path& path, std::size_t limit) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(system_message(errno));
    }
    constexpr std::size_t kMinChunk = 65536;
    const std::size_t cap = limit + 1;
    struct stat st {};
    std::size_t capacity = std::min(kMinChunk, cap);
    // The extra byte lets end of file show without growing the buffer: a 100-byte file gets 101,
    // the first read takes 100 and the next returns 0. The stated size is only a hint, as the file
    // may change while it is read.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        capacity = std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, cap);
    std::string bytes(capacity, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // Stopping with limit + 1 bytes is how the caller learns that the file is too large.
            if (bytes.size() >= cap) break;
            // With a limit of 262144 and no stated size, the buffer goes 65536, 131072, 262144,
            // 262145 and then stops.
            bytes.resize(std::min(std::max(bytes.size() * 2, kMinChunk), cap));
        }
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(system_message(err));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return std::optional<std::string>(std::move(bytes));
}

// Scans once without recursion, so deep input cannot exhaust the stack here. With a limit of 1,
// "[[1]]" is refused at its second bracket. Kinds of bracket are not matched, and a stray closing
// one at depth 0 is ignored so that the unsigned counter cannot wrap.
bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;  // the escaped character never ends the string
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

Result<std::optional<nlohmann::json>> read_json_object_file(const fs::path& path) {
    TALVO_TRY(auto read, read_file_bounded(path, kJsonObjectFileLimit));
    if (!read) return std::optional<nlohmann::json>();
    std::string bytes = std::move(*read);
    std::size_t got = bytes.size();
    if (got > kJsonObjectFileLimit) return fail(kFileTooLarge);
    if (json_nesting_exceeds(bytes, kMaxJsonFileDepth)) return fail(kFileTooDeep);
    // With exceptions off, a syntax error yields a discarded value. An empty file ends up there
    // too, and so is an error, unlike a missing file.
    nlohmann::json value = nlohmann::json::parse(bytes, nullptr, false);
    if (value.is_discarded()) {
        // Parse again with exceptions on, only to get the reader's message with its position.
        try {
            (void)nlohmann::json::parse(bytes);
        } catch (const nlohmann::json::exception& e) {
            return fail(e.what());
        }
        return fail("The file is not valid JSON.");
    }
    if (!value.is_object()) return fail(kNotAnObject);
    return std::optional<nlohmann::json>(std::move(value));
}

Status write_json_object_file(const fs::path& path, const nlohmann::json& value) {
    // The value's type and size are checked before the disk is touched, so a refused value creates
    // no folder. The size limit is the one the reader applies.
    if (!value.is_object()) return fail(kNotAnObject);
    std::string text = pretty_json(value);
    if (text.size() > kJsonObjectFileLimit) return fail(kSettingsTooLarge);
    fs::path folder = path.parent_path();
    if (folder.empty()) return fail(kMissingDirectory);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(ec.message());
    return write_file_atomically(path, text);
}

}  // namespace talvo
