// What a deck panel keeps of its own: the BPM entry while the presenter types
// in it, the status text of the last typed correction, and the deck row
// tracker that makes the panel follow the deck.
//
// One object per panel, created by ui/DeckPanel.qml and living with it. The
// panel calls begin_tracking() once it is built, then row_changed() for each
// new deck row; the tracker is quiet until begun, and runs only for a row
// that differs from the last one it saw:
//
//   DeckPanelState { id: bpm }
//   Component.onCompleted: bpm.begin_tracking(deck_row)
//   onDeck_rowChanged: bpm.row_changed(deck_row)
//   onSliders_follow: (position, volume, tempo) => ... write the row's values that moved ...
//   BPM field:  text: bpm.entry_text;  onEdited: (t) => bpm.entry_edited(t)
//   Apply BPM:  bpm.apply_bpm_entry(panel.apply_bpm)
//
// For each new row the tracker first asks the panel to put those of the
// row's position, volume and tempo that differ from the last row's on their
// sliders (a presenter's value the engine refused or rounded does not stay
// once the engine's answer is in the row; a change of another field, a
// position or a level, never writes a slider the presenter is moving back
// to a value the engine has not yet confirmed), then refills the entry with the
// row's BPM text when a new track came (bpm_generation moved) or, while the
// presenter has not typed, when the BPM changed (bpm_revision moved), and
// last remembers both counters. The remembered counters start at -1 and the
// row's are never negative, so the first run always fills the entry.
// User-interface thread only.
#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "windows/rows.h"

namespace tarvik {

class DeckPanelState : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool bpm_entry_edited READ bpm_entry_edited NOTIFY bpm_entry_edited_changed)
  Q_PROPERTY(QString bpm_correction_status READ bpm_correction_status NOTIFY bpm_correction_status_changed)
  Q_PROPERTY(int seen_bpm_generation READ seen_bpm_generation NOTIFY seen_bpm_generation_changed)
  Q_PROPERTY(int seen_bpm_revision READ seen_bpm_revision NOTIFY seen_bpm_revision_changed)
  Q_PROPERTY(QString entry_text READ entry_text NOTIFY entry_text_changed)
  Q_PROPERTY(bool tracking READ tracking NOTIFY tracking_changed)

 public:
  explicit DeckPanelState(QObject* parent = nullptr);

  bool bpm_entry_edited() const { return bpm_entry_edited_; }
  QString bpm_correction_status() const { return bpm_correction_status_; }
  int seen_bpm_generation() const { return seen_bpm_generation_; }
  int seen_bpm_revision() const { return seen_bpm_revision_; }
  QString entry_text() const { return entry_text_; }
  bool tracking() const { return last_row_.has_value(); }

  // The panel is built: from now on a differing row runs the tracker. The
  // row given is the one the panel was built with; it runs nothing.
  void begin_tracking(const tarvik::DeckRow& row);
  // The same from QML: a value that is no row (none yet) counts as an empty deck.
  Q_INVOKABLE void begin_tracking(const QVariant& row);
  // The deck row tracker (see above). Before begin_tracking, and for a row
  // equal to the last one, nothing happens.
  Q_INVOKABLE void row_changed(const tarvik::DeckRow& row);

  // The presenter changed the entry's text (typing, deleting, pasting).
  Q_INVOKABLE void entry_edited(const QString& text);

  // Apply (Enter in the entry or "Apply BPM"): hands the entry's text, as
  // typed, to `apply` and shows what it returns; an empty answer (sent) lets
  // the next BPM change refill the entry. The entry keeps its text.
  QString apply_bpm_entry(const std::function<QString(const QString&)>& apply);
  // The same from QML, with the panel's apply_bpm function.
  Q_INVOKABLE QString apply_bpm_entry(const QJSValue& apply);

  // "÷2", "×2" or "Use detected BPM" pressed: the entry may be refilled
  // again and the status goes.
  Q_INVOKABLE void correction_pressed();

 signals:
  void bpm_entry_edited_changed();
  void bpm_correction_status_changed();
  void seen_bpm_generation_changed();
  void seen_bpm_revision_changed();
  void entry_text_changed();
  void tracking_changed();
  // The tracker's first step: put the row's values that moved (each flag:
  // that value differs from the last row's) on their sliders as program writes.
  void sliders_follow(bool position, bool volume, bool tempo);

 private:
  void set_edited(bool edited);
  void set_status(QString status);
  void set_entry_text(QString text);

  bool bpm_entry_edited_ = false;
  QString bpm_correction_status_;
  int seen_bpm_generation_ = -1;
  int seen_bpm_revision_ = -1;
  QString entry_text_;
  std::optional<DeckRow> last_row_;
};

}  // namespace tarvik
