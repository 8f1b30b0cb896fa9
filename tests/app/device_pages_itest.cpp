// The device pages in the whole program, the real engine on a private
// PulseAudio (sinks main and phones, a pipe source "Studio mic"), the
// windows offscreen: the microphone rows and the capture of a picked
// microphone, the main output moved to phones with a tone on its monitor,
// the headphone output opening, off, lost (and its row gone once switched
// off), new sinks listed by "Refresh outputs" and a sink whose name is
// markup. Each step is driven with the keys or a click on the page and
// waits, with generous limits, for the page to show the engine's answer: the
// program runs its own 50 ms tick.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/program.h"
#include "app/tick.h"
#include "tests/support/program_on_pulse.h"
#include "tests/support/tone_measure.h"
#include "tests/support/ui/program_run.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/settings_pages.h"
#include "tests/support/wav_writer.h"
#include "windows/main_window.h"
#include "windows/settings_window.h"

namespace tarvik::device_pages_itest {
namespace {

class DevicePagesOnPulse : public test::SettingsPagesOn<test::ProgramOnPulse> {
 protected:
  void SetUp() override {
    ProgramOnPulse::SetUp();
    if (HasFatalFailure()) return;
    auto m = daemon_->add_pipe_source(44100, "Studio mic");
    ASSERT_TRUE(m) << m.error();
    mic = std::move(*m);
    // Eight seconds of a 440 Hz tone at half scale for a cart.
    test::write_pcm16_wav(root / "tone.wav", 8 * 48000, [](std::uint32_t i) {
      return static_cast<std::int16_t>(16000 * std::sin(2 * M_PI * 440.0 * i / 48000.0));
    });
  }

  // The index pulse gives the named source, or -1.
  int source_index(const std::string& name) const {
    auto out = daemon_->pactl({"list", "short", "sources"});
    if (!out) return -1;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      int index = -1;
      std::string source;
      if (fields >> index >> source && source == name) return index;
    }
    return -1;
  }
  // Whether some stream records from the named source.
  bool recording_from(const std::string& name) const {
    const int index = source_index(name);
    auto out = daemon_->pactl({"list", "short", "source-outputs"});
    if (index < 0 || !out) return false;
    std::istringstream lines(*out);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      int output = -1, source = -1;
      if (fields >> output >> source && source == index) return true;
    }
    return false;
  }

  // The device page as the presenter works it.
  // A property of a named item; invalid, and a failure, when there is none.
  QVariant get(const char* name, const char* property) const {
    QQuickItem* found = item(name);
    return found ? found->property(property) : QVariant();
  }
  QString text(const char* name) const { return get(name, "text").toString(); }
  QString status() const { return text("device_status"); }
  int chosen() const { return get("device_choice", "currentIndex").toInt(); }
  QString chosen_text() const {
    QQuickItem* choice = item("device_choice");
    return choice ? QAccessible::queryAccessibleInterface(choice)->text(QAccessible::Value) : QString();
  }
  // Down or Up on the focused drop-down until row `row` is picked.
  void pick(int row) const {
    QQuickItem* choice = item("device_choice");
    if (!choice) return;
    choice->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 8 && chosen() != row; ++i) press(chosen() < row ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(chosen(), row);
  }
  void refresh() const {
    QQuickItem* button = item("device_refresh");
    if (!button) return;
    button->forceActiveFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
  }

  std::unique_ptr<test::PipeSource> mic;
};

int row_of(const StringListModel* rows, const QString& text) {
  for (int i = 0; rows && i < rows->rowCount(); ++i)
    if (rows->row(i) == text) return i;
  return -1;
}
std::vector<QString> rows_of(const StringListModel* rows) {
  std::vector<QString> out;
  for (int i = 0; rows && i < rows->rowCount(); ++i) out.push_back(rows->row(i));
  return out;
}
// The texts under `item` that show `text`, plain or as markup.
void count_texts(QQuickItem* item, const QString& text, int& plain, int& marked) {
  if (item->inherits("QQuickText") && item->property("text").toString() == text)
    (item->property("textFormat").toInt() == Qt::PlainText ? plain : marked)++;
  for (QQuickItem* child : item->childItems()) count_texts(child, text, plain, marked);
}

using test::peak;

