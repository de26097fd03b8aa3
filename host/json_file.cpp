#include "json_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>

namespace talvo {
namespace fs = std::filesystem;

std::string system_message(int error_number) {
    return std::system_category().message(error_number) + " (os error " +
           std::to_string(error_number) + ")";
}

namespace {

constexpr int kTempNameAttempts = 64;

std::string random_suffix() {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof(kChars) - 2);
    std::string s;
    for (int i = 0; i < 6; ++i) s += kChars[pick(rng)];
    return s;
}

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

void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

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
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // File systems without the flag: a hard link never replaces, then drop the old name.
    if (::link(from.c_str(), to.c_str()) != 0) return -1;
    ::unlink(from.c_str());
    return 0;
}

Status write_file_atomically(const fs::path& target, std::string_view bytes,
                             const AtomicWrite& how) {
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    int fd = -1;
    fs::path temp;
    for (int attempt = 0; attempt < kTempNameAttempts && fd < 0; ++attempt) {
        temp = folder / (".tmp" + random_suffix());
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail(system_message(errno));
    }
    if (fd < 0) return fail(system_message(EEXIST));

    auto abandon = [&](int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        return fail(system_message(err));
    };
    if (how.mode && ::fchmod(fd, *how.mode) != 0) return abandon(errno);
    if (auto st = write_all(fd, bytes); !st.ok()) {
        ::close(fd);
        ::unlink(temp.c_str());
        return st;
    }
    if (::fsync(fd) != 0) return abandon(errno);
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
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        capacity = std::min<std::size_t>(static_cast<std::size_t>(st.st_size) + 1, cap);
    std::string bytes(capacity, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() >= cap) break;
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

Result<std::optional<nlohmann::json>> read_json_object_file(const fs::path& path) {
    TALVO_TRY(auto read, read_file_bounded(path, kJsonObjectFileLimit));
    if (!read) return std::optional<nlohmann::json>();
    std::string bytes = std::move(*read);
    std::size_t got = bytes.size();
    if (got > kJsonObjectFileLimit) return fail(kFileTooLarge);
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
