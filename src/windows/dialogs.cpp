#include "windows/dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include "windows/kit/facade.h"

namespace tarvik {

namespace {

std::filesystem::path to_path(const QString& name) {
  const QByteArray bytes = QFile::encodeName(name);
  return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// The window the presenter is in when a dialog opens: the one whose control
// asked for it (the settings window's "Load sound…" goes through the main
// window's handler). A hidden window owns nothing.
QWindow* presenter_window(QWindow* fallback) {
  QWindow* focused = QGuiApplication::focusWindow();
  if (focused && focused->isVisible()) return focused;
  return fallback;
}

// A dialog of our own widgets, modal over the owner window and centred over it.
void own(QWidget& dialog, QWindow* owner) {
  dialog.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  dialog.adjustSize();
  dialog.winId();  // creates the native window so it can take a parent
  QWindow* handle = dialog.windowHandle();
  if (!handle) return;
  if (owner) handle->setTransientParent(owner);
  const QScreen* screen = owner ? owner->screen() : handle->screen();
  if (!screen) return;
  const QMargins frame = owner ? owner->frameMargins() : QMargins();
  const QRect placed = placed_geometry(dialog.size(), dialog.minimumSize(), dialog.pos(), *screen, frame, owner, true);
  dialog.resize(placed.size());
  // A window's move places its frame.
  dialog.move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

// The owner comes back to the front with the focus, which returns to the
// control that opened the dialog.
void give_back(QWindow* owner) {
  if (!owner || !owner->isVisible()) return;
  owner->raise();
  owner->requestActivate();
}

}  // namespace

namespace {
// Qt's dialog selects the rows of its file list that match the name at every
// typed character; a screen reader takes in each selection and each row's
// state, and on a path typed at speed it fell seconds behind (the next
// control was heard late, or not at all). The list follows no typing here:
// the first typed character drops any selection in it, so the typed name
// alone is what the dialog answers, as Qt's matching made it before.
void quiet_typing(QFileDialog& dialog) {
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  auto* list = dialog.findChild<QListView*>(QStringLiteral("listView"));
  if (!edit || !list || !list->selectionModel()) return;
  QObject::disconnect(edit, SIGNAL(textChanged(QString)), &dialog, SLOT(_q_autoCompleteFileName(QString)));
  QItemSelectionModel* rows = list->selectionModel();
  QObject::connect(edit, &QLineEdit::textEdited, rows, [rows] {
    if (rows->hasSelection()) rows->clearSelection();
  });
}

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
  quiet_typing(dialog);
  owner = presenter_window(owner);
  own(dialog, owner);
  std::vector<std::filesystem::path> out;
  const int answer = dialog.exec();
  give_back(owner);
  if (answer != QDialog::Accepted) return out;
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
  owner = presenter_window(owner);
  own(box, owner);
  box.exec();
  give_back(owner);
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
