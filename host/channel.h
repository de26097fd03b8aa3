// The command channel's entry: checks the calling window's allow-list, routes platform-service
// calls ("plugin:...") and hands the host's own commands to the dispatcher.
#pragma once

#include "dispatcher.h"

namespace talvo {

// Page messages carry at most a document model, a few dozen levels deep; deeper arguments are
// refused before parsing, since serialising them back (replies, settings) recurses per level.
inline constexpr std::size_t kMaxArgumentDepth = 256;
inline constexpr const char* kArgumentsTooDeep = "The command's arguments are nested too deeply.";

// The arguments of one invocation from their JSON text: an object for text that does not
// parse (commands then see their arguments missing), a message for text nested too deeply.
Result<json> parse_arguments(std::string_view text);

class Channel {
  public:
    Channel(HostContext& app, Dispatcher& dispatcher) : app_(app), dispatcher_(dispatcher) {}
    // Exactly one reply reaches `resolve` for every invocation.
    void invoke(const std::string& name, json args, const std::string& window, Resolver resolve);

  private:
    Reply platform_service(const std::string& name, const json& args, const std::string& window);
    HostContext& app_;
    Dispatcher& dispatcher_;
};

}  // namespace talvo
