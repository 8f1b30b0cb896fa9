/*
 * Supplies tls_calls(), which fills the table of OpenSSL calls on demand.
 */
#include "platform/tls_calls.h"

namespace tarvik {

TARVIK_LIBRARY_OPEN(TlsCalls, tls_calls, "libssl.so.3", TARVIK_TLS_CALLS)

}  // namespace tarvik
