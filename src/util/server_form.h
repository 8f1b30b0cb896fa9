// The server form: the fields of one saved server as the windows edit it,
// declared once for the windows' properties, the page edits, the controllers'
// copies and the settings' own form.
//
//   TARVIK_SERVER_FORM(X, A)        X(A, kind, field, entry member, initial) for all eight
//   TARVIK_SERVER_CONNECTION(X, A)  the seven beside the name (the settings keep these
//                                   once more as their own form)
//
// `kind` is text, number or flag; the windows name a field server_<field>,
// the saved entry (BroadcastServerEntry) <entry member>. `A` is handed through
// to X untouched, so a row macro can pass on the macro it is filling.
#pragma once

// clang-format off
#define TARVIK_SERVER_CONNECTION(X, A) \
  X(A, text, host, server, "") \
  X(A, number, port, port, 8005) \
  X(A, text, mount, mount, "/live") \
  X(A, text, username, username, "") \
  X(A, text, password, password, "") \
  X(A, flag, tls, tls, false) \
  X(A, number, bitrate, bitrate, 1)

#define TARVIK_SERVER_FORM(X, A) \
  X(A, text, name, name, "") \
  TARVIK_SERVER_CONNECTION(X, A)
// clang-format on

// The field kinds as the user interface holds them.
#define TARVIK_SERVER_FORM_QT_text QString
#define TARVIK_SERVER_FORM_QT_number int
#define TARVIK_SERVER_FORM_QT_flag bool
#define TARVIK_SERVER_FORM_QT_INIT_text(v) QStringLiteral(v)
#define TARVIK_SERVER_FORM_QT_INIT_number(v) v
#define TARVIK_SERVER_FORM_QT_INIT_flag(v) v
// ... and as the settings hold them.
#define TARVIK_SERVER_FORM_STD_text std::string
#define TARVIK_SERVER_FORM_STD_number std::int32_t
#define TARVIK_SERVER_FORM_STD_flag bool
