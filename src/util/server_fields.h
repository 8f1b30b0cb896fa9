// The fields of one saved server, declared once for the windows' properties,
// the page edits, the controllers' copies and the settings' own form:
//
//   TARVIK_SERVER_FIELDS(X, A)      all eight
//   TARVIK_SERVER_CONNECTION(X, A)  the seven beside the name (the settings keep these
//                                   once more as their own form, top-level keys of
//                                   settings.json)
//
// One row per field: X(A, kind, field, entry member, initial, where, rule, key).
//   kind           text, number, flag or secret: how the windows hold it (the password
//                  is kept as SecretText, util/secret_text.h, wherever the program holds it)
//   field          the windows' property is server_<field>
//   entry member   the saved entry's (BroadcastServerEntry) member
//   initial        the form's empty value
//   where, rule,   how settings.json keeps the field in the settings' own form (the
//   key            columns of TARVIK_SETTINGS_KEYS, settings/settings_file.h); the name
//                  is kept only inside each saved server, so its row has none
// `A` is handed through to X untouched, so a row macro can pass on the macro
// it is filling.
#pragma once

// clang-format off
#define TARVIK_SERVER_CONNECTION(X, A) \
  X(A, text,   host,     server,   "",      value,    text,    server) \
  X(A, number, port,     port,     8005,    value,    port,    port) \
  X(A, text,   mount,    mount,    "/live", value,    text,    mount) \
  X(A, text,   username, username, "",      value,    text,    username) \
  X(A, secret, password, password, "",      document, secret,  protected_password) \
  X(A, flag,   tls,      tls,      false,   value,    flag,    tls) \
  X(A, number, bitrate,  bitrate,  1,       value,    bitrate, bitrate)

#define TARVIK_SERVER_FIELDS(X, A) \
  X(A, text,   name,     name,     "",      none,     none,    none) \
  TARVIK_SERVER_CONNECTION(X, A)
// clang-format on
