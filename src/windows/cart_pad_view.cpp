#include "windows/cart_pad_view.h"

#include <utility>

#include "windows/empty_rows.h"
#include "windows/list_models.h"

namespace tarvik {

CartPadView::CartPadView(QObject* parent) : QObject(parent), shown_(empty_cart_pad_row()) {}

QObject* CartPadView::model() const { return model_.data(); }

void CartPadView::set_model(QObject* model) {
  auto* list = qobject_cast<ListModelBase*>(model);
  if (list == model_) return;
  if (model_) model_->disconnect(this);
  model_ = list;
  follow();
  Q_EMIT model_changed();
}

void CartPadView::set_row(int row) {
  if (row == row_) return;
  row_ = row;
  read();
  Q_EMIT row_changed();
}

void CartPadView::follow() {
  if (ListModelBase* list = model_.data()) {
    connect(list, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& first, const QModelIndex& last) {
      if (first.row() <= row_ && row_ <= last.row()) read();
    });
    // Rows come and go only when the list is set up; every pad reads again.
    connect(list, &QAbstractItemModel::rowsInserted, this, &CartPadView::read);
    connect(list, &QAbstractItemModel::rowsRemoved, this, &CartPadView::read);
    connect(list, &QAbstractItemModel::modelReset, this, &CartPadView::read);
    // A list that goes leaves an empty pad.
    connect(list, &QObject::destroyed, this, [this] { show(empty_cart_pad_row()); });
  }
  read();
}

void CartPadView::read() {
  const auto* pads = dynamic_cast<const ListModel<CartPadRow>*>(model_.data());
  if (pads && row_ >= 0 && row_ < pads->rowCount())
    show(pads->row(row_));
  else
    show(empty_cart_pad_row());
}

void CartPadView::show(const CartPadRow& next) {
  // Every field is in place before the first signal, so a binding that reads
  // two of them never sees half a row.
  CartPadRow before = std::exchange(shown_, next);
  const bool was_sounding = before.playing || before.prelistening;
  const bool had_status = !before.status.isEmpty();
  const bool had_failed = !before.error.isEmpty();
  const bool status_kept = next.status.isEmpty() || next.status == status_shown_;
  if (!status_kept) status_shown_ = next.status;
  if (before.caption != next.caption) Q_EMIT caption_changed();
  if (before.label != next.label) Q_EMIT label_changed();
  if (had_status != has_status()) Q_EMIT has_status_changed();
  if (!status_kept) Q_EMIT status_shown_changed();
  if (had_failed != failed()) Q_EMIT failed_changed();
  if (before.loaded != next.loaded) Q_EMIT loaded_changed();
  if (before.loading != next.loading) Q_EMIT loading_changed();
  if (was_sounding != sounding()) Q_EMIT sounding_changed();
}

}  // namespace tarvik
