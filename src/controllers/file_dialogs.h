// The main window's file dialogs: each opens over the main window, in the
// folder of the file last chosen in a dialog of its kind during this run
// (tracks for the decks and the queue, playlists, cart sounds), else in
// the first folder (the user's Music folder when it exists, else home),
// never in the program's working folder.
//
//   auto files = std::make_shared<FileDialogs>(dialogs);             // one for the whole run
//   auto path = files->open_file(window_handle, FileKind::Tracks, title, filter);
//
// The folders are not saved: a new run starts in the first folder again.
// User-interface thread only; hold the FileDialogs through a shared_ptr
// across a dialog (the modal loop runs the tick and every handler).
#pragma once

#include <QString>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "windows/dialogs.h"
#include "windows/main_window.h"

namespace tarvik {

enum class FileKind { Tracks, Playlists, CartSounds };

// The one filter of the audio file dialogs, "Audio", with the eight
// extensions (the desktop's dialog matches them in any letter case).
QString audio_file_filter();

// The user's Music folder when it exists, else the home folder.
std::filesystem::path default_dialog_folder();

class FileDialogs {
 public:
  explicit FileDialogs(std::shared_ptr<Dialogs> dialogs, std::filesystem::path first_folder = default_dialog_folder());

  // Owned by the window, when it is still there.
  std::optional<std::filesystem::path> open_file(const MainWindowHandle& owner, FileKind kind, const QString& title,
                                                 const QString& filter);
  std::vector<std::filesystem::path> open_files(const MainWindowHandle& owner, FileKind kind, const QString& title,
                                                const QString& filter);
  std::optional<std::filesystem::path> save_file(const MainWindowHandle& owner, FileKind kind, const QString& title,
                                                 const QString& filter, const QString& default_suffix,
                                                 const QString& default_name = {});

  // Where the next dialog of this kind opens.
  const std::filesystem::path& folder(FileKind kind) const;

 private:
  void remember(FileKind kind, const std::filesystem::path& chosen);
  std::shared_ptr<Dialogs> dialogs_;
  std::array<std::filesystem::path, 3> folders_;
};

using SharedFileDialogs = std::shared_ptr<FileDialogs>;

}  // namespace tarvik
