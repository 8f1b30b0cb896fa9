#include "windows/speaker.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <algorithm>

#include "windows/accessible_controls.h"
#include "windows/accessible_events.h"

namespace tarvik {

QString as_heard(const QString& sentence) {
  QString s = sentence.trimmed();
  while (s.endsWith(QLatin1Char('.'))) s.chop(1);
  return s.trimmed().toCaseFolded();
}

bool says(const QString& whole, const QString& part) {
  if (part.isEmpty()) return false;
  for (qsizetype end = whole.size(); end >= part.size();) {
    const qsizetype start = end - part.size();
    if (QStringView(whole).sliced(start, part.size()) == part &&
        (start == 0 || !whole.at(start - 1).isLetterOrNumber()))
      return true;
    // The end of the sentence before.
    const qsizetype stop = whole.lastIndexOf(QStringLiteral(". "), end - 1);
    if (stop < 0) return false;
    end = stop;
  }
  return false;
}

namespace {

// Texts said together as one notice: each ends as a sentence ("Some servers
// are not connected. Backup: …"), so none runs on into the next; a text
// said alone is said as it stands.
QString joined_sentences(const QList<std::pair<int, QString>>& texts) {
  static const QString kEnds = QStringLiteral(".!?:;…");
  QStringList sentences;
  for (const auto& p : texts)
    if (const QString s = p.second.trimmed(); !s.isEmpty()) sentences.append(s);
  if (sentences.size() > 1)
    for (QString& s : sentences)
      if (!kEnds.contains(s.back())) s += QLatin1Char('.');
  return sentences.join(QLatin1Char(' '));
}

// The focused control's own text (a field's, a list's current row) says
// the notice already.
bool focused_control_shows(QQuickWindow* window, const QString& notice) {
  QQuickItem* item = window ? window->activeFocusItem() : nullptr;
  QAccessibleInterface* iface = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
  QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
  return text && says(as_heard(text->text(0, text->characterCount())).section(QStringLiteral(". "), 0, 0),
                      as_heard(notice));
}

}  // namespace

Speaker::Speaker(QObject* parent)
    : QObject(parent),
      deliver_(&describe_focused_control),
      shows_(&focused_control_shows),
      clock_{[] { return Clock::now(); }, [] { return last_focus_report(); }} {
  // The one request: a notice that waits for the reader to catch up.
  requests_.add([this] { return due_ && !pending_.isEmpty(); }, [this] { speak(); });
  // The second: a language switch settling.
  requests_.add([this] { return settle_at_.has_value(); },
                [this] {
                  if (!settle_at_ || clock_.now() < *settle_at_) return;
                  settle_at_.reset();
                  requests_.update();
                  if (auto settled = std::exchange(settled_, nullptr)) settled();
                });
}

void Speaker::language_switched(std::function<void()> settled) {
  settled_ = std::move(settled);
  settle_at_ = clock_.now() + kLanguageSettle;
  requests_.update();
}

void Speaker::focus_moved() { focus_back_at_ = moved_at_ = clock_.now(); }

void Speaker::set_presenter(std::function<Place()> where) { where_ = std::move(where); }

void Speaker::set_delivery(std::function<bool(QQuickWindow*, const QString&)> deliver) {
  deliver_ = std::move(deliver);
}

void Speaker::set_reader_clock(ReaderClock clock) { clock_ = std::move(clock); }

Action Action::next(Kind kind) {
  static std::uint64_t serial = 0;
  return {kind, ++serial};
}

bool Speaker::new_action(int source, Action action) {
  if (source < 0 || static_cast<std::size_t>(source) >= sources_.size() || action.kind == Action::None) return false;
  return std::exchange(sources_[static_cast<std::size_t>(source)].action, action) != action;
}

int Speaker::add_source(std::function<QQuickWindow*()> only_in) {
  sources_.push_back({QString(), std::move(only_in), Action{}});
  return static_cast<int>(sources_.size()) - 1;
}

bool Speaker::said_only_in_its_window(int source) const {
  return source >= 0 && static_cast<std::size_t>(source) < sources_.size() &&
         sources_[static_cast<std::size_t>(source)].only_in;
}

void Speaker::set_focused_shows(std::function<bool(QQuickWindow*, const QString&)> shows) {
  shows_ = std::move(shows);
}

void Speaker::forget(int source) {
  if (source >= 0 && static_cast<std::size_t>(source) < sources_.size())
    sources_[static_cast<std::size_t>(source)].heard.clear();
}

void Speaker::say_from(int source, const QString& sentence, bool new_result) {
  if (source >= static_cast<int>(sources_.size())) return;
  // While the notice waits (a dialog has the focus) a text may change again,
  // as a load goes from "Loading…" to "Loaded": only its newest is still true.
  if (source >= 0) pending_.removeIf([source](const auto& p) { return p.first == source; });
  const QString heard = as_heard(sentence);
  if (source >= 0) {
    // Rewritten in words that sound the same: no new result.
    if (std::exchange(sources_[static_cast<std::size_t>(source)].heard, heard) == heard && !new_result) return;
  }
  if (heard.isEmpty()) return;
  for (const auto& p : pending_)
    if (says(as_heard(p.second), heard)) return;
  pending_.removeIf([&heard](const auto& p) { return says(heard, as_heard(p.second)); });
  // One result often shows in two texts (the broadcast state and the status
  // line, the queue's notice and the status line, the microphone's device
  // and the status line), written in passes of their own: while another text
  // still holds the same words, they were said.
  for (std::size_t other = 0; source >= 0 && !new_result && other < sources_.size(); ++other)
    if (other != static_cast<std::size_t>(source) && says(sources_[other].heard, heard)) return;
  if (pending_.isEmpty()) queued_at_ = clock_.now();
  pending_.append({source, sentence});
  request_pass();
}

void Speaker::withdraw(const QString& sentence) {
  const QString heard = as_heard(sentence);
  if (heard.isEmpty()) return;
  pending_.removeIf([&heard](const auto& p) { return as_heard(p.second) == heard; });
  for (Source& s : sources_)
    if (s.heard == heard) s.heard.clear();
  // Off the control only when the notice said nothing else and nothing newer
  // is on its way: the newer one replaces it anyway, and a rest written
  // again would be said twice.
  if (!pending_.isEmpty() || as_heard(notice_) != heard) return;
  notice_.clear();
  withdraw_description(sentence);
}

QString Speaker::pending_text() const { return joined_sentences(pending_); }

void Speaker::window_focus_changed() {
  focus_back_at_ = clock_.now();
  speak();
}

void Speaker::request_pass() {
  if (pass_queued_) return;
  pass_queued_ = true;
  // The sentences of this pass go out together, in the next one.
  QMetaObject::invokeMethod(
      this,
      [this] {
        pass_queued_ = false;
        speak();
      },
      Qt::QueuedConnection);
}

void Speaker::speak() {
  const auto wait_for_reader = [this](bool due) {
    due_ = due;
    requests_.update();
  };
  if (pending_.isEmpty()) return wait_for_reader(false);
  // A screen reader passes over what a window says before it is active, and
  // drops it while it takes in a window that just closed (a result that comes
  // as a file dialog closes): the notice waits for the focus and a moment.
  const Place place = where_ ? where_() : Place{};
  // A window's own result is said there, while the presenter is in it; in
  // another window it would be out of place, and later no longer new.
  pending_.removeIf([this, &place](const auto& p) {
    if (!said_only_in_its_window(p.first)) return false;
    QQuickWindow* own = sources_[static_cast<std::size_t>(p.first)].only_in();
    return !own || own != place.window || !place.visible || !place.active;
  });
  if (pending_.isEmpty()) return wait_for_reader(false);
  if (place.window && place.visible) {
    if (!place.active) return wait_for_reader(false);  // until the window has the focus
    // A window's own result follows a key on the control that has the
    // focus: only another result waits for the window or a control the
    // focus moved to.
    const bool own_only =
        std::ranges::all_of(pending_, [this](const auto& p) { return said_only_in_its_window(p.first); });
    const auto now = clock_.now();
    auto wait = std::max<Clock::duration>(kAfterWindowFocus - (now - (own_only ? moved_at_ : focus_back_at_)),
                                          hold_until_ - now);
    if (!own_only) wait = std::max(wait, kAfterControlFocus - (now - clock_.last_control_focus()));
    if (wait > Clock::duration::zero()) return wait_for_reader(true);
  }
  notice_ = joined_sentences(pending_);
  pending_.clear();
  wait_for_reader(false);
  said_in_ = place.window;
  emit saying(notice_);
  // A result that came while the reader was still presenting the control the
  // focus moved to, and that the control's own text begins with (tracks
  // added while the focus came back to the queue's status field), is read
  // with the control: as its description it would be said a second time.
  const auto since_focus = queued_at_ - clock_.last_control_focus();
  if (place.window && shows_ && since_focus >= Clock::duration::zero() && since_focus < kAfterControlFocus &&
      shows_(place.window, notice_)) {
    emit spoken(notice_, place.window, true);
    return;
  }
  const bool delivered = place.window && deliver_ && deliver_(place.window, notice_);
  emit spoken(notice_, place.window, delivered);
}

}  // namespace tarvik
