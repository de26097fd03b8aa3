// Test support for the file road: temporary folders, fake panels and key store, a host context
// over them, and byte-built ZIP packages. Test code only; never linked into the application.
#pragma once

#include <stdlib.h>
#include <zlib.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../app.h"
#include "../platform/platform.h"
#include "../state.h"

namespace talvo::road_test {

namespace fs = std::filesystem;

// Builds the surroundings that the file commands need in a test. TestHost ties the pieces
// together: its HostContext works on the host's own EditorState and reaches the fakes through
// platform::Services, so a test queues panel answers, runs a command on app, then inspects state,
// panels and keys. TempDir makes a uniquely named folder and removes it with its contents on
// destruction. build_zip turns a list of ZipItem into archive bytes, and accepts false sizes or
// counts so that a reader can be given inconsistent input.
class TempDir {
  public:
    explicit TempDir(const fs::path& base = fs::temp_directory_path()) {
        // mkdtemp writes the chosen suffix over the X characters in place, so it needs a mutable
        // buffer.
        std::string pattern = (base / "talvo-test-XXXXXX").string();
        path_ = fs::path(::mkdtemp(pattern.data()));
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload does not throw on a file system error, as a destructor requires.
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces any old content. The stream closes on return, so a following resize or read sees the
// whole file.
inline void write_file(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Names in a folder that a failed or finished write must not leave behind.
inline std::vector<std::string> temp_files_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string n = e.path().filename().string();
        // Matches at position 0 only: ".tmp12" counts, "a.tmp" does not.
        if (n.rfind(".tmp", 0) == 0) names.push_back(n);
    }
    return names;
}

// Panels that answer from a queue and remember what they were asked.
class FakePanels final : public platform::FilePanels {
  public:
    // Taken from the front, one for each call; nullopt stands for a cancelled panel.
    std::deque<std::optional<fs::path>> answers;
    std::vector<platform::FileFilter> filters;
    std::vector<std::string> suggested;
    int calls = 0;

    std::optional<fs::path> pick_open(const std::string&, const platform::FileFilter& f) override {
        return next(f, "");
    }
    std::optional<fs::path> pick_save(const std::string&, const platform::FileFilter& f,
                                      const std::string& name) override {
        return next(f, name);
    }

