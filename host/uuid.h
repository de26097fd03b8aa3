// Random version 4 UUIDs from the system's cryptographic random source, in the hyphenated
// lower-case text form; they serve as tokens and window labels that a page cannot guess.
#pragma once

#include <string>

namespace talvo {

std::string new_uuid_v4();

}  // namespace talvo
