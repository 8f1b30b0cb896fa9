// The sound server's client library, opened when the first audio host is
// (platform/pulse.cpp), not when the program starts: it and what it brings
// (the server's own file and codec libraries, eleven in all) are then not
// mapped and relocated before the window shows, nor searched by every symbol
// lookup of the libraries the window loads after them.
#pragma once

#include <pulse/pulseaudio.h>

#include "platform/library_calls.h"

namespace tarvik {

// Every call the back end makes, by the library's own names.
#define TARVIK_PULSE_CALLS(X)                                                                                        \
  X(pa_channel_map_init_auto) X(pa_channel_map_init_extend) X(pa_context_connect) X(pa_context_disconnect)          \
  X(pa_context_errno) X(pa_context_get_server_info) X(pa_context_get_sink_info_list)                                  \
  X(pa_context_get_source_info_list) X(pa_context_get_state) X(pa_context_new) X(pa_context_unref)                    \
  X(pa_mainloop_dispatch) X(pa_mainloop_free) X(pa_mainloop_get_api) X(pa_mainloop_new) X(pa_mainloop_poll)          \
  X(pa_mainloop_prepare) X(pa_mainloop_wakeup) X(pa_operation_cancel) X(pa_operation_get_state)                       \
  X(pa_operation_unref) X(pa_stream_begin_write) X(pa_stream_cancel_write) X(pa_stream_connect_playback)              \
  X(pa_stream_connect_record) X(pa_stream_cork) X(pa_stream_disconnect) X(pa_stream_drop)                             \
  X(pa_stream_get_buffer_attr) X(pa_stream_get_state) X(pa_stream_new) X(pa_stream_peek)                              \
  X(pa_stream_set_read_callback) X(pa_stream_set_state_callback) X(pa_stream_set_underflow_callback)                  \
  X(pa_stream_set_write_callback) X(pa_stream_unref) X(pa_stream_writable_size) X(pa_stream_write) X(pa_strerror)

struct PulseCalls {
  TARVIK_PULSE_CALLS(TARVIK_LIBRARY_MEMBER)
};

// The library's calls, the library opened on the first call (from any
// thread, once); nullptr when it is missing or lacks one of them.
const PulseCalls* pulse_calls() noexcept;

}  // namespace tarvik
