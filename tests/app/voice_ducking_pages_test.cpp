// The voice processing and music ducking pages in the real settings window,
// with the real controllers behind them: the forwarders, the main window's
// handlers sending on a test command channel, and the tick taking statuses
// the test sends (or holds back).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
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
#include "tests/support/ui/settings_pages.h"
#include "windows/ui_language.h"

namespace tarvik::voice_ducking_pages_test {
namespace {

// Drives the two pages from both ends. Engine statuses go in through rig.status and one ui_tick,
// and the tests read what the page then shows; keys, accessibility actions and value writes go the
// other way, through the installed handlers to the command channel, where sent() picks them up. A
// page has to be shown before its controls are looked up by name. Reading the commands empties the
// channel, so a check covers what was sent since the read before it, and the tests lean on that to
// tie a command to one key or to show that a program write sent none.
class Pages : public test::SettingsPages {
 protected:
  // The language outlives a test, so it is chosen afresh here. If install_settings fails fatally,
  // SetUp returns at once and the handlers stay uninstalled; the test body is then not run. Both
  // handlers get the same t.sequences: the seq put on a command is what a later status names in
  // applied_settings to say that the change has arrived.
  void SetUp() override {
    select_ui_language("en");
    ASSERT_NO_FATAL_FAILURE(install_settings(mw, t.settings, {}, &t.settings_window));
    install_voice_processing_changed(mw, t.engine.commands, t.sequences);
    install_ducking_changed(mw, t.engine.commands, t.sequences);
  }
  // The fixture's members are destroyed after TearDown, so the settings window goes while mw, rig
  // and the tick state behind it still exist. English is put back because a test may end in
  // Spanish, as the first voice test does, or stop half-way at a failed ASSERT.
  void TearDown() override {
    t.settings_window.window.reset();
    select_ui_language("en");
  }

  // A fatal failure in a void helper like this ends the helper, not the test that called it: the
  // test goes on and its later checks fail as well. The first failure reported is the one to read.
  void show(int section) { ASSERT_NO_FATAL_FAILURE(open_settings(section)); }
  // Two places hold the language, the interface and the current settings, and they are kept the
  // same here. No status is sent, so what the page shows afterwards comes from the choice it
  // already had.
  void language(const char* code) {
    ASSERT_TRUE(select_ui_language(code));
    t.settings->current.language = code;
    settle();
  }
  // A combo box keeps its shown entry in displayText, the other controls theirs in text. A name
  // that is not found gives a null string, so a comparison with an expected text fails instead of
  // crashing.
  QString text_of(const char* name) const {
    QQuickItem* it = item(name);
    return it ? it->property(it->inherits("QQuickComboBox") ? "displayText" : "text").toString() : QString();
  }
  void focus_entry(int k) {
    sw().focus_entry(k);
    settle();
  }
  // One tick, with "Live position and levels" off as at every start and no
  // refresh asked for: the pages follow the engine all the same.
  void tick_with(const EngineStatus& s) {
    mw.set_live_levels(false);
    *t.levels_requested = false;
    // A copy is sent, so the caller keeps its status and can send the same one again, as the
    // held-back test does tick after tick. If the channel refuses it, the helper returns before
    // the tick.
    ASSERT_TRUE(rig.status.try_send(EngineStatus(s)));
    ui_tick(t);
    settle();
  }

  // The commands sent since the last call, of one kind.
  template <typename C>
  std::vector<C> sent() {
    std::vector<C> out;
    // Reads until the channel is empty and drops commands of other kinds: asking for SetDucking
    // also throws away a waiting SetVoiceProcessing. A test that wants both kinds cannot get them
    // with two calls in a row.
    while (auto c = rig.commands.try_recv()) {
      if (auto* wanted = std::get_if<C>(&*c)) out.push_back(*wanted);
    }
    return out;
  }

