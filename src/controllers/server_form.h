// The server form between the windows and the saved servers: both windows
// name its fields server_<field> (util/server_fields.h), a saved entry and the
// settings' own form name them as BroadcastServerEntry does.
//
//   BroadcastServerEntry form = server_form(settings_window);   // what the page shows, no id
//   show_server_form(main_window, form);                        // all eight fields
//   show_server_connection(main_window, settings.current);      // the seven beside the name
//
// User-interface thread only.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "controllers/window_values.h"
#include "settings/saved_server.h"
#include "util/secret_text.h"
#include "util/server_fields.h"

namespace tarvik {

namespace form_detail {
inline std::string saved(const QString& v) { return v.toStdString(); }
inline std::int32_t saved(int v) { return v; }
inline bool saved(bool v) { return v; }
inline const SecretText& saved(const SecretText& v) { return v; }
inline QString shown(const std::string& v) { return qtext(v); }
inline int shown(std::int32_t v) { return v; }
inline bool shown(bool v) { return v; }
inline const SecretText& shown(const SecretText& v) { return v; }
// As the settings read a window's field for one tick: the password in place.
template <class T>
auto looked_at(const T& v) {
  return saved(v);
}
inline std::string_view looked_at(const SecretText& v) { return v.view(); }
}  // namespace form_detail

// Saves a form handed over from a window (broadcast_ui.h's save_server_handler).
using SaveServerHandler = std::function<void(const BroadcastServerEntry&)>;

// The form a window shows, as a saved entry without its id, every field as typed.
template <class Window>
BroadcastServerEntry server_form(const Window& w) {
  BroadcastServerEntry e;
#define TARVIK_READ_FORM_FIELD(A, kind, field, member, ...) e.member = form_detail::saved(w.server_##field());
  TARVIK_SERVER_FIELDS(TARVIK_READ_FORM_FIELD, _)
#undef TARVIK_READ_FORM_FIELD
  return e;
}

// The seven connection fields of a saved entry or of the settings' own form
// into a window; the name apart.
template <class Window, class Form>
void show_server_connection(Window& w, const Form& f) {
#define TARVIK_SHOW_FORM_FIELD(A, kind, field, member, ...) w.set_server_##field(form_detail::shown(f.member));
  TARVIK_SERVER_CONNECTION(TARVIK_SHOW_FORM_FIELD, _)
#undef TARVIK_SHOW_FORM_FIELD
}

// All eight fields of an entry into a window (a default entry is the reset form).
template <class Window>
void show_server_form(Window& w, const BroadcastServerEntry& e) {
  w.set_server_name(qtext(e.name));
  show_server_connection(w, e);
}

// Whether two forms (entries or the settings' own) agree on the seven connection fields.
template <class A, class B>
bool same_server_connection(const A& a, const B& b) {
#define TARVIK_SAME_FORM_FIELD(X, kind, field, member, ...) &&a.member == b.member
  return true TARVIK_SERVER_CONNECTION(TARVIK_SAME_FORM_FIELD, _);
#undef TARVIK_SAME_FORM_FIELD
}

}  // namespace tarvik
