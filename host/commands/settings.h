// The user's settings, read and written whole in settings.json of the per-user folder.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "../assets/asset_table.h"
#include "../dispatcher.h"

namespace talvo::commands {

inline constexpr const char* kSettingsFile = "settings.json";

Result<json> preferences_read(HostContext& app);
Result<json> preferences_write(HostContext& app, const json& settings);

// What the window's page needs before its first frame, read when its page loads: for the main
// window {"settings": <the settings object, or null without a file>, "interfaceText": {"en": …,
// <the interface language>: …}}; without "settings" when the file cannot be read (the page then
// asks, and gets the read's message, as before). The interface language is the setting's, or for
// "system" the guess from the environment; a wrong guess only costs the page a fetch.
json start_data(HostContext& app, const std::string& window, const assets::AssetTable* table,
                std::string_view system_language);

// The language the environment asks for, as the web view's navigator.language reads it (LANGUAGE,
// LC_ALL, LC_MESSAGES, LANG, first that is set): its two-letter code in lower case, or empty.
std::string system_language(const std::function<const char*(const char*)>& getenv);

}  // namespace talvo::commands