  // The order of these members is the order they are made in: the QApplication has to exist before
  // any window object, the rig takes mw, and t refers into the rig.
  QApplication& app = test::qt_app();
  MainWindow mw;
  test::TickRig rig{mw};
  TickState& t = rig.t;
};

// ---------------------------------------------------------------------------
// Voice processing

TEST_F(Pages, VoicePageShowsTheEnginesChoiceInEitherLanguage) {
  show(SettingsSection::VoiceProcessing);
  // The rows change one thing at a time where it matters: from the first to the second only the
  // language, from the second to the third only the engine's values. The filter offers Off, 70,
  // 80, 100 and 120 Hz; 90 is none of these and shows as Off. Compressor 0, 1 and 2 are Off, Light
  // and Radio voice.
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
  // No tick follows the switch, so the combo boxes must keep their entry by themselves while its
  // text is replaced: Radio voice becomes Voz de radio, and 100 Hz reads the same in both
  // languages.
  language("es");
  EXPECT_EQ(text_of("voice_filter_combo"), "100 Hz");
  EXPECT_EQ(text_of("voice_compression_combo"), "Voz de radio");
  EXPECT_TRUE(sent<SetVoiceProcessing>().empty()) << "showing the engine's choice sends nothing";
}

TEST_F(Pages, VoicePageKeysFromTheSectionListSendBothChoices) {
  show(SettingsSection::VoiceProcessing);
  // Tab from this entry of the section list must land on the page's first control, with no stop
  // between.
  focus_entry(3);
  press(Qt::Key_Tab);
  EXPECT_EQ(window()->activeFocusItem(), item("voice_filter_combo"));
  // On a closed combo box Down moves the choice by one entry: Off to 70 Hz, then to 80 Hz, which
  // is entry 2.
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  // The settings window and the main window each hold the choice; the forwarders have to carry it
  // from the first to the second, where the handler that sends the command reads it.
  EXPECT_EQ(sw().voice_filter(), 2);
  EXPECT_EQ(mw.voice_filter(), 2);
  EXPECT_EQ(text_of("voice_filter_combo"), "80 Hz");
  auto first = sent<SetVoiceProcessing>();
  ASSERT_EQ(first.size(), 2u) << "each Down is one pick";
  // The command carries the frequency, not the entry's number: entries 1 and 2 go out as 70 and
  // 80.
  EXPECT_EQ(first[0].highpass_hz, 70u);
  EXPECT_EQ(first[1].highpass_hz, 80u);
  EXPECT_EQ(first[1].compressor, 0u);

  press(Qt::Key_Tab);
  EXPECT_EQ(window()->activeFocusItem(), item("voice_compression_combo"));
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  EXPECT_EQ(sw().voice_compression(), 2);
  EXPECT_EQ(mw.voice_compression(), 2);
  auto second = sent<SetVoiceProcessing>();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1].highpass_hz, 80u) << "the compression carries the filter";
  EXPECT_EQ(second[1].compressor, 2u);
  // The list stayed closed through all the keys, so the picks above were made on the closed box
  // and not inside its popup.
  EXPECT_FALSE(item("voice_filter_combo")->property("popup").value<QObject*>()->property("visible").toBool());
}

// ---------------------------------------------------------------------------
// Music ducking

// The five values a SetDucking carries, in the callback's order.
std::string ducking_text(const SetDucking& d) {
  std::string out = d.enabled ? "on" : "off";
  // Whole numbers come out without a decimal point and fractions keep theirs, so a rounded value
  // would not pass for an unrounded one. The defaults read "on -42 -12 80 900".
  for (float v : {d.threshold_db, d.duck_db, d.attack_ms, d.release_ms}) out += " " + QString::number(v).toStdString();
  return out;
}

