// The server form: the fields of one saved server as the windows edit it,
// declared once for the windows' properties, the page edits, the controllers'
// copies and the settings' own form.
//
//   TARVIK_SERVER_FORM(X, A)        X(A, kind, field, entry member, initial) for all eight
//   TARVIK_SERVER_CONNECTION(X, A)  the seven beside the name (the settings keep these
//                                   once more as their own form)
//
// `kind` is text, number, flag or secret (the password: kept as SecretText,
// util/secret_text.h, wherever the program holds it); the windows name a
// field server_<field>, the saved entry (BroadcastServerEntry) <entry member>. `A` is handed through
// to X untouched, so a row macro can pass on the macro it is filling.
#pragma once

// clang-format off
#define TARVIK_SERVER_CONNECTION(X, A) \
  X(A, text, host, server, "") \
  X(A, number, port, port, 8005) \
  X(A, text, mount, mount, "/live") \
  X(A, text, username, username, "") \
  X(A, secret, password, password, "") \
  X(A, flag, tls, tls, false) \
  X(A, number, bitrate, bitrate, 1)

#define TARVIK_SERVER_FORM(X, A) \
  X(A, text, name, name, "") \
  TARVIK_SERVER_CONNECTION(X, A)
// clang-format on

// The field kinds as a page's control hands them over.
#define TARVIK_SERVER_FORM_QT_text QString
#define TARVIK_SERVER_FORM_QT_number int
#define TARVIK_SERVER_FORM_QT_flag bool
#define TARVIK_SERVER_FORM_QT_secret QString
// A row as a window's value, R(A, type, field, initial); none for the secret
// kind, which each window holds itself as SecretText.
#define TARVIK_SERVER_FORM_WINDOW_VALUE(R, A, kind, field, init) TARVIK_SERVER_FORM_WINDOW_##kind(R, A, field, init)
#define TARVIK_SERVER_FORM_WINDOW_text(R, A, field, init) R(A, QString, field, QStringLiteral(init))
#define TARVIK_SERVER_FORM_WINDOW_number(R, A, field, init) R(A, int, field, init)
#define TARVIK_SERVER_FORM_WINDOW_flag(R, A, field, init) R(A, bool, field, init)
#define TARVIK_SERVER_FORM_WINDOW_secret(R, A, field, init)
// The kinds as the settings read them from the main window (the password
// is looked at in the window's own memory, not copied).
#define TARVIK_SERVER_FORM_STD_text std::string
#define TARVIK_SERVER_FORM_STD_number std::int32_t
#define TARVIK_SERVER_FORM_STD_flag bool
#define TARVIK_SERVER_FORM_STD_secret std::string_view
