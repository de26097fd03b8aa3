// Open and save panels and opening by path. A failed command registers no grant: every check,
// the UTF-8 test of the path included, runs before the grant is made.
#include "files.h"

#include <array>
#include <cerrno>
#include <string_view>

#include "../crypto.h"
#include "../paths.h"
#include "grants.h"
#include "recent.h"

namespace talvo::commands {
namespace fs = std::filesystem;

namespace {

// One row per format: the kind the page sends, the label shown in the save panel, and the
// extension without its dot.
struct SaveKind {
    std::string_view kind;
    std::string_view filter;
    std::string_view extension;
};

constexpr std::array<SaveKind, 7> kSaveKinds{{
    {"odt", "OpenDocument Text", "odt"},
    {"pdf", "Portable Document Format", "pdf"},
    {"txt", "Plain Text", "txt"},
    {"rtf", "Rich Text Format", "rtf"},
    {"html", "HTML", "html"},
    {"json", "CSL-JSON", "json"},
    {"twrite", "Talvo Voduz Project", "twrite"},
}};

// Extensions that mark a name as meant for another format (rtf and json are not among them).
constexpr std::array<std::string_view, 6> kKnownExtensions{"pdf",  "odt",  "txt",
                                                           "html", "docx", "twrite"};

// Matches the exact spelling, so "PDF" is unknown. The pointer refers to the static table and
// stays valid for the whole run.
const SaveKind* find_kind(const std::string& kind) {
    for (const auto& k : kSaveKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// One code point of UTF-8 text and its byte length; a stray byte counts as itself.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte alone gives the length, and the next line throws out bytes that cannot lead a
    // sequence as well as sequences that run past the end. For C3 A9 the length is 2, the lead
    // contributes 3, and (3 << 6) | 0x29 gives U+00E9. The returned length is at least 1, which is
    // what lets code_points move forward on broken input.
    std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (c >= 0x80 && (c < 0xC2 || c > 0xF4 || i + len > s.size())) return {c, 1};
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) return {c, 1};
        cp = (cp << 6) | (cc & 0x3F);
    }
    return {cp, len};
}

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The slices are views into s, so they must not outlive its storage. Joined in order they give
// back the input byte for byte, including bytes that did not decode.
std::vector<std::pair<char32_t, std::string_view>> code_points(std::string_view s) {
    std::vector<std::pair<char32_t, std::string_view>> out;
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, len] = decode_at(s, i);
        out.emplace_back(cp, s.substr(i, len));
        i += len;
    }
    return out;
}

// Works on whole code points, so a multi-byte space such as U+3000 is removed entirely and no
// other character is split.
std::string trim_unicode(std::string_view s) {
    auto cps = code_points(s);
    std::size_t b = 0, e = cps.size();
    while (b < e && is_unicode_space(cps[b].first)) ++b;
    while (e > b && is_unicode_space(cps[e - 1].first)) --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i) out += cps[i].second;
    return out;
}

// The extension of a file name as Rust-like path rules see it: after the last dot, none for a
// name without a dot or one whose only dot leads it.
std::optional<std::string> extension_of(const fs::path& path) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    // The name ".." needs its own test because its last dot is at index 1, not 0. "a.tar.gz" gives
    // "gz" and ".twrite" gives none, while "a." gives an empty extension, which is not the same as
    // none.
    if (name.empty() || name == ".." || dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// A path that ends in a slash has an empty file name, so it is refused along with "." and "..".
bool has_file_name(const fs::path& path) {
    const std::string name = path.filename().native();
    return !name.empty() && name != "." && name != "..";
}

json save_target(const std::string& token, const std::string& path, const std::string& kind) {
    return json{{"format", kind}, {"path", path}, {"token", token}};
}

}  // namespace