TEST_F(Pages, DuckingPageTextsFollowTheLanguageAndTheEngine) {
  show(SettingsSection::MusicDucking);
  const struct {
    const char* language;
    bool enabled, voice;
    const char *toggle, *status, *threshold, *reduction, *attack, *recovery;
  } cases[] = {
      {"en", true, false, "Reduce music when speaking", "Music at normal level", "Voice threshold: -42 dBFS",
       "Music reduction: -12 dB", "Attack: 80 ms", "Music recovery: 900 ms"},
      {"en", true, true, "Reduce music when speaking", "Voice detected — music reduced", "Voice threshold: -42 dBFS",
       "Music reduction: -12 dB", "Attack: 80 ms", "Music recovery: 900 ms"},
      {"en", false, false, "Reduce music when speaking", "Automatic ducking disabled", "Voice threshold: -42 dBFS",
       "Music reduction: -12 dB", "Attack: 80 ms", "Music recovery: 900 ms"},
      {"es", false, false, "Reducir la música al hablar", "Atenuación automática desactivada",
       "Umbral de voz: -42 dBFS", "Reducción de música: -12 dB", "Ataque: 80 ms", "Recuperación de música: 900 ms"},
      {"es", true, false, "Reducir la música al hablar", "Música a volumen normal", "Umbral de voz: -42 dBFS",
       "Reducción de música: -12 dB", "Ataque: 80 ms", "Recuperación de música: 900 ms"},
      {"es", true, true, "Reducir la música al hablar", "Voz detectada: música atenuada", "Umbral de voz: -42 dBFS",
       "Reducción de música: -12 dB", "Ataque: 80 ms", "Recuperación de música: 900 ms"},
  };
  for (const auto& c : cases) {
    language(c.language);
    // A fresh status per row: the four numbers in the labels, -42, -12, 80 and 900, are its
    // defaults, as the row sets nothing but the switch and the voice flag. The status line has
    // three texts: disabled, normal level, and music reduced.
    EngineStatus s;
    s.ducking.enabled = c.enabled;
    s.ducking_active = c.voice;
    tick_with(s);
    const std::string where = std::string(c.language) + (c.enabled ? " on" : " off") + (c.voice ? " voice" : "");
    EXPECT_EQ(text_of("ducking_toggle"), c.toggle) << where;
    EXPECT_EQ(item("ducking_toggle")->property("checked").toBool(), c.enabled) << where;
    EXPECT_EQ(text_of("ducking_status_line"), c.status) << where;
    EXPECT_EQ(text_of("threshold_label"), c.threshold) << where;
    EXPECT_EQ(text_of("reduction_label"), c.reduction) << where;
    EXPECT_EQ(text_of("attack_label"), c.attack) << where;
    EXPECT_EQ(text_of("recovery_label"), c.recovery) << where;
  }
  EXPECT_TRUE(sent<SetDucking>().empty()) << "showing the engine's state sends nothing";
}

TEST_F(Pages, DuckingPageKeysSendAllFiveValuesOncePerChange) {
  show(SettingsSection::MusicDucking);
  // The steps build on one another, with no tick between them, starting from -42 -12 80 900. Right
  // makes the threshold -41, End the recovery 3000, Home the attack 20. A second Home, and Right
  // with the reduction already at -3, change nothing and so must send nothing. The threshold is
  // also moved while ducking is off: the sliders stay usable then.
  const struct {
    const char* control;
    int key;
    const char* label;     // the label it changes and its text after the key, or null
    const char* expected;  // the command sent, or null for none
  } steps[] = {
      {"threshold_slider", Qt::Key_Right, "threshold_label", "on -41 -12 80 900"},
      {"recovery_slider", Qt::Key_End, "recovery_label", "on -41 -12 80 3000"},
      {"attack_slider", Qt::Key_Home, "attack_label", "on -41 -12 20 3000"},
      {"attack_slider", Qt::Key_Home, nullptr, nullptr},
      {"reduction_slider", Qt::Key_End, "reduction_label", "on -41 -3 20 3000"},
      {"reduction_slider", Qt::Key_Right, nullptr, nullptr},
      {"ducking_toggle", Qt::Key_Space, nullptr, "off -41 -3 20 3000"},
      {"threshold_slider", Qt::Key_Left, "threshold_label", "off -42 -3 20 3000"},
      {"ducking_toggle", Qt::Key_Space, nullptr, "on -42 -3 20 3000"},
  };
  // Goes by the same index as steps, with null where the step names no label.
  const char* labels[] = {"Voice threshold: -41 dBFS", "Music recovery: 3000 ms", "Attack: 20 ms", nullptr,
                          "Music reduction: -3 dB", nullptr, nullptr, "Voice threshold: -42 dBFS", nullptr};
  int k = 0;
  for (const auto& step : steps) {
    focus(step.control);
    press(step.key);
    // Read after each key, so a command sent twice or sent late is charged to the step that caused
    // it.
    const std::vector<SetDucking> commands = sent<SetDucking>();
    const std::string where = std::string(step.control) + " step " + std::to_string(k);
    if (!step.expected) {
      EXPECT_TRUE(commands.empty()) << where;
    } else {
      // Fatal, because the next line reads the first command.
      ASSERT_EQ(commands.size(), 1u) << where;
      EXPECT_EQ(ducking_text(commands[0]), step.expected) << where;
    }
    if (step.label) EXPECT_EQ(text_of(step.label), labels[k]) << where;
    ++k;
  }
  EXPECT_TRUE(item("threshold_slider")->isEnabled());
  EXPECT_TRUE(sw().ducking_enabled());
  EXPECT_EQ(mw.ducking_release(), 3000.0f);
}

