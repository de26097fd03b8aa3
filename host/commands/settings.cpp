// settings.json is read and written whole; the host never looks inside the object.
#include "settings.h"

#include "../json_file.h"

namespace talvo::commands {

Result<json> preferences_read(HostContext& app) {
    TALVO_TRY(auto value, read_json_object_file(app.paths.config_dir / kSettingsFile));
    if (!value) return json(nullptr);
    return std::move(*value);
}

Result<json> preferences_write(HostContext& app, const json& settings) {
    TALVO_CHECK(write_json_object_file(app.paths.config_dir / kSettingsFile, settings));
    return json(nullptr);
}

}  // namespace talvo::commands