// Replaces one code point by one underscore, so "a/b:c" becomes "a_b_c" and the count of code
// points never grows.
std::string sanitize_file_name(const std::string& text) {
    std::string out;
    for (auto [cp, bytes] : code_points(text)) {
        const bool control = cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F);
        // The ASCII test must come before the narrowing cast: U+012F cut down to a char would be
        // 0x2F, a slash, and a harmless letter would be replaced.
        const bool reserved =
            cp < 0x80 &&
            std::string_view("\\/:*?\"<>|").find(static_cast<char>(cp)) != std::string_view::npos;
        if (control || reserved)
            out += '_';
        else
            out += bytes;
    }
    return out;
}

std::string suggested_file_name(const std::string& title, const std::string& extension) {
    std::string name = trim_unicode(title);
    const std::string suffix = "." + extension;
    // Repeated, so that a title which already carries the extension does not end up with two:
    // "Report.odt.odt" for odt shrinks to "Report" and leaves as "Report.odt".
    while (name.size() >= suffix.size() &&
           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    auto cps = code_points(name);
    // The limit counts code points, not bytes, so the cut never falls inside a character. The
    // extension is added afterwards and is not counted.
    if (cps.size() > kSuggestedNameChars) {
        std::string cut;
        for (std::size_t i = 0; i < kSuggestedNameChars; ++i) cut += cps[i].second;
        name = cut;
    }
    name = sanitize_file_name(name);
    // Catches a blank title and one made only of the extension: ".pdf" saved as pdf is stripped to
    // nothing and becomes "Document.pdf".
    if (trim_unicode(name).empty()) name = "Document";
    return name + suffix;
}

// There are three ways out. For odt, "A.ODT" is accepted unchanged because case is ignored,
// "a.pdf" is refused because it names another format, and "notes.v2" has an extension outside the
// known list and becomes "notes.v2.odt".
Result<fs::path> ensure_save_extension(const fs::path& path, const std::string& extension) {
    auto ext = extension_of(path);
    if (ext && is_valid_utf8(*ext) && ascii_iequals(*ext, extension)) return path;
    if (ext) {
        for (auto known : kKnownExtensions)
            if (ascii_iequals(*ext, known))
                return fail("The selected format requires a file name ending in ." + extension +
                            ".");
    }
    if (!has_file_name(path)) return fail(kInvalidFileName);
    fs::path extended = path;
    // Appends to the whole file name instead of swapping the extension, which keeps a dot that
    // belongs to the name.
    extended.replace_filename(path.filename().native() + "." + extension);
    // The user picked the shorter name in the panel, so nobody has agreed to overwrite the
    // extended one. Anything already there, of whatever kind, ends the save.
    TALVO_TRY(EntryKind kind, examine_entry(extended));
    if (kind != EntryKind::Absent)
        return fail("The ." + extension +
                    " file already exists. Enter its full name so you can confirm replacement in "
                    "the save dialog.");
    return extended;
}

Result<fs::path> dialog_path_to_pathbuf(const std::string& text) {
    const auto colon = text.find(':');
    // Text counts as a URL when the first character outside the scheme alphabet is the colon
    // itself. "/tmp/a:b" starts with a slash and "my file:1" has a space before the colon, so both
    // stay plain paths.
    const bool is_url = !text.empty() && text[0] != '/' && colon != std::string::npos &&
                        colon > 0 &&
                        text.find_first_not_of(
                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                            "0123456789+-.") == colon;
    if (!is_url) return fs::path(text);
    std::string_view rest = std::string_view(text).substr(colon + 1);
    if (rest.substr(0, 2) != "//") return fail(kUrlNotPath);
    rest.remove_prefix(2);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return fail(kUrlNotPath);
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !ascii_iequals(host, "localhost")) return fail(kUrlNotPath);
    std::string_view encoded = rest.substr(slash);
    // Cut before decoding, so that an escaped %3F or %23 survives as a real "?" or "#" in the file
    // name.
    encoded = encoded.substr(0, encoded.find_first_of("?#"));
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        // Both digits must exist and be hexadecimal. Otherwise the percent sign is kept as it
        // stands, so a name ending in "100%" passes through unchanged.
        if (encoded[i] == '%' && i + 2 < encoded.size() && hex(encoded[i + 1]) >= 0 &&
            hex(encoded[i + 2]) >= 0) {
            const char byte = static_cast<char>(hex(encoded[i + 1]) * 16 + hex(encoded[i + 2]));
            // A decoded NUL or slash inside a segment cannot be part of a file name.
            if (byte == '\0' || byte == '/') return fail(kUrlNotPath);
            path += byte;
            i += 2;
        } else {
            path += encoded[i];
        }
    }
    return fs::path(path);
}

