/*
 * Runs the file dialogs and keeps one start folder per kind of file. The three dialog methods take
 * the same path: copy the kind's folder, run the dialog over the window, then store the parent
 * folder of what was chosen. A dialog that returns nothing leaves the folder as it was.
 */
#include "controllers/file_dialogs.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <utility>

namespace tarvik {

namespace {

// Uses Qt's own 8-bit file name encoding, and passes the length along with the bytes.
std::filesystem::path to_path(const QString& name) {
  const QByteArray bytes = QFile::encodeName(name);
  return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Looked up when a dialog opens, not earlier, so a window that has gone gives a null owner instead
// of a dangling pointer.
QWindow* owner_of(const MainWindowHandle& handle) {
  MainWindow* w = handle.get();
  return w ? w->window() : nullptr;
}

// The enumerator's value is the slot in folders_, which has three places: a new kind needs a
// larger array too.
std::size_t index_of(FileKind kind) { return static_cast<std::size_t>(kind); }

}  // namespace

QString audio_file_filter() {
  return QStringLiteral("Audio (*.mp3 *.wav *.flac *.ogg *.m4a *.aac *.aiff *.aif)");
}

std::filesystem::path default_dialog_folder() {
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  // Qt can name a Music folder that was never created, hence the test on disk before it is used.
  if (!music.isEmpty() && QDir(music).exists()) return to_path(music);
  return to_path(QDir::homePath());
}

FileDialogs::FileDialogs(std::shared_ptr<Dialogs> dialogs, std::filesystem::path first_folder)
    : dialogs_(std::move(dialogs)) {
  folders_.fill(first_folder);
}

const std::filesystem::path& FileDialogs::folder(FileKind kind) const { return folders_[index_of(kind)]; }

// Only a full path names a folder (a relative one would mean the working folder).
void FileDialogs::remember(FileKind kind, const std::filesystem::path& chosen) {
  // Choosing /music/sets/a.mp3 stores /music/sets; a bare a.mp3 changes nothing.
  if (chosen.is_absolute() && chosen.has_parent_path()) folders_[index_of(kind)] = chosen.parent_path();
}

std::optional<std::filesystem::path> FileDialogs::open_file(const MainWindowHandle& owner, FileKind kind,
                                                            const QString& title, const QString& filter) {
  // A copy: the modal loop may run another dialog of the same kind's handler.
  const std::filesystem::path start = folder(kind);
  auto chosen = dialogs_->open_file(owner_of(owner), title, filter, start);
  if (chosen) remember(kind, *chosen);
  return chosen;
}

std::vector<std::filesystem::path> FileDialogs::open_files(const MainWindowHandle& owner, FileKind kind,
                                                           const QString& title, const QString& filter) {
  // Copied for the same reason as in open_file: a nested dialog could change the stored folder
  // while this one is open.
  const std::filesystem::path start = folder(kind);
  auto chosen = dialogs_->open_files(owner_of(owner), title, filter, start);
  // The first file stands for the whole selection; front() needs the check for an empty list.
  if (!chosen.empty()) remember(kind, chosen.front());
  return chosen;
}

std::optional<std::filesystem::path> FileDialogs::save_file(const MainWindowHandle& owner, FileKind kind,
                                                            const QString& title, const QString& filter,
                                                            const QString& default_suffix,
                                                            const QString& default_name) {
  const std::filesystem::path start = folder(kind);
  auto chosen = dialogs_->save_file(owner_of(owner), title, filter, start, default_suffix, default_name);
  // The folder is remembered as soon as a name is chosen, whether or not the caller then manages
  // to write the file.
  if (chosen) remember(kind, *chosen);
  return chosen;
}

}  // namespace tarvik
