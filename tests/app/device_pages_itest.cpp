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
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "tests/support/wav_writer.h"
#include "windows/main_window.h"
#include "windows/settings_window.h"

namespace tarvik::device_pages_itest {
namespace {

constexpr int kLimitMs = 20000;

class DevicePagesOnPulse : public test::ProgramOnPulse {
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

  std::unique_ptr<test::PipeSource> mic;
};

// The settings window's page as the presenter works it.
struct Page {
  MainWindow& w;
  SettingsWindow& sw;

  QQuickWindow* window() const { return sw.window(); }
  void settle() const { test::settle(window()); }
  QQuickItem* item(const char* name) const {
    return test::required_item(window(), name);
  }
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
  // Opening puts the focus on the section list 10 ms later; a key pressed
  // before that would land on the page and then the focus would leave it.
  void open(int section) const {
    w.invoke_open_settings(section);
    EXPECT_TRUE(QTest::qWaitFor([&] {
      settle();
      return !sw.focus_section_list();
    }, kLimitMs)) << "the section list never took the focus";
  }
  void key(int key) const { test::press_key(window(), key); }
  // Down or Up on the focused drop-down until row `row` is picked.
  void pick(int row) const {
    QQuickItem* choice = item("device_choice");
    if (!choice) return;
    choice->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 8 && chosen() != row; ++i) key(chosen() < row ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_EQ(chosen(), row);
  }
  void refresh() const {
    QQuickItem* button = item("device_refresh");
    if (!button) return;
    button->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
  }
  template <class Condition>
  bool wait(Condition condition) const {
    return QTest::qWaitFor([&] {
      settle();
      return condition();
    }, kLimitMs);
  }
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
    w.window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window()));
    EXPECT_TRUE(program && program->tick().settings_window.window);
    if (!program || !program->tick().settings_window.window) return {};
    Page page{w, *program->tick().settings_window.window};
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.audio_ready(); }, kLimitMs));

    // The microphones: the default and the pipe source, no monitor of a sink.
    page.open(0);
    EXPECT_TRUE(page.window()->isVisible());
    EXPECT_TRUE(page.wait([&] { return row_of(page.sw.microphones(), "Studio mic") >= 0; }));
    EXPECT_EQ(rows_of(page.sw.microphones()), (std::vector<QString>{"System default microphone", "Studio mic"}));
    // Picked, it is the engine's microphone; switched on, the engine records from it.
    page.pick(1);
    EXPECT_TRUE(page.wait([&] { return w.microphone_index() == 1; }));
    w.invoke_microphone_toggled(true);
    EXPECT_TRUE(page.wait([&] { return page.status().startsWith(QStringLiteral("Studio mic")); }))
        << page.status().toStdString();
    EXPECT_TRUE(page.wait([&] { return recording_from("mic"); })) << "nothing records from the pipe source";
    EXPECT_EQ(page.chosen_text(), "Studio mic");

    // The main output to phones: a playing cart sounds on its monitor.
    w.invoke_load_cart_sound(0);
    QCoreApplication::sendPostedEvents();  // the dialog opens after the press
    EXPECT_TRUE(page.wait([&] { return w.effect_pads().row(0).loaded; }));
    page.open(1);
    const int phones = row_of(page.sw.main_outputs(), "Phones");
    EXPECT_GT(phones, 0);
    page.pick(phones);
    EXPECT_TRUE(page.wait([&] { return page.status().contains(QStringLiteral("Phones")); }))
        << page.status().toStdString();
    {
      auto recording = daemon_->record_monitor("phones", 44100);
      EXPECT_TRUE(recording) << recording.error();
      if (!recording) return {};
      w.invoke_monitoring_toggled(true);
      w.invoke_play_cart(0, false);
      EXPECT_TRUE(page.wait([&] { return peak((*recording)->samples_so_far()) > 0.05f; }))
          << "the tone did not reach the phones sink";
      w.invoke_play_cart(0, false);
      (*recording)->stop();
    }

    // Headphones on main: "Opening headphones…" while the sound server holds
    // the open back, then the engine's description of the open output.
    page.open(2);
    EXPECT_EQ(page.chosen(), 0);
    EXPECT_EQ(page.status(), "Headphones off");
    const int main = row_of(page.sw.headphone_outputs(), "Main");
    EXPECT_GT(main, 0);
    daemon_->freeze(true);
    page.pick(main);
    const bool opening = page.wait([&] { return page.status() == "Opening headphones…"; });
    EXPECT_EQ(page.chosen(), main) << "the pick went back while the device opens";
    daemon_->freeze(false);
    EXPECT_TRUE(opening) << page.status().toStdString();
    EXPECT_TRUE(page.wait([&] { return w.headphone_ready() && page.status() != "Opening headphones…"; }));
    EXPECT_EQ(page.status(), page.sw.headphone_status_text());
    EXPECT_TRUE(page.status().contains(QStringLiteral("Main"))) << page.status().toStdString();

    // Row 0 switches them off.
    page.pick(0);
    EXPECT_TRUE(page.wait([&] { return page.status() == "Headphones off"; })) << page.status().toStdString();
    EXPECT_TRUE(page.wait([&] { return !w.headphone_ready(); }));

    // The chosen headphone sink goes away: listed again, it is the saved
    // output that is unavailable, and it stays selected.
    page.pick(main);
    EXPECT_TRUE(page.wait([&] { return w.headphone_ready(); }));
    EXPECT_TRUE(daemon_->remove_sink("main"));
    page.refresh();
    EXPECT_TRUE(page.wait([&] { return page.chosen_text() == "Saved headphone output unavailable"; }))
        << page.chosen_text().toStdString();
    EXPECT_EQ(page.chosen(), page.get("device_choice", "count").toInt() - 1);
    EXPECT_EQ(row_of(page.sw.headphone_outputs(), "Main"), -1);
    // Switched off, the list holds only what can be chosen now: the
    // vanished device's row goes with it.
    page.pick(0);
    const std::vector<QString> now_listed{"Select headphone output…", "Phones"};
    EXPECT_TRUE(page.wait([&] { return rows_of(page.sw.headphone_outputs()) == now_listed; }))
        << page.get("device_choice", "count").toInt() << " rows";
    EXPECT_TRUE(page.wait([&] { return page.chosen() == 0 && page.status() == "Headphones off"; }))
        << page.status().toStdString();

    // A new sink is listed by "Refresh outputs", its markup name as typed.
    EXPECT_TRUE(daemon_->add_sink({"desk", "<b>Desk</b>"}));
    page.open(1);
    EXPECT_TRUE(page.wait([&] { return page.get("device_refresh", "enabled").toBool(); }));
    page.refresh();
    EXPECT_TRUE(page.wait([&] { return row_of(page.sw.main_outputs(), "<b>Desk</b>") > 0; }));
    page.pick(row_of(page.sw.main_outputs(), "<b>Desk</b>"));
    EXPECT_EQ(page.chosen_text(), "<b>Desk</b>");
    EXPECT_EQ(page.get("device_choice", "displayText").toString(), "<b>Desk</b>");
    EXPECT_TRUE(page.wait([&] { return page.status().contains(QStringLiteral("<b>Desk</b>")); }))
        << page.status().toStdString();
    // The open list draws the row as plain text too.
    QObject* popup = page.get("device_choice", "popup").value<QObject*>();
    EXPECT_TRUE(popup);
    if (!popup) return {};
    QMetaObject::invokeMethod(popup, "open");
    page.settle();
    int plain = 0, marked = 0;
    count_texts(page.window()->contentItem(), "<b>Desk</b>", plain, marked);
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