  private:
    // Records the call before looking at the queue, so calls without an answer count too. An empty
    // queue acts as a cancel.
    std::optional<fs::path> next(const platform::FileFilter& f, const std::string& name) {
        ++calls;
        filters.push_back(f);
        suggested.push_back(name);
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// An in-memory key store; `before_store` lets a test hold a creator at the store step.
class FakeKeyStore final : public platform::KeyStore {
  public:
    std::function<void()> before_store;
    // While set, find and store fail with this text; remove and size ignore it.
    std::optional<std::string> fail_with;

    Result<std::optional<std::string>> find(const std::string& service,
                                            const std::string& account) override {
        std::lock_guard lock(mutex_);
        if (fail_with) return fail(*fail_with);
        // The newline keeps service and account apart in the joined key, so "ab" with "c" differs
        // from "a" with "bc".
        auto it = items_.find(service + "\n" + account);
        // A missing item is a success holding an empty optional, distinct from a failed lookup.
        if (it == items_.end()) return std::optional<std::string>();
        return std::optional<std::string>(it->second);
    }
    Status store(const std::string& service, const std::string& account, const std::string&,
                 const std::string& secret) override {
        // Runs before the mutex is taken, so a store held here does not block find, remove or size
        // on other threads.
        if (before_store) before_store();
        std::lock_guard lock(mutex_);
        if (fail_with) return fail(*fail_with);
        items_[service + "\n" + account] = secret;
        return ok_status();
    }
    Status remove(const std::string& service, const std::string& account) override {
        std::lock_guard lock(mutex_);
        items_.erase(service + "\n" + account);
        return ok_status();
    }
    std::size_t size() {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::string> items_;
};

// A host context over fakes, with its per-user folders inside a temporary folder.
struct TestHost {
    // Declared first, so it exists before app asks for its path and is removed after the other
    // members are gone.
    TempDir dir;
    EditorState state;
    KeyAccess access;
    FakePanels panels;
    // Points to own_keys_ or to a shared store, which the caller owns and must keep alive longer
    // than this host.
    FakeKeyStore* keys;
    platform::Services services;
    HostContext app;

    // Members initialise in declaration order: keys, then services, then app, each using the one
    // before. Passing the same root and key store to two hosts lets them work on the same folders
    // and secrets.
    explicit TestHost(FakeKeyStore* shared_keys = nullptr, const fs::path* root = nullptr)
        : keys(shared_keys ? shared_keys : &own_keys_),
          services(make_services(&panels, keys)),
          app{state, access, services, paths_for(root ? *root : dir.path())} {}

    // Only names the folders. A test that writes there directly must create them first.
    static AppPaths paths_for(const fs::path& root) {
        AppPaths p;
        p.config_dir = root / "config" / kBundleIdentifier;
        p.data_dir = root / "data" / kBundleIdentifier;
        return p;
    }

  private:
    static platform::Services make_services(FakePanels* panels, platform::KeyStore* keys) {
        platform::Services s;
        s.panels = panels;
        s.keys = keys;
        return s;
    }
    // Constructed after the members above, whose initialisers take only its address.
    FakeKeyStore own_keys_;
};

// ---- byte-built ZIP archives ----

inline void put16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>((v >> 8) & 0xff);
}
inline void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xffff);
    put16(s, v >> 16);
}

struct ZipItem {
    ZipItem(std::string n, std::string d, std::uint16_t m = 0, std::uint16_t f = 0,
            std::optional<std::uint32_t> stated = std::nullopt)
        : name(std::move(n)), data(std::move(d)), method(m), flags(f), stated_size(stated) {}
    std::string name;
    std::string data;  // written as given (already compressed if method 8)
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::optional<std::uint32_t> stated_size;  // the uncompressed size the directory claims
};

struct ZipOptions {
    std::string comment;
    std::optional<std::uint16_t> stated_count;  // overrides the end record's entry count
};

// Local headers with their data go to out while directory records collect in central, which is
// appended at the end. One item named "a" with 3 data bytes takes 34 bytes locally and 47 in the
// directory; with the 22-byte end record that makes 103.
inline std::string build_zip(const std::vector<ZipItem>& items, const ZipOptions& opt = {}) {
    std::string out, central;
    for (const auto& it : items) {
        // Taken before the header is written, so it marks the header's start; the first item gets
        // 0.
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(it.data.data()), static_cast<uInt>(it.data.size())));
        // A stated size goes into both headers, while the compressed size stays the real data
        // length, so the data can still be located.
        const std::uint32_t size =
            it.stated_size.value_or(static_cast<std::uint32_t>(it.data.size()));
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, it.flags);
        put16(out, it.method);
        put32(out, 0);
        put32(out, crc);
        put32(out, static_cast<std::uint32_t>(it.data.size()));
        put32(out, size);
        put16(out, static_cast<std::uint32_t>(it.name.size()));
        put16(out, 0);
        out += it.name;
        out += it.data;
        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, it.flags);
        put16(central, it.method);
        put32(central, 0);
        put32(central, crc);
        put32(central, static_cast<std::uint32_t>(it.data.size()));
        put32(central, size);
        put16(central, static_cast<std::uint32_t>(it.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0);
        put32(central, offset);
        central += it.name;
    }
    // Must be read before central is appended, or it would point past the directory.
    const std::uint32_t dir_offset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // A stated count fills both count fields, so they agree with each other but not with the
    // records present.
    const std::uint16_t count = opt.stated_count.value_or(static_cast<std::uint16_t>(items.size()));
    put16(out, count);
    put16(out, count);
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, dir_offset);
    put16(out, static_cast<std::uint32_t>(opt.comment.size()));
    out += opt.comment;
    return out;
}

// The marker changes only the manifest, which is enough to give packages different bytes and
// hashes.
inline std::vector<ZipItem> project_items(const std::string& marker = "v1") {
    return {{"manifest.json", "{\"marker\": \"" + marker + "\"}\n"},
            {"document.json", "{\"schema\": \"talvo.write.document\"}\n"},
            {"creation-evidence.json", "{\"events\": []}\n"}};
}

inline std::string project_package(const std::string& marker = "v1") {
    return build_zip(project_items(marker));
}

inline std::string deflate_raw(const std::string& data) {
    z_stream z{};
    // Negative window bits select raw deflate without the zlib header and trailer, the form a ZIP
    // entry of method 8 holds.
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound covers the worst case, so a single Z_FINISH call can complete; the string is then
    // cut to the bytes produced.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

}  // namespace talvo::road_test
