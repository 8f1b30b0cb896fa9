/*
 * Keeps the BPM entry, its status and the last deck row in step, with setters that store a value
 * and signal only when it differs. row_changed() compares each row with last_row_, so it stays
 * idle until begin_tracking() has stored one. The edited flag links the paths: typing sets it,
 * while a refill, an empty answer from apply or correction_pressed() clears it, and it decides
 * whether a new BPM revision may replace the text.
 */
#include "windows/deck_panel_state.h"

#include <utility>

namespace tarvik {

DeckPanelState::DeckPanelState(QObject* parent) : QObject(parent) {}

void DeckPanelState::begin_tracking(const DeckRow& row) {
  const bool was = tracking();
  last_row_ = row;
  if (!was) emit tracking_changed();
}

void DeckPanelState::begin_tracking(const QVariant& row) {
  begin_tracking(row.canConvert<DeckRow>() ? row.value<DeckRow>() : DeckRow());
}

void DeckPanelState::row_changed(const DeckRow& row) {
  if (!last_row_ || *last_row_ == row) return;
  // A slider follows its own value only: a position, level or BPM change
  // never puts a volume or tempo the engine has not confirmed yet back.
  const bool position = !(last_row_->position == row.position);
  const bool volume = !(last_row_->volume == row.volume);
  const bool tempo = !(last_row_->tempo == row.tempo);
  // Stored before any signal goes out, so a handler that comes back with the same row stops at the
  // equality test.
  last_row_ = row;
  if (position || volume || tempo) emit sliders_follow(position, volume, tempo);
  // With generation 4 and revision 7 seen and the entry edited, a row with 4 and 8 keeps the typed
  // text, though 8 is still remembered below; generation 5 would replace it.
  if (row.bpm_generation != seen_bpm_generation_ || (!bpm_entry_edited_ && row.bpm_revision != seen_bpm_revision_)) {
    set_entry_text(row.bpm_text);
    set_edited(false);
    set_status(QString());
  }
  if (seen_bpm_generation_ != row.bpm_generation) {
    seen_bpm_generation_ = row.bpm_generation;
    emit seen_bpm_generation_changed();
  }
  if (seen_bpm_revision_ != row.bpm_revision) {
    seen_bpm_revision_ = row.bpm_revision;
    emit seen_bpm_revision_changed();
  }
}

void DeckPanelState::entry_edited(const QString& text) {
  set_entry_text(text);
  set_edited(true);
}

QString DeckPanelState::apply_bpm_entry(const std::function<QString(const QString&)>& apply) {
  QString result = apply ? apply(entry_text_) : QString();
  set_status(result);
  // Any other answer keeps the flag, so a new revision cannot overwrite the text being corrected.
  if (result.isEmpty()) set_edited(false);
  return result;
}

QString DeckPanelState::apply_bpm_entry(const QJSValue& apply) {
  return apply_bpm_entry([&apply](const QString& text) {
    if (!apply.isCallable()) return QString();
    QJSValue result = apply.call({QJSValue(text)});
    return result.isString() ? result.toString() : QString();
  });
}

void DeckPanelState::correction_pressed() {
  set_edited(false);
  set_status(QString());
}

void DeckPanelState::set_edited(bool edited) {
  if (bpm_entry_edited_ == edited) return;
  bpm_entry_edited_ = edited;
  emit bpm_entry_edited_changed();
}

void DeckPanelState::set_status(QString status) {
  if (bpm_correction_status_ == status) return;
  bpm_correction_status_ = std::move(status);
  emit bpm_correction_status_changed();
}

void DeckPanelState::set_entry_text(QString text) {
  if (entry_text_ == text) return;
  entry_text_ = std::move(text);
  emit entry_text_changed();
}

}  // namespace tarvik
