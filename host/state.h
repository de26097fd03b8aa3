// The host's two managed state objects, created once at start-up and lent by reference
// to every command. Locks guard only map lookups and updates (and whole writes/signing).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lock.h"

namespace talvo {

using Sha256 = std::array<std::uint8_t, 32>;

// What a token stands for: one file the user picked or opened.
struct FileGrant {
    std::filesystem::path path;
    std::optional<Sha256> content_sha256;  // none: the file did not exist when granted
};

// An opened project's bytes waiting for its window's page to read them once.
struct HeldPackage {
    std::string window;
    std::string bytes;
    std::chrono::steady_clock::time_point until;
};

// The print payload exactly as the page sent it.
struct PrintJob {
    nlohmann::json payload;
};

// One-shot completion of a native PDF capture; nothing registers one on this platform.
struct PendingPdfExport {
    std::function<void(std::optional<std::string> error)> complete;
};

struct EditorState {
    Guarded<std::map<std::string, FileGrant>> grants;
    Guarded<std::map<std::string, PrintJob>> print_jobs;
    Guarded<std::map<std::string, HeldPackage>> held_packages;
    Guarded<std::map<std::string, PendingPdfExport>> pending_pdf_exports;
    PoisonLock recent_lock;
    PoisonLock write_lock;  // always taken before the grants lock
    Guarded<std::optional<std::filesystem::path>> launch_path;
    std::atomic<bool> dirty{false};
    // The main window's web process died: its page can no longer answer a close request.
    std::atomic<bool> page_lost{false};
};

// Serialises every use of the signing identity: lookup, creation and signing.
struct KeyAccess {
    PoisonLock lock;
};

}  // namespace talvo
