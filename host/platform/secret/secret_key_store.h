// The key store over the freedesktop Secret Service (libsecret): one generic-password item per
// signing identity, found by service and account. There is no fallback to a plain file.
#pragma once

#include <memory>

#include "../platform.h"

namespace talvo::platform {

std::unique_ptr<KeyStore> make_secret_key_store();

}  // namespace talvo::platform
