// The voice processing and music ducking pages in the real settings window,
// with the real controllers behind them: the forwarders, the main window's
// handlers sending on a test command channel, and the tick taking statuses
// the test sends (or holds back).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/tick.h"
#include "controllers/main_window_ui.h"
#include "controllers/settings_ui.h"
#include "tests/app/tick_rig.h"
#include "tests/support/ui/accessible_table.h"
#include "tests/support/ui/view_harness.h"
#include "windows/ui_language.h"

namespace tarvik {
namespace {

class Pages : public ::testing::Test {
 protected:
  void SetUp() override {
    select_ui_language("en");
    auto created = SettingsWindow::create();
    ASSERT_TRUE(created) << created.error().toStdString();
    t.settings_window.window = std::move(*created);
    sw = t.settings_window.window.get();
    sw->set_manual_timers(true);
    install_settings_handlers(mw, *sw, t.settings);
    install_voice_processing_changed(mw, t.engine.commands, t.sequences);
    install_ducking_changed(mw, t.engine.commands, t.sequences);
  }
  void TearDown() override {
    t.settings_window.window.reset();
    select_ui_language("en");
  }

  void show(int section) {
    sw->set_current_section(section);
    ASSERT_TRUE(sw->show());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    window()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    settle();
  }
  void language(const char* code) {
    ASSERT_TRUE(select_ui_language(code));
    t.settings->current.language = code;
    settle();
  }
  QQuickWindow* window() const { return sw->window(); }
  void settle() const { test::settle(window()); }
  QQuickItem* item(const char* name) const {
    QQuickItem* found = test::find_item(window(), name);
    if (!found) ADD_FAILURE() << "no item named " << name;
    return found;
  }
  QString text_of(const char* name) const {
    QQuickItem* it = item(name);
    return it ? it->property(it->inherits("QQuickComboBox") ? "displayText" : "text").toString() : QString();
  }
  void press(int key) const {
    QTest::keyClick(window(), static_cast<Qt::Key>(key));
    settle();
  }
  void focus_entry(int k) {
    sw->focus_entry(k);
    settle();
  }
  void focus(const char* name) {
    item(name)->forceActiveFocus(Qt::TabFocusReason);
    settle();
  }
  void tick_with(const EngineStatus& s) {
    ASSERT_TRUE(rig.status.try_send(EngineStatus(s)));
    ui_tick(t);
    settle();
  }

  // The commands sent since the last call, of one kind.
  template <typename C>
  std::vector<C> sent() {
    std::vector<C> out;
    while (auto c = rig.commands.try_recv()) {
      if (auto* wanted = std::get_if<C>(&*c)) out.push_back(*wanted);
    }
    return out;
  }

  QApplication& app = test::qt_app();
  MainWindow mw;
  test::TickRig rig{mw};
  TickState& t = rig.t;
  SettingsWindow* sw = nullptr;
};

// ---------------------------------------------------------------------------
// Voice processing

TEST_F(Pages, VoicePageShowsTheEnginesChoiceInEitherLanguage) {
  show(SettingsSection::VoiceProcessing);
  const struct {
    const char* language;
    std::uint32_t hz;
    std::uint8_t compressor;
    const char *filter, *compression, *filter_label, *compression_label;
  } cases[] = {
      {"en", 100, 2, "100 Hz", "Radio voice", "Voice high-pass filter", "Voice compression"},
      {"es", 100, 2, "100 Hz", "Voz de radio", "Filtro pasa-altos de voz", "Compresión de voz"},
      {"es", 90, 1, "Desactivado", "Suave", "Filtro pasa-altos de voz", "Compresión de voz"},
      {"en", 90, 1, "Off", "Light", "Voice high-pass filter", "Voice compression"},
      {"en", 120, 0, "120 Hz", "Off", "Voice high-pass filter", "Voice compression"},
      {"es", 70, 0, "70 Hz", "Desactivado", "Filtro pasa-altos de voz", "Compresión de voz"},
  };
  for (const auto& c : cases) {
    language(c.language);
    EngineStatus s;
    s.voice_highpass_hz = c.hz;
    s.voice_compressor = c.compressor;
    tick_with(s);
    const std::string where = std::string(c.language) + " " + std::to_string(c.hz);
    EXPECT_EQ(text_of("voice_filter_combo"), c.filter) << where;
    EXPECT_EQ(text_of("voice_compression_combo"), c.compression) << where;
    EXPECT_EQ(text_of("voice_filter_label"), c.filter_label) << where;
    EXPECT_EQ(text_of("voice_compression_label"), c.compression_label) << where;
  }
  // The language switched under a chosen entry: the choice stays.
  EngineStatus s;
  s.voice_highpass_hz = 100;
  s.voice_compressor = 2;
  tick_with(s);
  language("es");
  EXPECT_EQ(text_of("voice_filter_combo"), "100 Hz");
  EXPECT_EQ(text_of("voice_compression_combo"), "Voz de radio");
  EXPECT_TRUE(sent<SetVoiceProcessing>().empty()) << "showing the engine's choice sends nothing";
}

TEST_F(Pages, VoicePageKeysFromTheSectionListSendBothChoices) {
  show(SettingsSection::VoiceProcessing);
  focus_entry(3);
  press(Qt::Key_Tab);
  EXPECT_EQ(window()->activeFocusItem(), item("voice_filter_combo"));
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  EXPECT_EQ(sw->voice_filter(), 2);
  EXPECT_EQ(mw.voice_filter(), 2);
  EXPECT_EQ(text_of("voice_filter_combo"), "80 Hz");
  auto first = sent<SetVoiceProcessing>();
  ASSERT_EQ(first.size(), 2u) << "each Down is one pick";
  EXPECT_EQ(first[0].highpass_hz, 70u);
  EXPECT_EQ(first[1].highpass_hz, 80u);
  EXPECT_EQ(first[1].compressor, 0u);

  press(Qt::Key_Tab);
  EXPECT_EQ(window()->activeFocusItem(), item("voice_compression_combo"));
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  EXPECT_EQ(sw->voice_compression(), 2);
  EXPECT_EQ(mw.voice_compression(), 2);
  auto second = sent<SetVoiceProcessing>();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1].highpass_hz, 80u) << "the compression carries the filter";
  EXPECT_EQ(second[1].compressor, 2u);
  EXPECT_FALSE(item("voice_filter_combo")->property("popup").value<QObject*>()->property("visible").toBool());
}

}  // namespace
}  // namespace tarvik
