// The blocking dialogs the program shows: open one or several files, save a
// file, and a message box. Handlers get a Dialogs& and never know which one:
// WidgetDialogs shows the desktop's (Qt Widgets, modal to the owner window,
// plain text), ScriptedDialogs answers from a script for tests.
//
//   ScriptedDialogs dialogs;
//   dialogs.answer_open({"/music/a.mp3"});            // next open dialog picks this
//   handler(dialogs);                                 // ... calls dialogs.open_file(...)
//   EXPECT_EQ(dialogs.shown().back().title, "Load a local audio track");
//
// A file dialog opens in the folder it is given (which folder is the
// caller's choice: controllers/file_dialogs.h).
//
// A press that asks for a dialog runs its handler through after_the_press().
//
// A modal loop keeps the event loop (and the 50 ms tick) running: a handler
// must not hold a reference into program state across a dialog. Paths go
// through QFile::encodeName, so any file name the system gives survives.
// User-interface thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <type_traits>
#include <vector>

class QWindow;

namespace tarvik {

// A handler that shows a modal dialog, made to run from a zero timer: the
// press that asked for it (a key, a click, a screen reader's action, whose
// D-Bus reply would otherwise wait until the dialog closes) returns first,
// and the dialog's loop never runs inside it. Dropped when `context` is gone
// before the timer fires.
//   window.on_load_local_track(after_the_press<int>(&window, [](int deck) { ... }));
template <typename... Args>
std::function<void(Args...)> after_the_press(QObject* context,
                                             std::type_identity_t<std::function<void(Args...)>> show) {
  return [context = QPointer<QObject>(context), show = std::move(show)](Args... args) {
    if (!context) return;
    QMetaObject::invokeMethod(context.data(), [show, args...] { show(args...); }, Qt::QueuedConnection);
  };
}

enum class MessageIcon { Information, Warning, Error };

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // `filter` in Qt's form: "Audio files (*.mp3 *.wav);;All files (*)"; the
  // dialog opens in `folder`. Cancel: nothing.
  virtual std::optional<std::filesystem::path> open_file(QWindow* owner, const QString& title, const QString& filter,
                                                         const std::filesystem::path& folder) = 0;
  virtual std::vector<std::filesystem::path> open_files(QWindow* owner, const QString& title, const QString& filter,
                                                        const std::filesystem::path& folder) = 0;
  // The chosen name gets `default_suffix` ("tarvikplaylist") when it has none;
  // the dialog opens in `folder` proposing `default_name` ("playlist.tarvikplaylist").
  virtual std::optional<std::filesystem::path> save_file(QWindow* owner, const QString& title, const QString& filter,
                                                         const std::filesystem::path& folder,
                                                         const QString& default_suffix,
                                                         const QString& default_name = {}) = 0;
  // One OK button; returns when it is pressed or the box is closed.
  virtual void message(QWindow* owner, MessageIcon icon, const QString& title, const QString& text) = 0;
};

class WidgetDialogs : public Dialogs {
 public:
  std::optional<std::filesystem::path> open_file(QWindow* owner, const QString& title, const QString& filter,
                                                 const std::filesystem::path& folder) override;
  std::vector<std::filesystem::path> open_files(QWindow* owner, const QString& title, const QString& filter,
                                                const std::filesystem::path& folder) override;
  std::optional<std::filesystem::path> save_file(QWindow* owner, const QString& title, const QString& filter,
                                                 const std::filesystem::path& folder, const QString& default_suffix,
                                                 const QString& default_name = {}) override;
  void message(QWindow* owner, MessageIcon icon, const QString& title, const QString& text) override;
};

// Answers from a script, in order, and records every dialog asked for. An
// open or save with no scripted answer left is a cancel.
class ScriptedDialogs : public Dialogs {
 public:
  enum class Kind { OpenFile, OpenFiles, SaveFile, Message };
  struct Shown {
    Kind kind;
    QString title;
    QString text;  // the filter for file dialogs, the message otherwise
    MessageIcon icon = MessageIcon::Information;
    QString default_suffix;
    QString default_name;
    std::filesystem::path folder;  // where a file dialog opened
    QWindow* owner = nullptr;
  };

  void answer_open(std::vector<std::filesystem::path> paths) { answers_.push_back(std::move(paths)); }
  void answer_cancel() { answers_.push_back({}); }
  const std::vector<Shown>& shown() const { return shown_; }

  std::optional<std::filesystem::path> open_file(QWindow* owner, const QString& title, const QString& filter,
                                                 const std::filesystem::path& folder) override;
  std::vector<std::filesystem::path> open_files(QWindow* owner, const QString& title, const QString& filter,
                                                const std::filesystem::path& folder) override;
  std::optional<std::filesystem::path> save_file(QWindow* owner, const QString& title, const QString& filter,
                                                 const std::filesystem::path& folder, const QString& default_suffix,
                                                 const QString& default_name = {}) override;
  void message(QWindow* owner, MessageIcon icon, const QString& title, const QString& text) override;

 private:
  std::vector<std::filesystem::path> next_answer();
  std::deque<std::vector<std::filesystem::path>> answers_;
  std::vector<Shown> shown_;
};

}  // namespace tarvik
