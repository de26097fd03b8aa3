// settings.json is read and written whole; the host never looks inside the object.
#include "settings.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "../app_config.h"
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

namespace {

constexpr std::array<std::string_view, 3> kInterfaceLanguages{{"en", "hr", "sl"}};

bool interface_language(std::string_view code) {
    return std::find(kInterfaceLanguages.begin(), kInterfaceLanguages.end(), code) !=
           kInterfaceLanguages.end();
}

// The language the page will show: the setting's when it names one, else the system's.
std::string chosen_language(const json& settings, std::string_view system) {
    if (settings.is_object() && settings.contains("ui") && settings["ui"].is_object()) {
        const json& ui = settings["ui"];
        if (ui.contains("language") && ui["language"].is_string()) {
            std::string value = ui["language"].get<std::string>();
            std::transform(value.begin(), value.end(), value.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (interface_language(value)) return value;
        }
    }
    return interface_language(system) ? std::string(system) : std::string("en");
}

void add_interface_text(json& start, const assets::AssetTable& table, const std::string& code) {
    auto served = assets::serve(table, "/assets/i18n/" + code + ".json");
    if (!served.ok()) return;
    json text = json::parse(served.value().bytes, nullptr, false);
    if (text.is_object()) start["interfaceText"][code] = std::move(text);
}

// Whether the web view has ever stored anything; when unsure, it has.
bool page_store_exists(const HostContext& app) {
    std::error_code error;
    const bool exists =
        std::filesystem::exists(app.paths.data_dir / config::kWebViewDataDir, error);
    return exists || error;
}

}  // namespace

json start_data(HostContext& app, const std::string& window, const assets::AssetTable* table,
                std::string_view system_language) {
    json start = json::object();
    if (window != kMainWindow) return start;
    auto settings = preferences_read(app);
    if (settings.ok()) start["settings"] = settings.value();
    // Without a file the page looks once for the settings an older version kept in its own store,
    // which answers only after the page has loaded: nothing to look for where none was ever made.
    if (settings.ok() && settings.value().is_null() && !page_store_exists(app))
        start["pageStore"] = false;
    if (!table) return start;
    const std::string language =
        chosen_language(settings.ok() ? settings.value() : json(), system_language);
    add_interface_text(start, *table, "en");
    if (language != "en") add_interface_text(start, *table, language);
    return start;
}

std::string system_language(const std::function<const char*(const char*)>& getenv) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = getenv(name);
        if (!value || !*value) continue;
        std::string code;
        for (const char* c = value;
             *c && std::isalpha(static_cast<unsigned char>(*c)) && code.size() < 3; ++c)
            code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
        return code.size() == 2 ? code : std::string();
    }
    return {};
}

}  // namespace talvo::commands
