// The command channel's entry: checks the calling window's allow-list, routes platform-service
// calls ("plugin:...") and hands the host's own commands to the dispatcher.
#pragma once

#include "dispatcher.h"

namespace talvo {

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
