// Picking a picture, audio, video or CSL-JSON file for the page: the system open panel with one
// filter, then the file's bytes. The page gets the bytes, never the path, and no file grant.
#pragma once

#include <string>
#include <vector>

#include "../dispatcher.h"

namespace talvo::commands {

inline constexpr const char* kUnknownAttachmentKind = "Unknown attachment type.";
inline constexpr const char* kUnsupportedAttachment = "Choose a supported file type.";
inline constexpr const char* kAttachmentFallbackName = "Attachment";

struct AttachmentFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// The panel filter of a kind, or none for a kind that is not known.
const AttachmentFilter* attachment_filter(const std::string& kind);

Result<json> pick_attachment(HostContext& app, const std::string& window, const std::string& kind);

}  // namespace talvo::commands
