// Reading and updating the recent list. Updates are serialised by the recent lock and the
// file is replaced atomically, so readers see the old list or the new one, never a mix.
#include "recent.h"

#include "../json_file.h"
#include "../paths.h"
#include "grants.h"

namespace talvo::commands {
namespace fs = std::filesystem;

fs::path recent_projects_path(const HostContext& app) {
    return app.paths.config_dir / kRecentFile;
}

Result<std::vector<std::string>> load_recent_projects(const fs::path& path) {
    TALVO_TRY(auto object, read_json_object_file(path));
    std::vector<std::string> paths;
    if (!object || !object->contains("paths")) return paths;
    try {
        paths = (*object)["paths"].get<std::vector<std::string>>();
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
    if (paths.size() > kMaxRecentProjects) paths.resize(kMaxRecentProjects);
    return paths;
}

Result<json> list_recent_projects(HostContext& app) {
    TALVO_TRY(auto paths, load_recent_projects(recent_projects_path(app)));
    return json(paths);
}

Result<json> record_recent_project(HostContext& app, const std::string& token) {
    // The grant is looked up before the recent lock is taken: the two locks never nest.
    TALVO_TRY(FileGrant grant, lookup_grant(app.state, token));
    TALVO_TRY(auto held, app.state.recent_lock.lock());
    const fs::path file = recent_projects_path(app);
    TALVO_TRY(auto paths, load_recent_projects(file));
    std::vector<std::string> updated{grant.path.native()};
    for (const auto& p : paths)
        if (!same_path(fs::path(p), grant.path)) updated.push_back(p);
    if (updated.size() > kMaxRecentProjects) updated.resize(kMaxRecentProjects);
    try {
        (void)json(grant.path.native()).dump();  // the JSON writer refuses text that is not UTF-8
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
    TALVO_CHECK(write_json_object_file(file, json{{"paths", updated}}));
    return json(nullptr);
}

}  // namespace talvo::commands
