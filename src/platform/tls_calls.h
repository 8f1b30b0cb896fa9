// OpenSSL's TLS library, opened by the first encrypted connection
// (platform/net_socket.cpp), not when the program starts: it and the crypto
// library under it are then not mapped and relocated before the window shows.
// Both are bound when opened (library_calls.h), so no call on the thread
// that sends a password goes through the lazy resolver.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/library_calls.h"

namespace tarvik {

// Every call the TLS streams make, by the libraries' own names (the macros
// of OpenSSL's headers included: they expand to SSL_ctrl and the like).
#define TARVIK_TLS_CALLS(X)                                                                                     \
  X(BIO_clear_flags) X(BIO_free) X(BIO_get_data) X(BIO_get_new_index) X(BIO_meth_new) X(BIO_meth_set_create)  \
  X(BIO_meth_set_ctrl) X(BIO_meth_set_destroy) X(BIO_meth_set_puts) X(BIO_meth_set_read) X(BIO_meth_set_write) \
  X(BIO_new) X(BIO_set_data) X(BIO_set_init) X(ERR_clear_error) X(SSL_CTX_ctrl) X(SSL_CTX_free) X(SSL_CTX_new) \
  X(SSL_CTX_set_default_verify_paths) X(SSL_CTX_set_verify) X(SSL_connect) X(SSL_ctrl) X(SSL_free)             \
  X(SSL_get0_param) X(SSL_get_error) X(SSL_get_verify_result) X(SSL_new) X(SSL_read_ex) X(SSL_set1_host)       \
  X(SSL_set_bio) X(SSL_shutdown) X(SSL_write_ex) X(TLS_client_method) X(X509_VERIFY_PARAM_set1_ip_asc)

struct TlsCalls {
  TARVIK_TLS_CALLS(TARVIK_LIBRARY_MEMBER)
};

// The libraries' calls, opened on the first call (from any thread, once);
// nullptr when they are missing or lack one of them.
const TlsCalls* tls_calls() noexcept;

}  // namespace tarvik
