// libsecret's synchronous calls run their own private main context, so they are safe from the
// main thread and from workers alike. Secrets are freed with secret_password_free, which wipes.
#include "secret_key_store.h"

#include <libsecret/secret.h>

namespace talvo::platform {
namespace {

// Items carry the service and account attributes of a macOS generic password.
const SecretSchema* key_schema() {
    // Static, because callers get a pointer to it. With SECRET_SCHEMA_NONE libsecret matches the
    // schema name as well as the attributes, so renaming the schema would make items already
    // stored impossible to find. The null name ends the attribute list.
    static const SecretSchema schema = {"com.talvo.voduz.SigningKey",
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Takes ownership of the error: the message is copied before the error is freed. The fallback
// serves when the library gave no error or no message.
Error store_error(GError* error, const char* fallback) {
    std::string message = error && error->message ? error->message : fallback;
    if (error) g_error_free(error);
    return fail(message);
}

// Holds no state; each call names the item by service and account. The attribute arguments are
// variadic, so the closing nullptr is required.
class SecretKeyStore final : public KeyStore {
  public:
    Result<std::optional<std::string>> find(const std::string& service,
                                            const std::string& account) override {
        GError* error = nullptr;
        gchar* secret =
            secret_password_lookup_sync(key_schema(), nullptr, &error, "service", service.c_str(),
                                        "account", account.c_str(), nullptr);
        // A null secret means either a failure or no such item, and only the error tells them
        // apart, so it is tested first.
        if (error) return store_error(error, "The key store could not be read.");
        if (!secret) return std::optional<std::string>();
        // Copied because libsecret's buffer is released on the next line.
        std::string value(secret);
        secret_password_free(secret);
        return std::optional<std::string>(std::move(value));
    }

    Status store(const std::string& service, const std::string& account, const std::string& label,
                 const std::string& secret) override {
        GError* error = nullptr;
        // An item with the same service and account is updated, not duplicated. The label is for
        // display and plays no part in lookups.
        gboolean ok = secret_password_store_sync(
            key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
            "service", service.c_str(), "account", account.c_str(), nullptr);
        if (!ok || error) return store_error(error, "The key store could not be written.");
        return ok_status();
    }

    Status remove(const std::string& service, const std::string& account) override {
        GError* error = nullptr;
        // The returned boolean is also false when nothing matched, so it is ignored and only an
        // error counts as failure.
        secret_password_clear_sync(key_schema(), nullptr, &error, "service", service.c_str(),
                                   "account", account.c_str(), nullptr);
        if (error) return store_error(error, "The key store could not be changed.");
        return ok_status();
    }
};

}  // namespace

// Construction does not contact the secret service; the first call on the store does.
std::unique_ptr<KeyStore> make_secret_key_store() {
    return std::make_unique<SecretKeyStore>();
}

}  // namespace talvo::platform