TEST_F(DevicePagesOnPulse, ThePagesChooseTheRealDevicesAndShowWhatTheEngineDid) {
  test::qt_app();
  ScriptedDialogs dialogs;
  dialogs.answer_open({root / "tone.wav"});
  Program* program = nullptr;
  ProgramParts parts;
  parts.dialogs = &dialogs;
  parts.started = [&](Program& p) { program = &p; };
  parts.run_loop = [&](MainWindow& w) -> expected<void, QString> {
    test::show_until_audio(w);
    EXPECT_TRUE(program);
    if (!program) return {};
    use_settings(w, program->tick().settings_window, {.manual_timers = false, .direct_keys = true});
    if (HasFatalFailure()) return {};

    // The microphones: the default and the pipe source, no monitor of a sink.
    open_settings(0);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_TRUE(wait([&] { return row_of(sw().microphones(), "Studio mic") >= 0; }));
    EXPECT_EQ(rows_of(sw().microphones()), (std::vector<QString>{"System default microphone", "Studio mic"}));
    // Picked, it is the engine's microphone; switched on, the engine records from it.
    pick(1);
    EXPECT_TRUE(wait([&] { return w.microphone_index() == 1; }));
    w.invoke_microphone_toggled(true);
    EXPECT_TRUE(wait([&] { return status().startsWith(QStringLiteral("Studio mic")); }))
        << status().toStdString();
    EXPECT_TRUE(wait([&] { return recording_from("mic"); })) << "nothing records from the pipe source";
    EXPECT_EQ(chosen_text(), "Studio mic");

    // The main output to phones: a playing cart sounds on its monitor.
    w.invoke_load_cart_sound(0);
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    EXPECT_TRUE(wait([&] { return w.effect_pads().row(0).loaded; }));
    open_settings(1);
    const int phones = row_of(sw().main_outputs(), "Phones");
    EXPECT_GT(phones, 0);
    pick(phones);
    EXPECT_TRUE(wait([&] { return status().contains(QStringLiteral("Phones")); }))
        << status().toStdString();
    {
      auto recording = daemon_->record_monitor("phones", 44100);
      EXPECT_TRUE(recording) << recording.error();
      if (!recording) return {};
      w.invoke_monitoring_toggled(true);
      w.invoke_play_cart(0, false);
      EXPECT_TRUE(wait([&] { return peak((*recording)->samples_so_far()) > 0.05f; }))
          << "the tone did not reach the phones sink";
      w.invoke_play_cart(0, false);
      (*recording)->stop();
    }

    // Headphones on main: "Opening headphones…" while the sound server holds
    // the open back, then the engine's description of the open output.
    open_settings(2);
    EXPECT_EQ(chosen(), 0);
    EXPECT_EQ(status(), "Headphones off");
    const int main = row_of(sw().headphone_outputs(), "Main");
    EXPECT_GT(main, 0);
    daemon_->freeze(true);
    pick(main);
    const bool opening = wait([&] { return status() == "Opening headphones…"; });
    EXPECT_EQ(chosen(), main) << "the pick went back while the device opens";
    daemon_->freeze(false);
    EXPECT_TRUE(opening) << status().toStdString();
    EXPECT_TRUE(wait([&] { return w.headphone_ready() && status() != "Opening headphones…"; }));
    EXPECT_EQ(status(), sw().headphone_status_text());
    EXPECT_TRUE(status().contains(QStringLiteral("Main"))) << status().toStdString();

    // Row 0 switches them off.
    pick(0);
    EXPECT_TRUE(wait([&] { return status() == "Headphones off"; })) << status().toStdString();
    EXPECT_TRUE(wait([&] { return !w.headphone_ready(); }));

    // The chosen headphone sink goes away: listed again, it is the saved
    // output that is unavailable, and it stays selected.
    pick(main);
    EXPECT_TRUE(wait([&] { return w.headphone_ready(); }));
    EXPECT_TRUE(daemon_->remove_sink("main"));
    refresh();
    EXPECT_TRUE(wait([&] { return chosen_text() == "Saved headphone output unavailable"; }))
        << chosen_text().toStdString();
    EXPECT_EQ(chosen(), get("device_choice", "count").toInt() - 1);
    EXPECT_EQ(row_of(sw().headphone_outputs(), "Main"), -1);
    // Switched off, the list holds only what can be chosen now: the
    // vanished device's row goes with it.
    pick(0);
    const std::vector<QString> now_listed{"Select headphone output…", "Phones"};
    EXPECT_TRUE(wait([&] { return rows_of(sw().headphone_outputs()) == now_listed; }))
        << get("device_choice", "count").toInt() << " rows";
    EXPECT_TRUE(wait([&] { return chosen() == 0 && status() == "Headphones off"; }))
        << status().toStdString();

    // A new sink is listed by "Refresh outputs", its markup name as typed.
    EXPECT_TRUE(daemon_->add_sink({"desk", "<b>Desk</b>"}));
    open_settings(1);
    EXPECT_TRUE(wait([&] { return get("device_refresh", "enabled").toBool(); }));
    refresh();
    EXPECT_TRUE(wait([&] { return row_of(sw().main_outputs(), "<b>Desk</b>") > 0; }));
    pick(row_of(sw().main_outputs(), "<b>Desk</b>"));
    EXPECT_EQ(chosen_text(), "<b>Desk</b>");
    EXPECT_EQ(get("device_choice", "displayText").toString(), "<b>Desk</b>");
    EXPECT_TRUE(wait([&] { return status().contains(QStringLiteral("<b>Desk</b>")); }))
        << status().toStdString();
    // The open list draws the row as plain text too.
    QObject* popup = get("device_choice", "popup").value<QObject*>();
    EXPECT_TRUE(popup);
    if (!popup) return {};
    QMetaObject::invokeMethod(popup, "open");
    settle();
    int plain = 0, marked = 0;
    count_texts(window()->contentItem(), "<b>Desk</b>", plain, marked);
    EXPECT_GE(plain, 1);
    EXPECT_EQ(marked, 0);
    QMetaObject::invokeMethod(popup, "close");
    return {};
  };

  const Outcome outcome = run_program({"tarvikdj"}, std::move(parts));
  EXPECT_FALSE(outcome.failure) << *outcome.failure;
}

}  // namespace
}  // namespace tarvik::device_pages_itest