TEST_F(Pages, DuckingLabelsRoundHalvesAwayFromZeroAndTheValuesGoUnrounded) {
  show(SettingsSection::MusicDucking);
  // The halves tell the ways of rounding apart: rounding halves upwards would show -41.5 as -41,
  // and rounding halves to even would show -20.5 as -20. Away from zero gives -42 and -21.
  const struct {
    double value;
    const char* label;
  } cases[] = {{-41.5, "Voice threshold: -42 dBFS"}, {-41.4, "Voice threshold: -41 dBFS"},
               {-41.6, "Voice threshold: -42 dBFS"}, {-20.5, "Voice threshold: -21 dBFS"},
               {-59.5, "Voice threshold: -60 dBFS"}};
  // The arrow keys move the slider by 1 and would never reach a half, so the values are set
  // through the accessible value interface, which counts as a change by the user and sends a
  // command.
  QAccessibleValueInterface* threshold =
      QAccessible::queryAccessibleInterface(item("threshold_slider"))->valueInterface();
  ASSERT_NE(threshold, nullptr);
  for (const auto& c : cases) {
    threshold->setCurrentValue(QString::number(c.value));
    settle();
    EXPECT_EQ(text_of("threshold_label"), c.label) << c.value;
    const std::vector<SetDucking> commands = sent<SetDucking>();
    ASSERT_EQ(commands.size(), 1u) << c.value;
    // Compared as floats, since -41.4 has no exact binary form; the command must hold the fraction
    // that the label rounds away.
    EXPECT_FLOAT_EQ(commands[0].threshold_db, static_cast<float>(c.value));
  }
  // A value from elsewhere (a drag leaves fractions) shows rounded too, and
  // plain digits for the thousands.
  sw().set_ducking_attack(80.5f);
  sw().set_ducking_recovery(2999.5f);
  settle();
  EXPECT_EQ(text_of("attack_label"), "Attack: 81 ms");
  EXPECT_EQ(text_of("recovery_label"), "Music recovery: 3000 ms");
  EXPECT_TRUE(sent<SetDucking>().empty()) << "a program write reports nothing";
}

// ---------------------------------------------------------------------------
// Both pages: what a screen reader finds, and the layout

