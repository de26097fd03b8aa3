/*
 * Carries a page's call from argument text to a single reply. Argument text is checked for depth
 * before it is parsed, and invoke then settles permission before anything runs. Names starting
 * with "plugin:" are answered at once from the platform services; the rest go to the dispatcher,
 * which receives the resolver and answers through it. Failures travel as replies holding a
 * message.
 */
#include "channel.h"

#include "app_config.h"
#include "json_file.h"

namespace talvo {

Result<json> parse_arguments(std::string_view text) {
    if (json_nesting_exceeds(text, kMaxArgumentDepth)) return fail(kArgumentsTooDeep);
    json args = json::parse(text, nullptr, false);
    if (args.is_discarded()) args = json::object();
    return args;
}

namespace {

Reply status_reply(const Status& st) {
    return st.ok() ? Reply::success(nullptr) : Reply::failure(st.error());
}

// A missing key, a value of another type and arguments that are not an object all read as an empty
// string. write_text without a text thus writes an empty one, while open_url without a url is
// refused by the allow-list.
std::string string_arg(const json& args, const char* key) {
    if (args.is_object() && args.contains(key) && args[key].is_string())
        return args[key].get<std::string>();
    return {};
}

}  // namespace

void Channel::invoke(const std::string& name, json args, const std::string& window,
                     Resolver resolve) {
    // Permission comes before lookup, so a print window asking for an unknown name hears "not
    // allowed", not "not found".
    if (!config::command_allowed(window, name)) {
        resolve(Reply::failure("command " + name + " not allowed in window " + window));
        return;
    }
    if (name.starts_with("plugin:")) {
        resolve(platform_service(name, args, window));
        return;
    }
    // The resolver is not moved, because it is still needed when dispatch returns false. That
    // result has to mean that dispatch did not answer, or the page's call would be resolved twice.
    if (!dispatcher_.dispatch(name, std::move(args), window, resolve))
        resolve(Reply::failure("command " + name + " not found"));
}

Reply Channel::platform_service(const std::string& name, const json& args,
                                const std::string& window) {
    auto& p = app_.platform;
    if (name == "plugin:opener|open_url") {
        std::string url = string_arg(args, "url");
        if (!config::url_allowed(url)) return Reply::failure("Not allowed to open url " + url);
        return status_reply(p.opener->open(url));
    }
    if (name == "plugin:clipboard-manager|read_text") {
        auto clip = p.pasteboard->read();
        if (!clip.ok()) return Reply::failure(clip.error());
        // A clipboard without text is a success with an empty string; only a failed read is an
        // error.
        return Reply::success(clip.value().text.value_or(""));
    }
    if (name == "plugin:clipboard-manager|write_text")
        return status_reply(p.pasteboard->write_text(string_arg(args, "text")));
    if (name == "plugin:clipboard-manager|write_html")
        return status_reply(
            p.pasteboard->write_html(string_arg(args, "html"), string_arg(args, "altText")));
    if (name == "plugin:window|toggle_maximize")
        return status_reply(p.windows->toggle_maximize(window));
    if (name == "plugin:window|set_fullscreen") {
        bool on = args.is_object() && args.value("fullscreen", false);
        return status_reply(p.windows->set_fullscreen(window, on));
    }
    return Reply::failure("command " + name + " not found");
}

}  // namespace talvo