Result<json> pick_project(HostContext& app, const std::string& window,
                          const PackageDelivery& delivery) {
    platform::FileFilter filter{kProjectFilterName, {kProjectExtension}};
    auto picked = app.platform.panels->pick_open(window, filter);
    // Closing the panel without a choice is not an error: the page gets null.
    if (!picked) return json(nullptr);
    TALVO_TRY(fs::path path, dialog_path_to_pathbuf(picked->native()));
    return open_project_at_path(app.state, path, delivery);
}

Result<json> pick_save(HostContext& app, const std::string& window, const std::string& kind,
                       const std::string& title) {
    const SaveKind* k = find_kind(kind);
    if (!k) return fail(kUnknownFormat);
    const std::string extension(k->extension);
    platform::FileFilter filter{std::string(k->filter), {extension}};
    auto picked =
        app.platform.panels->pick_save(window, filter, suggested_file_name(title, extension));
    if (!picked) return json(nullptr);
    TALVO_TRY(fs::path chosen, dialog_path_to_pathbuf(picked->native()));

    if (chosen.empty() || chosen == chosen.root_path()) return fail(kChooseLocalDirectory);
    // Only the folder is made canonical, since the file itself may not exist yet; the chosen name
    // is then joined to the resolved folder.
    TALVO_TRY(fs::path folder, canonical_path(chosen.parent_path()));
    if (!has_file_name(chosen)) return fail(kInvalidFileName);
    const fs::path candidate = folder / chosen.filename();
    TALVO_TRY(fs::path final_path, ensure_save_extension(candidate, extension));

    std::optional<Sha256> hash;
    // If the extension was added, ensure_save_extension has just found nothing at that path, so
    // there is nothing to hash. If the name was kept, a file may be there, and the hash of its
    // present bytes goes into the grant. An empty hash means that no file was found.
    if (same_path(final_path, candidate)) {
        TALVO_TRY(EntryKind there, examine_entry(final_path));
        if (there == EntryKind::Other) return fail(kNotRegularChoice);
        if (there == EntryKind::RegularFile) {
            TALVO_TRY(std::string bytes, read_project_file(final_path));
            hash = sha256(bytes);
        }
    }
    TALVO_TRY(std::string text, path_text(final_path));
    TALVO_TRY(std::string token, register_grant(app.state, final_path, hash));
    return save_target(token, text, kind);
}

Result<json> open_recent_project(HostContext& app, const std::string& path,
                                 const PackageDelivery& delivery) {
    // The page's path is only compared with the stored list, so a path that is not on it is
    // refused before its location is examined.
    TALVO_TRY(std::vector<std::string> listed, load_recent_projects(recent_projects_path(app)));
    const fs::path given(path);
    bool found = false;
    for (const auto& p : listed) found = found || same_path(fs::path(p), given);
    if (!found) return fail(kNotInRecentList);
    TALVO_TRY(fs::path canonical, canonical_path(given));
    // A listed path whose canonical form is no longer the same now leads somewhere else, and is
    // refused instead of followed.
    if (!same_path(canonical, given)) return fail(kLocationChanged);
    return open_project_at_path(app.state, canonical, delivery);
}

Result<json> launch_project(HostContext& app, const PackageDelivery& delivery) {
    std::optional<fs::path> launch;
    {
        TALVO_TRY(auto slot, app.state.launch_path.lock());
        // Swapping with an empty value takes the path and clears the slot in one step under the
        // lock, so a second call gets null, even if opening the project failed the first time. The
        // inner block releases the lock before the file is opened.
        launch.swap(*slot);
    }
    if (!launch) return json(nullptr);
    return open_project_at_path(app.state, *launch, delivery);
}

}  // namespace talvo::commands
