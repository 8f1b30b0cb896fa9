// Protected storage of broadcast passwords in the settings file: the UTF-8
// bytes are sealed by the per-user key store and kept as canonical Base64
// under `protected_password`. Stateless; protecting runs on the settings saver
// thread, restoring on the user-interface thread while loading.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/expected.h"
#include "util/secret_text.h"

namespace tarvik {

inline constexpr const char* kTextPasswordInvalid = "The saved password is invalid.";
inline constexpr const char* kTextPasswordProtectFailed = "The system could not protect or restore the broadcast password.";
inline constexpr const char* kTextPasswordInvalidData = "The system returned invalid protected data.";
inline constexpr const char* kTextPasswordTooLong = "Password is too long";

enum class ProtectDirection { Protect, Restore };

Result<std::vector<std::uint8_t>> protect_password(std::span<const std::uint8_t> bytes, ProtectDirection direction);

// None for an empty password (written as null); otherwise the Base64 text.
Result<std::optional<std::string>> protect_saved_password(std::string_view password);

// The password for a `protected_password` value as read (none: empty
// password), restored straight into memory kept out of crash dumps.
Result<SecretText> decode_saved_password(const std::optional<std::string>& stored);

// Where the key of the passwords lives for the rest of the run: in `folder`
// (a run that must not touch the user's files), or, with none, the user's
// own key (platform/password_store.h). Set before the first password is read.
void keep_password_key_in(std::optional<std::filesystem::path> folder);

}  // namespace tarvik
