// Package checks and raw-DEFLATE entry inflation for the page's ZIP reader.
#pragma once

#include "../dispatcher.h"

namespace talvo::commands {

Result<json> decompress_package_entry(const std::string& encoded, std::uint64_t size);

}  // namespace talvo::commands
