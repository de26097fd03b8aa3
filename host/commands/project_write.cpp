// write_project: the only command that writes a user file. Every check runs before the first
// byte is written; a failure leaves the target as it was and removes its temporary file.
#include "project_write.h"

#include <sys/stat.h>

#include <cerrno>

#include "../crypto.h"
#include "../json_file.h"
#include "../paths.h"
#include "grants.h"
#include "package.h"

namespace talvo::commands {
namespace fs = std::filesystem;

namespace {

// The permission bits of the file a write replaces, so that a save keeps them.
std::optional<unsigned> kept_mode(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<unsigned>(st.st_mode & 07777);
}

}  // namespace

Status write_granted_file(EditorState& state, const std::string& token,
                          const std::string& bytes_base64, const WriteHooks& hooks) {
    TALVO_TRY(auto held, state.write_lock.lock());
    TALVO_TRY(FileGrant grant, lookup_grant(state, token));
    if (bytes_base64.size() > kMaxBase64Chars) return fail(kFileExceeds64);
    TALVO_TRY(std::string content, base64_decode(bytes_base64));
    if (content.size() > kMaxProjectBytes) return fail(kFileExceeds64);
    const fs::path& target = grant.path;
    const bool project = is_project_path(target);
    if (project) TALVO_CHECK(validate_project_package(content));

    TALVO_TRY(EntryKind there, examine_entry(target));
    if (there == EntryKind::Other) return fail(kNoLongerRegular);
    std::optional<std::string> previous;
    if (there == EntryKind::RegularFile) {
        TALVO_TRY(std::string bytes, read_project_file(target));
        previous = std::move(bytes);
    }
    const bool unchanged =
        grant.content_sha256 ? previous && sha256(*previous) == *grant.content_sha256 : !previous;
    if (!unchanged) return fail(kChangedOnDisk);
    if (!target.has_parent_path()) return fail(kMissingDestinationFolder);
    remove_stale_temporaries(target.parent_path());

    const std::optional<unsigned> mode = previous ? kept_mode(target) : std::nullopt;
    if (previous && project) {
        AtomicWrite backup;
        backup.mode = mode;
        backup.rename_failure_prefix = kPersistFailed;
        backup.before_rename = hooks.before_backup_rename;
        TALVO_CHECK(
            write_file_atomically(fs::path(target.native() + kBackupSuffix), *previous, backup));
    }
    AtomicWrite write;
    write.mode = mode;
    write.replace = previous.has_value();  // a new target must not replace a file that appeared
    write.rename_failure_prefix = kPersistFailed;
    write.before_rename = hooks.before_target_rename;
    TALVO_CHECK(write_file_atomically(target, content, write));
    return record_grant_hash(state, token, sha256(content));
}

Result<json> write_project(HostContext& app, const std::string& token,
                           const std::string& bytes_base64) {
    TALVO_CHECK(write_granted_file(app.state, token, bytes_base64));
    return json(nullptr);
}

}  // namespace talvo::commands
