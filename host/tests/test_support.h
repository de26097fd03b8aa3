// Shared test scaffolding: a host context over the fake platform in a temporary home folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "app.h"
#include "dispatcher.h"
#include "platform/fake/fake_platform.h"

namespace talvo::testing {

class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("talvo-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// A complete host over fakes: state, key access, platform doubles and per-user folders.
struct TestHost {
    TempDir dir;
    EditorState state;
    KeyAccess access;
    platform::fake::FakePlatform platform;
    HostContext app{state, access, platform.services,
                    AppPaths{dir.path() / "config", dir.path() / "data", {dir.path() / "legacy"}}};
};

// Runs every task at once on the calling thread (replies still go through the main queue).
class InlineTasks final : public TaskRunner {
  public:
    std::vector<RunsOn> spawned;
    void spawn(RunsOn where, std::function<void()> work) override {
        spawned.push_back(where);
        work();
    }
};

}  // namespace talvo::testing
