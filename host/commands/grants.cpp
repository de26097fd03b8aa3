// The grant store and project opening. The grants lock is held only around one map operation,
// never across file input or output; a failed open registers no grant.
#include "grants.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "../app_config.h"
#include "../crypto.h"
#include "../json_file.h"
#include "../paths.h"
#include "held_package.h"
#include "package.h"

namespace talvo::commands {
namespace fs = std::filesystem;

// Draws the token before taking the lock, so the lock covers just the map insertion. Each call
// makes a new token: opening the same file twice gives two separate grants, and a hash recorded
// for one leaves the other unchanged.
Result<std::string> register_grant(EditorState& state, const fs::path& path,
                                   std::optional<Sha256> content_sha256) {
    TALVO_TRY(std::string token, random_uuid_v4());
    TALVO_TRY(auto grants, state.grants.lock());
    (*grants)[token] = FileGrant{path, content_sha256};
    return token;
}

// Hands back a copy made under the lock, so the caller can work on the file after the lock is
// released. A hash recorded later does not show up in a copy already taken.
Result<FileGrant> lookup_grant(EditorState& state, const std::string& token) {
    TALVO_TRY(auto grants, state.grants.lock());
    auto it = grants->find(token);
    if (it == grants->end()) return fail(kUnknownToken);
    return it->second;
}

// Replaces the hash of an existing grant and leaves its path alone. It searches with find instead
// of indexing, because indexing would create a grant with an empty path for an unknown token.
Status record_grant_hash(EditorState& state, const std::string& token, const Sha256& hash) {
    TALVO_TRY(auto grants, state.grants.lock());
    auto it = grants->find(token);
    if (it == grants->end()) return fail(kDestinationUnavailable);
    it->second.content_sha256 = hash;
    return ok_status();
}

Result<std::string> read_project_file(const fs::path& path) {
    TALVO_TRY(auto read, read_file_bounded(path, kMaxProjectBytes));
    // A read that succeeds but yields no content object is reported with the system's text for a
    // missing file; an empty file is not that case.
    if (!read) return fail(system_message(ENOENT));
    // The limit itself is allowed: 67,108,864 bytes pass here and 67,108,865 fail.
    if (read->size() > kMaxProjectBytes) return fail(kProjectTooLarge);
    return std::move(*read);
}

Result<EntryKind> examine_entry(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        // Absence is an answer here, not an error, and it also covers a missing parent folder.
        // Other lstat failures, such as a denied search permission, go back as messages.
        if (errno == ENOENT) return EntryKind::Absent;
        return fail(system_message(errno));
    }
    // Since lstat does not follow a final link, a link to a regular file counts as Other, as do
    // folders and devices.
    return S_ISREG(st.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

Result<fs::path> canonical_path(const fs::path& path) {
    // With a null buffer realpath allocates the result, which must be freed once the path object
    // has copied it. It fails if the file does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return fail(system_message(errno));
    fs::path out(resolved);
    std::free(resolved);
    return out;
}

Result<json> open_project_at_path(EditorState& state, const fs::path& path,
                                  const PackageDelivery& delivery) {
    TALVO_TRY(fs::path canonical, canonical_path(path));
    // The extension is judged on the resolved path, so a link with a project name that points to
    // notes.txt is refused.
    if (!is_project_path(canonical)) return fail(kNotAProject);
    TALVO_TRY(std::string bytes, read_project_file(canonical));
    TALVO_CHECK(validate_project_package(bytes));
    TALVO_TRY(std::string text, path_text(canonical));
    // The hash must be computed before hold_package moves the bytes away.
    const Sha256 hash = sha256(bytes);
    if (!delivery.held_for_window) {
        TALVO_TRY(std::string token, register_grant(state, canonical, hash));
        return json{{"packageBase64", base64_encode(bytes)}, {"path", text}, {"token", token}};
    }
    // Held before the grant is made, so a failure here leaves no grant behind.
    TALVO_TRY(std::string held, hold_package(state, *delivery.held_for_window, std::move(bytes),
                                             std::chrono::steady_clock::now()));
    TALVO_TRY(std::string token, register_grant(state, canonical, hash));
    const std::string url = config::asset_url(std::string(kHeldPackagePath.substr(1)) + held);
    return json{{"packageUrl", url}, {"path", text}, {"token", token}};
}

}  // namespace talvo::commands
