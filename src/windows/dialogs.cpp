#include "windows/dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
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

// The file list's rows as an accessibility client counts them. Qt 6.4's
// accessible list counts the rows of the model's top level but reads them
// under the list's root, the folder shown: with the file model a reader was
// given the first file alone in a full folder, and in a folder with no
// matching file cells that do not exist (each read wrote "QAccessibleTable::
// child: Invalid index" to stderr). Between the dialog and its file model,
// this model answers the top level's row count with the shown folder's;
// everything else passes through unchanged.
class ShownFolderRows : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  void follow(QAbstractItemView* list) { list_ = list; }
  int rowCount(const QModelIndex& parent) const override {
    if (!parent.isValid() && list_ && list_->rootIndex().isValid() && list_->rootIndex().model() == this)
      return QIdentityProxyModel::rowCount(list_->rootIndex());
    return QIdentityProxyModel::rowCount(parent);
  }

 private:
  QPointer<QAbstractItemView> list_;
};

void count_shown_rows(QFileDialog& dialog) {
  auto* rows = new ShownFolderRows(&dialog);
  dialog.setProxyModel(rows);
  rows->follow(dialog.findChild<QListView*>(QStringLiteral("listView")));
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
  count_shown_rows(dialog);  // first: the list gets its own selection model with it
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