TEST_F(Pages, ScreenReadersFindEveryControlOfBothPagesNamed) {
  // A row gives the object's name, its role and its accessible name in English and in Spanish. A
  // combo box carries the same name as the label above it, so a reader landing on the box alone
  // still hears what it is for.
  const test::AccessibleElement voice[] = {
      {"voice_filter_label", QAccessible::StaticText, "Voice high-pass filter", "Filtro pasa-altos de voz"},
      {"voice_filter_combo", QAccessible::ComboBox, "Voice high-pass filter", "Filtro pasa-altos de voz"},
      {"voice_compression_label", QAccessible::StaticText, "Voice compression", "Compresión de voz"},
      {"voice_compression_combo", QAccessible::ComboBox, "Voice compression", "Compresión de voz"},
  };
  // The order counts: the sliders stand at 3, 5, 7 and 9, and the loop over the ranges below finds
  // them by that.
  const test::AccessibleElement ducking[] = {
      {"ducking_toggle", QAccessible::CheckBox, "Reduce music when speaking", "Reducir la música al hablar"},
      {"ducking_status_line", QAccessible::StaticText, "Music at normal level", "Música a volumen normal"},
      {"threshold_label", QAccessible::StaticText, "Voice threshold: -42 dBFS", "Umbral de voz: -42 dBFS"},
      {"threshold_slider", QAccessible::Slider, "Voice threshold in dBFS", "Umbral de voz en dBFS"},
      {"reduction_label", QAccessible::StaticText, "Music reduction: -12 dB", "Reducción de música: -12 dB"},
      {"reduction_slider", QAccessible::Slider, "Music reduction in decibels", "Reducción de música en decibelios"},
      {"attack_label", QAccessible::StaticText, "Attack: 80 ms", "Ataque: 80 ms"},
      {"attack_slider", QAccessible::Slider, "Ducking attack in milliseconds", "Ataque de atenuación en milisegundos"},
      {"recovery_label", QAccessible::StaticText, "Music recovery: 900 ms", "Recuperación de música: 900 ms"},
      {"recovery_slider", QAccessible::Slider, "Ducking recovery in milliseconds",
       "Recuperación de música en milisegundos"},
  };
  // The told steps agree with the smaller of 1 and a hundredth of the range: 40 dB gives 0.4 and
  // 21 dB gives 0.21, while 480 ms and 2900 ms would give more than 1 and stay at 1.
  const struct {
    double low, high, step;
  } ranges[] = {{-60, -20, 0.4}, {-24, -3, 0.21}, {20, 500, 1}, {100, 3000, 1}};
  for (const char* code : {"en", "es"}) {
    const bool es = std::string(code) == "es";
    show(SettingsSection::VoiceProcessing);
    language(code);
    EngineStatus s;
    s.voice_highpass_hz = 120;
    s.voice_compressor = 1;
    tick_with(s);
    // In tree order, and every control in the window has a name.
    auto unnamed = [&] {
      int count = 0;
      // Walks the whole window from its root, not just the page, so the section list's side and
      // any buttons count too. The walk is made anew at each call because the page shown has
      // changed in between.
      for (QAccessibleInterface* e : test::walk_accessible(window()->accessibleRoot()).all) {
        const QAccessible::Role r = e->role();
        const bool control = r == QAccessible::ComboBox || r == QAccessible::Slider || r == QAccessible::CheckBox ||
                             r == QAccessible::Button || r == QAccessible::EditableText;
        if (control && e->text(QAccessible::Name).isEmpty()) ++count;
      }
      return count;
    };
    auto find = [&](const char* name) { return QAccessible::queryAccessibleInterface(item(name)); };
    auto combos = test::expect_accessible_table(voice, es, find);
    // The results follow the table's order; the size is checked first because the lines below
    // index into them.
    ASSERT_EQ(combos.size(), 4u);
    EXPECT_EQ(combos[1]->text(QAccessible::Value), "120 Hz");
    EXPECT_EQ(combos[3]->text(QAccessible::Value), es ? "Suave" : "Light");
    for (QAccessibleInterface* combo : {combos[1], combos[3]}) {
      EXPECT_TRUE(combo->state().expandable);
      EXPECT_FALSE(combo->state().expanded);
      EXPECT_FALSE(combo->state().disabled);
      // The entries are there for a screen reader while the list is closed: five frequencies
      // counting Off, and three compressions.
      EXPECT_EQ(combo->childCount(), combo == combos[1] ? 5 : 3);
    }
    EXPECT_EQ(combos[1]->child(0)->text(QAccessible::Name), es ? "Desactivado" : "Off");
    EXPECT_EQ(combos[3]->child(2)->text(QAccessible::Name), es ? "Voz de radio" : "Radio voice");
    EXPECT_EQ(unnamed(), 0) << code;

    sw().set_current_section(SettingsSection::MusicDucking);
    settle();
    auto controls = test::expect_accessible_table(ducking, es, find);
    ASSERT_EQ(controls.size(), 10u);
    EXPECT_TRUE(controls[0]->state().checkable);
    EXPECT_TRUE(controls[0]->state().checked);
    for (int k = 0; k < 4; ++k) {
      // Slider k of the ranges is row 3 + 2k of the table, since a label stands before each
      // slider: k = 2 gives row 7, the attack.
      QAccessibleInterface* slider = controls[3 + 2 * k];
      QAccessibleValueInterface* value = slider->valueInterface();
      ASSERT_NE(value, nullptr) << k;
      EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), ranges[k].low) << k;
      EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), ranges[k].high) << k;
      EXPECT_NEAR(value->minimumStepSize().toDouble(), ranges[k].step, 1e-9) << k;
      EXPECT_FALSE(slider->state().disabled) << k;
    }
    EXPECT_EQ(unnamed(), 0) << code;
  }
}

