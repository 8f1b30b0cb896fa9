// Records every callback the main window invokes, as text, so a test can say
// which actions a key, a click or a shortcut reached and with what.
//
//   CallLog calls(window);                        // a recorder on all callbacks
//   CallLog some(window, {"play_cart", "stop_all_carts"});   // on these only
//   install_monitoring_toggled(window, ...);      // real handlers replace recorders
//   window.invoke_play_cart(3, false);
//   EXPECT_EQ(calls.take(), (std::vector<std::string>{"play_cart(3, false)"}));
//
// Arguments print as the code writes them: true/false, integers, floats in
// their shortest form (-100, 97.5), texts in quotes. A recorder answers with
// the callback's default result (false, an empty text); a test that needs
// another answer installs its own handler and writes into the log with add().
// The log must outlive the window's use of its recorders.
#pragma once

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "windows/main_window.h"

namespace tarvik::test {

class CallLog {
 public:
  explicit CallLog(MainWindow& w, std::initializer_list<std::string_view> only = {}) {
    auto wanted = [&](std::string_view name) {
      return only.size() == 0 || std::find(only.begin(), only.end(), name) != only.end();
    };
#define TARVIK_TEST_RECORD(R, name, params, args) \
  if (wanted(#name)) {                            \
    w.on_##name([this] params -> R {              \
      note(#name, format args);                   \
      return R();                                 \
    });                                           \
  }
    TARVIK_MAIN_WINDOW_CALLBACKS(TARVIK_TEST_RECORD)
#undef TARVIK_TEST_RECORD
  }
  CallLog(const CallLog&) = delete;
  CallLog& operator=(const CallLog&) = delete;

  std::vector<std::string> take() { return std::exchange(log_, {}); }
  void add(std::string entry) { log_.push_back(std::move(entry)); }
  const std::vector<std::string>& calls() const { return log_; }
  // The entries of one callback, in order: calls_to("stop_deck") gives {"stop_deck(1)"}.
  std::vector<std::string> calls_to(std::string_view name) const {
    const std::string prefix = std::string(name) + "(";
    std::vector<std::string> out;
    for (const std::string& entry : log_)
      if (entry.starts_with(prefix)) out.push_back(entry);
    return out;
  }

  // One argument as the log prints it (a key event as "Ctrl+Shift+Up").
  static std::string text(bool v) { return v ? "true" : "false"; }
  static std::string text(int v) { return std::to_string(v); }
  static std::string text(float v) {
    char buf[32];
    auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, end);
  }
  static std::string text(const QString& v) { return '"' + v.toStdString() + '"'; }
  static std::string text(const KeyEvent& e) {
    std::string s;
    if (e.control) s += "Ctrl+";
    if (e.alt) s += "Alt+";
    if (e.shift) s += "Shift+";
    if (e.meta) s += "Meta+";
    s += e.text.toStdString();
    return e.repeat ? s + " (repeat)" : s;
  }

 private:
  template <class... A>
  static std::string format(const A&... args) {
    std::string out;
    ((out += (out.empty() ? "" : ", ") + text(args)), ...);
    return out;
  }
  void note(const char* name, std::string args) { log_.push_back(std::string(name) + "(" + args + ")"); }

  std::vector<std::string> log_;
};

}  // namespace tarvik::test
