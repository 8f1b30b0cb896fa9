#include "windows/dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QWindow>

namespace tarvik {

namespace {

std::filesystem::path to_path(const QString& name) {
  const QByteArray bytes = QFile::encodeName(name);
  return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// A dialog of our own widgets, modal over the owner window.
void own(QWidget& dialog, QWindow* owner) {
  dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  if (owner) {
    dialog.winId();  // creates the native window so it can take a parent
    if (QWindow* handle = dialog.windowHandle()) handle->setTransientParent(owner);
  }
}

}  // namespace

namespace {
// Runs one file dialog; the chosen files, none on cancel.
std::vector<std::filesystem::path> run_file_dialog(QWindow* owner, const QString& title, const QString& filter,
                                                   const std::filesystem::path& folder, QFileDialog::FileMode mode,
                                                   const QString& default_suffix = {},
                                                   const QString& default_name = {}) {
  QFileDialog dialog(nullptr, title, QFile::decodeName(QByteArray::fromStdString(folder.string())), filter);
  dialog.setFileMode(mode);
  dialog.setAcceptMode(mode == QFileDialog::AnyFile ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(default_suffix);
  if (!default_name.isEmpty()) dialog.selectFile(default_name);
  own(dialog, owner);
  std::vector<std::filesystem::path> out;
  if (dialog.exec() != QDialog::Accepted) return out;
  for (QString name : dialog.selectedFiles()) {
    // Some desktop dialogs ignore the default suffix.
    if (!default_suffix.isEmpty() && QFileInfo(name).suffix().isEmpty()) name += QLatin1Char('.') + default_suffix;
    out.push_back(to_path(name));
  }
  return out;
}

std::optional<std::filesystem::path> first(std::vector<std::filesystem::path> paths) {
  if (paths.empty()) return std::nullopt;
  return std::move(paths.front());
}
}  // namespace

std::optional<std::filesystem::path> WidgetDialogs::open_file(QWindow* owner, const QString& title,
                                                              const QString& filter,
                                                              const std::filesystem::path& folder) {
  return first(run_file_dialog(owner, title, filter, folder, QFileDialog::ExistingFile));
}

std::vector<std::filesystem::path> WidgetDialogs::open_files(QWindow* owner, const QString& title,
                                                             const QString& filter,
                                                             const std::filesystem::path& folder) {
  return run_file_dialog(owner, title, filter, folder, QFileDialog::ExistingFiles);
}

std::optional<std::filesystem::path> WidgetDialogs::save_file(QWindow* owner, const QString& title,
                                                              const QString& filter,
                                                              const std::filesystem::path& folder,
                                                              const QString& default_suffix,
                                                              const QString& default_name) {
  return first(run_file_dialog(owner, title, filter, folder, QFileDialog::AnyFile, default_suffix, default_name));
}

void WidgetDialogs::message(QWindow* owner, MessageIcon icon, const QString& title, const QString& text) {
  const QMessageBox::Icon box_icon = icon == MessageIcon::Error     ? QMessageBox::Critical
                                     : icon == MessageIcon::Warning ? QMessageBox::Warning
                                                                    : QMessageBox::Information;
  QMessageBox box(box_icon, title, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // outside data never renders as markup
  own(box, owner);
  box.exec();
}

std::vector<std::filesystem::path> ScriptedDialogs::next_answer() {
  if (answers_.empty()) return {};
  auto next = std::move(answers_.front());
  answers_.pop_front();
  return next;
}

std::optional<std::filesystem::path> ScriptedDialogs::open_file(QWindow* owner, const QString& title,
                                                                const QString& filter,
                                                                const std::filesystem::path& folder) {
  shown_.push_back({Kind::OpenFile, title, filter, MessageIcon::Information, {}, {}, folder, owner});
  return first(next_answer());
}

std::vector<std::filesystem::path> ScriptedDialogs::open_files(QWindow* owner, const QString& title,
                                                               const QString& filter,
                                                               const std::filesystem::path& folder) {
  shown_.push_back({Kind::OpenFiles, title, filter, MessageIcon::Information, {}, {}, folder, owner});
  return next_answer();
}

std::optional<std::filesystem::path> ScriptedDialogs::save_file(QWindow* owner, const QString& title,
                                                                const QString& filter,
                                                                const std::filesystem::path& folder,
                                                                const QString& default_suffix,
                                                                const QString& default_name) {
  shown_.push_back(
      {Kind::SaveFile, title, filter, MessageIcon::Information, default_suffix, default_name, folder, owner});
  return first(next_answer());
}

void ScriptedDialogs::message(QWindow* owner, MessageIcon icon, const QString& title, const QString& text) {
  shown_.push_back({Kind::Message, title, text, icon, {}, {}, {}, owner});
}

}  // namespace tarvik
