// The server fields (util/server_fields.h) as the windows hold them: each
// kind's type as a page's control hands it over, a row as a window's value,
// and the fields whose typed text the entry check can find a problem in.
#pragma once

#include <QString>

#include "util/server_fields.h"

// clang-format off
#define TARVIK_SERVER_FIELD_QT_text QString
#define TARVIK_SERVER_FIELD_QT_number int
#define TARVIK_SERVER_FIELD_QT_flag bool
#define TARVIK_SERVER_FIELD_QT_secret QString

// A row as a window's value, R(A, type, field, initial); none for the secret
// kind, which each window holds itself as SecretText.
#define TARVIK_SERVER_FIELD_WINDOW_VALUE(R, A, kind, field, init) TARVIK_SERVER_FIELD_WINDOW_##kind(R, A, field, init)
#define TARVIK_SERVER_FIELD_WINDOW_text(R, A, field, init) R(A, QString, field, QStringLiteral(init))
#define TARVIK_SERVER_FIELD_WINDOW_number(R, A, field, init) R(A, int, field, init)
#define TARVIK_SERVER_FIELD_WINDOW_flag(R, A, field, init) R(A, bool, field, init)
#define TARVIK_SERVER_FIELD_WINDOW_secret(R, A, field, init)

// The fields a problem is shown for, P(A, field): the window's value is
// server_<field>_problem, the entry check's (ServerFieldProblems) member <field>.
#define TARVIK_SERVER_PROBLEMS(P, A) \
  P(A, host) \
  P(A, port) \
  P(A, mount) \
  P(A, username) \
  P(A, password)
// clang-format on
