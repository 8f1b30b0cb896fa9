// Per-user protection of stored secrets (the broadcast passwords). Bytes are
// sealed with XChaCha20-Poly1305 under a random 32-byte key kept in
// $XDG_DATA_HOME/Tarvik DJ/password.key (else ~/.local/share/Tarvik DJ/), a
// 0600 file in a 0700 folder owned by the user. The key is created on the first
// protect; restoring never creates one. Sealed form: version byte, 24-byte
// nonce, ciphertext with its tag.
// Thread-safe: key creation is race-free; the only state is the key folder
// of a session check (below).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "util/expected.h"

namespace tarvik {

enum class PasswordStoreError {
  Failed,       // key missing or unusable, data damaged or sealed under another key
  InvalidData,  // the platform handed back something unusable
};

// Where the key lives: in the folder set below, else from the environment;
// none when no folder resolves.
std::optional<std::filesystem::path> password_key_path();

// A run that must not touch the user's files (the session checks) keeps its
// key in `folder` instead, under the same rules; none goes back to the
// user's. Set it before the first protect or restore of the run.
void use_password_key_folder(std::optional<std::filesystem::path> folder);

expected<std::vector<std::uint8_t>, PasswordStoreError> protect_bytes(std::span<const std::uint8_t> plain);
expected<std::vector<std::uint8_t>, PasswordStoreError> restore_bytes(std::span<const std::uint8_t> sealed);

}  // namespace tarvik