TEST_F(Pages, SliderActionsStepByOneAndSetValueClampsOrRefuses) {
  show(SettingsSection::MusicDucking);
  QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(item("threshold_slider"));
  ASSERT_NE(slider->actionInterface(), nullptr);
  slider->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  settle();
  EXPECT_EQ(slider->valueInterface()->currentValue().toDouble(), -41.0) << "the action moves 1, not the told 0.4";
  // Two actions with no settling between them must both count: -41 goes to -42 and then -43, and
  // both commands appear in the list below.
  slider->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  slider->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  settle();
  EXPECT_EQ(sw().ducking_threshold(), -43.0f);
  // Below the range, so the value stops at the low end, -60, and that is what the command carries.
  slider->valueInterface()->setCurrentValue(QStringLiteral("-100"));
  settle();
  EXPECT_EQ(sw().ducking_threshold(), -60.0f);
  EXPECT_EQ(text_of("threshold_label"), "Voice threshold: -60 dBFS");
  std::vector<std::string> got;
  for (const SetDucking& d : sent<SetDucking>()) got.push_back(ducking_text(d));
  EXPECT_EQ(got, (std::vector<std::string>{"on -41 -12 80 900", "on -42 -12 80 900", "on -43 -12 80 900",
                                           "on -60 -12 80 900"}));
  // Two texts that are no number, and the value the slider already has. Text read as a plain 0
  // would be above the range and end up at -20, so the check that -60 stays catches that.
  for (const QString& refused : {QStringLiteral("abc"), QString(), QStringLiteral("-60")}) {
    slider->valueInterface()->setCurrentValue(refused);
    settle();
    EXPECT_EQ(sw().ducking_threshold(), -60.0f) << refused.toStdString();
  }
  EXPECT_TRUE(sent<SetDucking>().empty()) << "no number, or no change: nothing sent";
}

// The page's cells by their place: x 8, the page's width less 16, packed
// from y 8 with 8 between; returns the sum of their heights.
double expect_packed_cells(QQuickItem* page, const std::vector<QQuickItem*>& cells) {
  double y = 8, sum = 0;
  for (QQuickItem* cell : cells) {
    // Measured in the page's own coordinates, so a cell inside another item is placed correctly
    // too.
    const QRectF r = cell->mapRectToItem(page, QRectF(0, 0, cell->width(), cell->height()));
    EXPECT_NEAR(r.x(), 8, 0.01) << cell->objectName().toStdString();
    EXPECT_NEAR(r.width(), page->width() - 16, 0.01) << cell->objectName().toStdString();
    EXPECT_NEAR(r.y(), y, 0.01) << cell->objectName().toStdString();
    // The next top is worked out from the heights, not from where the cell was found. Cells of 16
    // and 32 high would have to start at 8 and 32, and a third at 72.
    y += r.height() + 8;
    sum += r.height();
  }
  return sum;
}

TEST_F(Pages, BothPagesKeepTheirHeightAtAnyWidthWithTheirMinimums) {
  const struct {
    int section;
    std::vector<const char*> cells;
    // Eight above the first cell, between neighbours and below the last, so 8 times the number of
    // cells plus one: 4 cells give 40 and 10 give 88.
    double gaps;
  } pages[] = {
      {SettingsSection::VoiceProcessing,
       {"voice_filter_label", "voice_filter_combo", "voice_compression_label", "voice_compression_combo"}, 40},
      {SettingsSection::MusicDucking,
       {"ducking_toggle", "ducking_status_line", "threshold_label", "threshold_slider", "reduction_label",
        "reduction_slider", "attack_label", "attack_slider", "recovery_label", "recovery_slider"},
       88},
  };
  for (const auto& p : pages) {
    show(p.section);
    window()->resize(900, 700);
    settle();
    QQuickItem* page = item(("page_" + std::to_string(p.section)).c_str());
    std::vector<QQuickItem*> cells;
    for (const char* name : p.cells) cells.push_back(item(name));
    const double wide = page->implicitHeight();
    const double sum = expect_packed_cells(page, cells);
    // Layout.minimumHeight is an attached property: its name is resolved through the imports of
    // the page's QML context, so a plain property() call would not find it.
    const double minimum = QQmlProperty(page, QStringLiteral("Layout.minimumHeight"), qmlContext(page)).read().toDouble();
    // The minimum and the implicit height must both be the cells and gaps in full, or a layout
    // short of room could squeeze the controls.
    EXPECT_NEAR(minimum, sum + p.gaps, 0.01) << p.section;
    EXPECT_NEAR(wide, sum + p.gaps, 0.01) << p.section;
    for (QQuickItem* cell : cells) {
      // Labels keep 0, which any height meets; the controls have a least height of their own.
      double least = 0;
      if (cell->inherits("QQuickComboBox")) least = 32;
      if (cell->inherits("QQuickSlider")) least = 20;
      if (cell->inherits("QQuickCheckBox")) least = 18;
      EXPECT_GE(cell->height(), least) << cell->objectName().toStdString();
    }
    // Narrowest window: the controls narrow, the height stays.
    window()->resize(650, 520);
    settle();
    // Compared with the height measured at 900 wide: a label that wrapped onto a second line at
    // 650 would make the page taller.
    EXPECT_NEAR(page->implicitHeight(), wide, 0.01) << p.section;
    expect_packed_cells(page, cells);
    // A taller cell than the page needs leaves the room below the last control.
    page->setHeight(wide + 100);
    settle();
    expect_packed_cells(page, cells);
  }
}

