// The answer of a command whose feature this build does not have yet.
#pragma once

#include <string>

#include "../result.h"

namespace talvo::commands {

inline Error unavailable(const std::string& feature) {
    return fail(feature + " is not available in this version yet.");
}

}  // namespace talvo::commands
