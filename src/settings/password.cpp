/*
 * Turns a password into the Base64 text kept in the settings and back again. Both ways pass
 * through protect_password, which calls the key store and puts its errors into user texts. Saving
 * seals before it encodes; loading decodes before it restores, then checks the result as text.
 */
#include "settings/password.h"

#include <string.h>

#include "platform/password_store.h"
#include "util/base64.h"
#include "util/secret_traces.h"
#include "util/utf8.h"

namespace tarvik {

Result<std::vector<std::uint8_t>> protect_password(std::span<const std::uint8_t> bytes, ProtectDirection direction) {
  // Compared in 64 bits: 4294967295 bytes pass, 4294967296 are refused before the key store is
  // called.
  if (bytes.size() >= (std::uint64_t{1} << 32)) return fail(kTextPasswordTooLong);
  auto r = direction == ProtectDirection::Protect ? protect_bytes(bytes) : restore_bytes(bytes);
  if (!r) return fail(r.error() == PasswordStoreError::InvalidData ? kTextPasswordInvalidData : kTextPasswordProtectFailed);
  return std::move(*r);
}

Result<std::optional<std::string>> protect_saved_password(std::string_view password) {
  if (password.empty()) return std::optional<std::string>();
  const SecretTraceWipe wipe;  // what the sealing left of the password
  auto sealed = protect_password(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()),
      ProtectDirection::Protect);
  if (!sealed) return fail(sealed.error());
  return std::optional<std::string>(base64_encode(*sealed));
}

Result<SecretText> decode_saved_password(const std::optional<std::string>& stored) {
  if (!stored) return SecretText();
  const SecretTraceWipe wipe;  // what the opening left of the password
  auto bytes = base64_decode(*stored);
  if (!bytes) return fail(kTextPasswordInvalid);
  auto plain = protect_password(*bytes, ProtectDirection::Restore);
  if (!plain) return fail(plain.error());
  SecretText text(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  explicit_bzero(plain->data(), plain->size());  // no plain copy left in freed memory
  // The check reads text, because plain is all zeros by now. Wiping first means that a refusal
  // here leaves no readable bytes in plain either.
  if (!is_valid_utf8(text.view())) return fail(kTextPasswordInvalid);
  return text;
}

void keep_password_key_in(std::optional<std::filesystem::path> folder) { use_password_key_folder(std::move(folder)); }

}  // namespace tarvik