// ---------------------------------------------------------------------------
// A status from before the user's change never undoes it

TEST_F(Pages, AHeldBackStatusNeverShowsTheOldValueAndTheNextCommandCarriesTheNewOne) {
  show(SettingsSection::VoiceProcessing);
  EngineStatus before;  // the engine's state before any change: filter off, ducking on
  // Puts the page in the engine's old state before the first key, so the later ticks with the same
  // status are stale only because of the user's change.
  tick_with(before);
  // A few ticks with the old status: the control never shows the old value.
  auto tick_held_back = [&](const char* name, const char* old_text) {
    // Several ticks, because a hold that lapsed after the first would let the old value back on
    // the second.
    for (int i = 0; i < 3; ++i) {
      tick_with(before);
      // A check box's text does not tell its state, so its tick is turned into "on" or "off". One
      // side is made a std::string so that the names are compared and not the pointers.
      const QString now = name == std::string("ducking_toggle")
                              ? (item(name)->property("checked").toBool() ? "on" : "off")
                              : text_of(name);
      EXPECT_NE(now, old_text) << name << " tick " << i;
    }
  };

  focus_entry(3);
  press(Qt::Key_Tab);
  press(Qt::Key_Down);
  press(Qt::Key_Down);
  ASSERT_EQ(text_of("voice_filter_combo"), "80 Hz");
  tick_held_back("voice_filter_combo", "Off");
  EXPECT_EQ(mw.voice_filter(), 2);
  press(Qt::Key_Tab);
  press(Qt::Key_Down);
  // The filter is checked again after the compression is picked: a newer command of the same group
  // must not release the older pick.
  tick_held_back("voice_filter_combo", "Off");
  tick_held_back("voice_compression_combo", "Off");
  const std::vector<SetVoiceProcessing> voice = sent<SetVoiceProcessing>();
  // Three picks, three commands: 70 Hz, 80 Hz, then 80 Hz with compression 1. The stale ticks in
  // between must have added none.
  ASSERT_EQ(voice.size(), 3u);
  EXPECT_EQ(voice[2].highpass_hz, 80u) << "the compression's command carries the pick";
  EXPECT_EQ(voice[2].compressor, 1u);
  // The engine applies the newest command but keeps its own choice: that shows.
  EngineStatus applied = before;
  applied.applied_settings = {};
  // The status now names the newest command's seq for this group, which ends the hold. The filter
  // is set to 100 Hz, neither the old Off nor the picked 80, so the text shows whose value won;
  // the compression falls back to Off, as in the old status.
  applied.applied_settings[index_of(SettingGroup::VoiceProcessing)] = voice[2].seq;
  applied.voice_highpass_hz = 100;
  tick_with(applied);
  EXPECT_EQ(text_of("voice_filter_combo"), "100 Hz");
  EXPECT_EQ(text_of("voice_compression_combo"), "Off");

  sw().set_current_section(SettingsSection::MusicDucking);
  settle();
  focus("ducking_toggle");
  press(Qt::Key_Space);
  ASSERT_FALSE(item("ducking_toggle")->property("checked").toBool());
  // The same rule for the other group: the stale status still says on, and the box must stay
  // unticked.
  tick_held_back("ducking_toggle", "on");
  focus("attack_slider");
  press(Qt::Key_Right);
  // Checked once more after the slider has moved, since its command carries all five values and a
  // box that had slipped back would send "on" with them.
  tick_held_back("ducking_toggle", "on");
  const std::vector<SetDucking> ducking = sent<SetDucking>();
  ASSERT_EQ(ducking.size(), 2u);
  EXPECT_EQ(ducking_text(ducking[0]), "off -42 -12 80 900");
  EXPECT_EQ(ducking_text(ducking[1]), "off -42 -12 81 900") << "the slider's command carries the untick";
  EXPECT_EQ(text_of("attack_label"), "Attack: 81 ms");
}

}  // namespace
}  // namespace tarvik::voice_ducking_pages_test
