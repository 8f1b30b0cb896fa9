// The two deck panels in the real main window, offscreen: what a screen
// reader finds in both languages, the transport states, the sliders (what
// the presenter's changes raise and what the program's writes do not), the
// tempo and BPM tools, the status fields and the layout, relative to the
// controls' own sizes.
#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QQuickItem>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/accessible_table.h"
#include "tests/support/ui/call_log.h"
#include "tests/support/ui/view_harness.h"
#include "windows/main_window.h"
#include "windows/ui_language.h"

namespace tarvik::deck_panel_view_test {
namespace {

using test::MainWindowView;

using Calls = std::vector<std::string>;

class DeckPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    select_ui_language("en");
    v = MainWindowView::open();
    ASSERT_TRUE(v);
    MainWindow& w = v->facade();
    calls = std::make_unique<test::CallLog>(
        w, std::initializer_list<std::string_view>{"seek_deck", "seek_deck_by", "deck_volume_changed",
                                                   "deck_tempo_changed", "load_local_track", "play_pause_deck",
                                                   "stop_deck", "prelisten_deck", "match_deck_tempo",
                                                   "adjust_deck_bpm", "refresh_levels"});
    w.on_apply_bpm_entry([this](int d, QString t) {
      calls->add("apply_bpm_entry(" + test::CallLog::text(d) + ", " + test::CallLog::text(t) + ")");
      return apply_answer;
    });
  }
  void TearDown() override { select_ui_language("en"); }

  QQuickItem* panel(int deck) const { return v->item(deck == 0 ? "deck_panel_a" : "deck_panel_b"); }
  // An element of one panel (both panels name their elements alike).
  QQuickItem* el(int deck, const char* name) const {
    QQuickItem* found = panel(deck)->findChild<QQuickItem*>(QString::fromLatin1(name));
    if (!found) ADD_FAILURE() << "no " << name << " in deck " << deck;
    return found;
  }
  // A conditional element's instance, or null while it is absent.
  QQuickItem* shown(int deck, const char* loader) const {
    return el(deck, loader)->property("item").value<QQuickItem*>();
  }
  void set_row(int deck, const DeckRow& row) {
    if (deck == 0)
      v->facade().set_deck_row_a(row);
    else
      v->facade().set_deck_row_b(row);
    v->settle();
  }
  void language(int index) {
    v->facade().set_language(index);
    select_ui_language(index == 1 ? "es" : "en");
    v->settle();
  }
  void key_on(QQuickItem* item, int key) {
    item->forceActiveFocus();
    v->press(key);
    v->settle();
  }
  static QString text(QQuickItem* item) { return item->property("text").toString(); }
  static bool enabled(QQuickItem* item) { return item->property("enabled").toBool(); }
  static double value(QQuickItem* item) { return item->property("value").toDouble(); }
  // What one callback was called with so far.
  Calls of(std::string_view name) const { return calls->calls_to(name); }

  std::unique_ptr<MainWindowView> v;
  std::unique_ptr<test::CallLog> calls;  // the deck callbacks
  QString apply_answer;                  // what apply_bpm_entry answers
};

DeckRow loaded(float duration = 300) {
  DeckRow r;
  r.title = "Track";
  r.loaded = true;
  r.duration = duration;
  r.time_text = "0:00 / 5:00";
  r.tempo_text = "+0.0 %";
  return r;
}

DeckRow with_bpm(float bpm, float detected = -1) {
  DeckRow r = loaded();
  r.bpm = bpm;
  r.detected_bpm = detected < 0 ? bpm : detected;
  r.bpm_manual = detected >= 0 && detected != bpm;
  r.bpm_text = QString::number(bpm, 'f', 2);
  r.effective_bpm_text = r.bpm_text;
  r.bpm_state = r.bpm_manual ? 3 : 2;
  return r;
}

QAccessibleInterface* acc(QQuickItem* item) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
  if (!iface) ADD_FAILURE() << "no accessible element for " << item->objectName().toStdString();
  return iface;
}
std::string name_of(QQuickItem* item) { return acc(item)->text(QAccessible::Name).toStdString(); }

TEST_F(DeckPanels, AScreenReaderFindsEveryControlNamedForItsDeckInBothLanguages) {
  // The start-up rows: saved deck volumes 0.8 and 0.35.
  DeckRow a, b;
  a.volume = 80;
  b.volume = 35;
  set_row(0, a);
  set_row(1, b);

  // The names: a trailing "%" stands for the deck's name. Then whether each
  // control is enabled at start, in the same order.
  const test::AccessibleElement table[] = {
      {"deck_title_text", QAccessible::StaticText, "No track loaded", "No track loaded"},
      {"deck_position_text", QAccessible::StaticText, "0:00 / 0:00", "0:00 / 0:00"},
      {"deck_position_slider", QAccessible::Slider, "Track position · %", "Posición de la pista · %"},
      {"deck_load_button", QAccessible::Button, "Load file… · %", "Cargar archivo… · %"},
      {"deck_play_button", QAccessible::Button, "Play · %", "Reproducir · %"},
      {"deck_stop_button", QAccessible::Button, "Stop · %", "Detener · %"},
      {"deck_prelisten_button", QAccessible::Button, "Prelisten (Space) · %", "Preescuchar (Espacio) · %"},
      {"deck_volume_label", QAccessible::StaticText, "Deck volume", "Volumen del reproductor"},
      {"deck_volume_slider", QAccessible::Slider, "Deck volume · %", "Volumen del reproductor · %"},
      {"deck_tempo_label", QAccessible::StaticText, "Tempo (%) · tone preserved: 0.0 % · %",
       "Tempo (%) · tono conservado: 0.0 % · %"},
      {"deck_tempo_slider", QAccessible::Slider, "Tempo (%) · tone preserved · %", "Tempo (%) · tono conservado · %"},
      {"deck_reset_tempo_button", QAccessible::Button, "Reset tempo · %", "Restablecer tempo · %"},
      {"deck_match_tempo_button", QAccessible::Button, "Match tempo with other deck · %",
       "Igualar tempo con el otro reproductor · %"},
      {"deck_bpm_text", QAccessible::StaticText, "Original BPM: Unknown · %", "BPM originales: Desconocidos · %"},
      {"deck_effective_bpm_text", QAccessible::StaticText, "Effective BPM: Unknown · %",
       "BPM efectivos: Desconocidos · %"},
      {"deck_bpm_state_text", QAccessible::StaticText, "Load a track to analyze BPM. · %",
       "Carga una pista para analizar sus BPM. · %"},
      {"deck_bpm_field", QAccessible::EditableText, "Original BPM correction · %", "Corrección de BPM originales · %"},
      {"deck_apply_bpm_button", QAccessible::Button, "Apply BPM correction · %", "Aplicar corrección de BPM · %"},
      {"deck_halve_bpm_button", QAccessible::Button, "Halve original BPM · %", "Dividir los BPM originales entre dos · %"},
      {"deck_double_bpm_button", QAccessible::Button, "Double original BPM · %", "Duplicar los BPM originales · %"},
      {"deck_detected_bpm_button", QAccessible::Button, "Use detected BPM · %", "Usar BPM detectados · %"},
  };
  const bool enabled_at_start[] = {true, true, false, true, false, false, false, true, true, true, false, false, false, true, true, true, false, false, false, false, false};
  static_assert(std::size(enabled_at_start) == std::size(table));
  auto expand = [](std::string text, const std::string& deck) {
    const std::string tail = " · %";
    if (text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0)
      text.replace(text.size() - 1, 1, deck);
    return text;
  };
  for (int lang : {0, 1}) {
    language(lang);
    for (int deck : {0, 1}) {
      const std::string deck_name = lang == 0 ? (deck == 0 ? "Deck A" : "Deck B")
                                              : (deck == 0 ? "Reproductor A" : "Reproductor B");
      SCOPED_TRACE(deck_name);
      QAccessibleInterface* group = acc(panel(deck));
      EXPECT_EQ(group->role(), QAccessible::Grouping);
      EXPECT_EQ(group->text(QAccessible::Name).toStdString(), deck_name);
      test::expect_accessible_table(
          table, lang == 1, [&](const char* name) { return acc(el(deck, name)); },
          [&](const std::string& text) { return expand(text, deck_name); });
      // Qt 6.4 does not report a disabled control's state to accessibility;
      // the control's own enabled flag is what the bridge would need.
      for (std::size_t i = 0; i < std::size(table); ++i)
        EXPECT_EQ(enabled(el(deck, table[i].name)), enabled_at_start[i]) << table[i].name;
      EXPECT_DOUBLE_EQ(value(el(deck, "deck_volume_slider")), deck == 0 ? 80 : 35);
      // The caption shows the name but is not an element of its own.
      QQuickItem* caption = shown(deck, "deck_caption");
      ASSERT_TRUE(caption);
      EXPECT_EQ(text(caption).toStdString(), deck_name);
      QAccessibleInterface* caption_iface = QAccessible::queryAccessibleInterface(caption);
      EXPECT_TRUE(!caption_iface || caption_iface->state().invisible || caption->property("Accessible.ignored").toBool() ||
                  group->indexOfChild(caption_iface) < 0);
    }
  }
}

// A reader entering a deck panel from outside (back from a menu, Tab from
// the other deck) says the panel's name and the focused control: it reads
// again every text of the panel that is no control's label. Each text of the
// panel is the label of one of the panel's controls, in both languages
// (Spanish "Volumen del reproductor" was read where "Deck volume" was not).
TEST_F(DeckPanels, EveryTextOfAPanelLabelsOneOfItsControls) {
  set_row(0, with_bpm(128));
  for (int lang : {0, 1}) {
    language(lang);
    for (int deck : {0, 1}) {
      SCOPED_TRACE(lang * 2 + deck);
      std::vector<QAccessibleInterface*> all;
      std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* iface) {
        for (int i = 0; i < iface->childCount(); ++i)
          if (QAccessibleInterface* child = iface->child(i)) {
            all.push_back(child);
            walk(child);
          }
      };
      walk(acc(panel(deck)));
      int texts = 0;
      for (QAccessibleInterface* iface : all) {
        if (iface->role() != QAccessible::StaticText || iface->state().invisible) continue;
        ++texts;
        const auto labels = iface->relations(QAccessible::Labelled);
        ASSERT_EQ(labels.size(), 1) << iface->text(QAccessible::Name).toStdString();
        EXPECT_NE(std::find(all.begin(), all.end(), labels[0].first), all.end())
            << iface->text(QAccessible::Name).toStdString() << " labels no control of its panel";
        EXPECT_NE(labels[0].first->role(), QAccessible::StaticText);
      }
      EXPECT_EQ(texts, 7);
    }
  }
}

TEST_F(DeckPanels, TransportFollowsTheDeckState) {
  struct State {
    const char* what;
    bool loaded, loading, playing, prelistening, queue, headphones;
    const char* load;
    bool load_on;
    const char* play;
    bool play_on, stop_on;
    const char* prelisten;
    bool prelisten_on, position_on;
  };
  const State states[] = {
      {"empty", false, false, false, false, false, true, "Load file…", true, "Play", false, false, "Prelisten (Space)",
       false, false},
      {"loading into an empty deck", false, true, false, false, false, true, "Loading…", false, "Play", false, false,
       "Prelisten (Space)", false, false},
      {"loading over a loaded track", true, true, true, false, false, true, "Loading…", false, "Pause", false, true,
       "Prelisten (Space)", false, false},
      {"loaded", true, false, false, false, false, true, "Load file…", true, "Play", true, true, "Prelisten (Space)",
       true, true},
      {"playing", true, false, true, false, false, true, "Load file…", true, "Pause", true, true, "Prelisten (Space)",
       true, true},
      {"prelistening", true, false, true, true, false, true, "Load file…", true, "Send to mix", true, true,
       "Pause prelisten (Space)", true, true},
      {"prelisten paused", true, false, false, true, false, true, "Load file…", true, "Send to mix", true, true,
       "Prelisten (Space)", true, true},
      {"playing, the queue drives the decks", true, false, true, false, true, true, "Load file…", false, "Pause", false,
       false, "Prelisten (Space)", false, false},
      {"loaded, no headphones", true, false, false, false, false, false, "Load file…", true, "Play", true, true,
       "Prelisten (Space)", false, true},
  };
  for (const auto& s : states) {
    SCOPED_TRACE(s.what);
    v->facade().set_queue_active(s.queue);
    v->facade().set_headphone_ready(s.headphones);
    DeckRow r = loaded();
    r.loaded = s.loaded;
    r.loading = s.loading;
    r.playing = s.playing;
    r.prelistening = s.prelistening;
    set_row(1, r);
    EXPECT_EQ(text(el(1, "deck_load_button")), s.load);
    EXPECT_EQ(enabled(el(1, "deck_load_button")), s.load_on);
    EXPECT_EQ(text(el(1, "deck_play_button")), s.play);
    EXPECT_EQ(enabled(el(1, "deck_play_button")), s.play_on);
    EXPECT_EQ(enabled(el(1, "deck_stop_button")), s.stop_on);
    EXPECT_EQ(text(el(1, "deck_prelisten_button")), s.prelisten);
    EXPECT_EQ(enabled(el(1, "deck_prelisten_button")), s.prelisten_on);
    EXPECT_EQ(enabled(el(1, "deck_position_slider")), s.position_on);
    EXPECT_TRUE(enabled(el(1, "deck_volume_slider")));
    EXPECT_EQ(name_of(el(1, "deck_prelisten_button")), std::string(s.prelisten) + " · Deck B");
  }
  // Each button raises its action for its own deck.
  v->facade().set_queue_active(false);
  v->facade().set_headphone_ready(true);
  set_row(1, loaded());
  for (const char* b : {"deck_load_button", "deck_play_button", "deck_stop_button", "deck_prelisten_button"})
    acc(el(1, b))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(of("load_local_track"), Calls{"load_local_track(1)"});
  EXPECT_EQ(of("play_pause_deck"), Calls{"play_pause_deck(1)"});
  EXPECT_EQ(of("stop_deck"), Calls{"stop_deck(1)"});
  EXPECT_EQ(of("prelisten_deck"), Calls{"prelisten_deck(1)"});
}

TEST_F(DeckPanels, PositionSliderSeeksLiveAndStepsFromTheDecksOwnPosition) {
  DeckRow r = loaded(300);
  r.position = 180;
  set_row(0, r);
  QQuickItem* slider = el(0, "deck_position_slider");
  EXPECT_DOUBLE_EQ(slider->property("to").toDouble(), 300);

  // A drag: one seek for each value the handle reaches, none on release.
  const QRectF box = v->rect(slider);
  const double y = box.center().y();
  auto at = [&](double seconds) { return QPoint(int(box.x() + 10 + (box.width() - 20) * seconds / 300.0), int(y)); };
  QTest::mousePress(v->window(), Qt::LeftButton, {}, at(100));
  const std::size_t pressed = of("seek_deck").size();
  EXPECT_GE(pressed, 1u);
  for (int s = 110; s <= 200; s += 10) QTest::mouseMove(v->window(), at(s));
  const std::size_t dragged = of("seek_deck").size();
  EXPECT_GE(dragged - pressed, 5u);
  QTest::mouseRelease(v->window(), Qt::LeftButton, {}, at(200));
  const Calls seeks = of("seek_deck");
  EXPECT_EQ(seeks.size(), dragged);
  // All on deck A; each a new position (a float prints the same only when it is the same).
  for (std::size_t i = 1; i < seeks.size(); ++i) EXPECT_NE(seeks[i], seeks[i - 1]);
  for (const std::string& seek : seeks) EXPECT_TRUE(seek.starts_with("seek_deck(0, ")) << seek;

  // A row change puts the deck's position back.
  r.position = 181;
  set_row(0, r);
  EXPECT_DOUBLE_EQ(value(slider), 181);

  // Keys and accessibility steps go from the engine's position: a step each.
  calls->take();
  key_on(slider, Qt::Key_Right);
  key_on(slider, Qt::Key_Left);
  key_on(slider, Qt::Key_Left);
  acc(slider)->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
  acc(slider)->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
  EXPECT_EQ(of("seek_deck_by"), (Calls{"seek_deck_by(0, 1)", "seek_deck_by(0, -1)", "seek_deck_by(0, -1)",
                                        "seek_deck_by(0, 1)", "seek_deck_by(0, -1)"}));
  EXPECT_TRUE(of("seek_deck").empty());

  // Home and End seek to the start and the end on every press, and ask for a
  // refresh so the row shows where the deck now is.
  key_on(slider, Qt::Key_Home);
  key_on(slider, Qt::Key_Home);
  key_on(slider, Qt::Key_End);
  EXPECT_EQ(of("seek_deck"), (Calls{"seek_deck(0, 0)", "seek_deck(0, 0)", "seek_deck(0, 300)"}));
  EXPECT_EQ(of("refresh_levels").size(), 3u);

  // A set-value from an accessibility client seeks to that value.
  acc(slider)->valueInterface()->setCurrentValue(42.0);
  ASSERT_EQ(of("seek_deck").size(), 4u);
  EXPECT_EQ(of("seek_deck")[3], "seek_deck(0, 42)");

  // An empty deck: 0 to 1, disabled once the focus is elsewhere (a slider
  // holding the focus keeps it and refuses its keys).
  v->item("refresh_button")->forceActiveFocus();
  set_row(0, DeckRow());
  EXPECT_DOUBLE_EQ(slider->property("to").toDouble(), 1);
  EXPECT_DOUBLE_EQ(value(slider), 0);
  EXPECT_FALSE(enabled(slider));
}

TEST_F(DeckPanels, VolumeSliderReportsThePresenterOnlyAndFollowsTheRow) {
  DeckRow r = loaded();
  r.volume = 80;
  set_row(0, r);
  QQuickItem* slider = el(0, "deck_volume_slider");
  acc(slider)->valueInterface()->setCurrentValue(50.0);
  EXPECT_EQ(of("deck_volume_changed"), Calls{"deck_volume_changed(0, 50)"});

  // The program's writes raise nothing; the next row puts the engine's value back.
  r.volume = 65;
  set_row(0, r);
  EXPECT_DOUBLE_EQ(value(slider), 65);
  calls->take();
  // Another field changes (the position, a level): the slider keeps the
  // presenter's newest value, not yet in the row; the row's own volume moving
  // (the engine's answer) is put on it.
  r.position = 3;
  slider->setProperty("value", 20.0);
  set_row(0, r);
  EXPECT_DOUBLE_EQ(value(slider), 20);
  r.volume = 21;
  set_row(0, r);
  EXPECT_DOUBLE_EQ(value(slider), 21);
  EXPECT_EQ(of("deck_volume_changed").size(), 1u);  // only the one direct write above counted
}

TEST_F(DeckPanels, TempoToolsStepAndResetOnceAndMatchNeedsBothDecks) {
  QQuickItem* label = el(0, "deck_tempo_label");
  set_row(0, DeckRow());
  EXPECT_EQ(text(label), "Tempo (%) · tone preserved: 0.0 %");
  DeckRow r = with_bpm(120);
  set_row(0, r);
  EXPECT_EQ(text(label), "Tempo (%) · tone preserved: +0.0 %");

  QQuickItem* slider = el(0, "deck_tempo_slider");
  key_on(slider, Qt::Key_End);
  key_on(slider, Qt::Key_End);
  EXPECT_EQ(of("deck_tempo_changed"), Calls{"deck_tempo_changed(0, 8)"});
  // A position change leaves the presenter's tempo; the engine's answer in
  // the row's tempo is put on the slider.
  r.position = 1;
  set_row(0, r);
  EXPECT_DOUBLE_EQ(value(slider), 8);
  r.tempo = 7.5f;
  set_row(0, r);
  EXPECT_DOUBLE_EQ(value(slider), 7.5);

  calls->take();
  acc(el(0, "deck_reset_tempo_button"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(of("deck_tempo_changed"), Calls{"deck_tempo_changed(0, 0)"});

  struct Match {
    const char* what;
    DeckRow mine, other;
    bool queue, enabled;
  };
  DeckRow other_loading = with_bpm(121);
  other_loading.loading = true;
  DeckRow no_bpm = loaded();
  const Match cases[] = {
      {"both with a BPM", with_bpm(120), with_bpm(121), false, true},
      {"the other deck loads", with_bpm(120), other_loading, false, false},
      {"the other deck has no BPM", with_bpm(120), no_bpm, false, false},
      {"this deck has no BPM", no_bpm, with_bpm(121), false, false},
      {"the other deck is empty", with_bpm(120), DeckRow(), false, false},
      {"the queue drives the decks", with_bpm(120), with_bpm(121), true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    v->facade().set_queue_active(c.queue);
    set_row(0, c.mine);
    set_row(1, c.other);
    EXPECT_EQ(enabled(el(0, "deck_match_tempo_button")), c.enabled);
  }
  v->facade().set_queue_active(false);
  set_row(0, with_bpm(120));
  set_row(1, with_bpm(121));
  acc(el(0, "deck_match_tempo_button"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(of("match_deck_tempo"), Calls{"match_deck_tempo(0)"});
}

TEST_F(DeckPanels, TempoMatchAndBpmStateTextsInBothLanguages) {
  struct Code {
    int code;
    const char* english;
    const char* spanish;
  };
  const Code codes[] = {
      {1, "Tempo matched.", "Tempo igualado."},
      {2, "Tempo matched approximately (0.1% steps).", "Tempo igualado de forma aproximada (pasos de 0,1 %)."},
      {3, "Matching would exceed the -8% to +8% tempo range. No change applied.",
       "El ajuste superaría el rango de tempo de \u22128 % a +8 %. No se aplicaron cambios."},
      {4, "BPM are required on both decks. No change applied.",
       "Se necesitan los BPM de ambos reproductores. No se aplicaron cambios."},
      {5, "Tempo matching is unavailable. No change applied.",
       "La igualación de tempo no está disponible. No se aplicaron cambios."},
      {6, "Tempo matching is unavailable. No change applied.",
       "La igualación de tempo no está disponible. No se aplicaron cambios."},
      {-1, "Tempo matching is unavailable. No change applied.",
       "La igualación de tempo no está disponible. No se aplicaron cambios."},
  };
  struct State {
    int state;
    const char* english;
    const char* spanish;
  };
  const State states[] = {
      {0, "Load a track to analyze BPM.", "Carga una pista para analizar sus BPM."},
      {1, "Analyzing BPM…", "Analizando BPM…"},
      {2, "Estimated BPM", "BPM estimados"},
      {3, "Manually corrected BPM", "BPM corregidos manualmente"},
      {4, "BPM could not be detected.", "No se pudieron detectar los BPM."},
      {5, "BPM analysis unavailable; enter BPM manually.", "Análisis de BPM no disponible; introduce los BPM manualmente."},
      {9, "BPM could not be detected.", "No se pudieron detectar los BPM."},
  };
  for (int lang : {0, 1}) {
    language(lang);
    const std::string deck = lang == 0 ? " · Deck A" : " · Reproductor A";
    for (const auto& c : codes) {
      SCOPED_TRACE(c.code);
      DeckRow r = loaded();
      r.tempo_match = c.code;
      set_row(0, r);
      QQuickItem* field = shown(0, "deck_tempo_match_status");
      ASSERT_TRUE(field);
      EXPECT_EQ(text(field).toStdString(), lang == 0 ? c.english : c.spanish);
      EXPECT_EQ(name_of(field), (lang == 0 ? "Tempo matching status" : "Estado de la igualación de tempo") + deck);
      EXPECT_TRUE(field->property("readOnly").toBool());
    }
    for (const auto& s : states) {
      SCOPED_TRACE(s.state);
      DeckRow r = loaded();
      r.bpm_state = s.state;
      set_row(0, r);
      EXPECT_EQ(text(el(0, "deck_bpm_state_text")).toStdString(), lang == 0 ? s.english : s.spanish);
    }
  }
  language(0);
  // Code 0 removes the field; the cells below move up.
  DeckRow r = loaded();
  r.tempo_match = 3;
  set_row(0, r);
  const double with_field = v->rect(el(0, "deck_bpm_text")).y();
  const double field_height = v->rect(shown(0, "deck_tempo_match_status")).height();
  r.tempo_match = 0;
  set_row(0, r);
  EXPECT_EQ(shown(0, "deck_tempo_match_status"), nullptr);
  EXPECT_NEAR(with_field - v->rect(el(0, "deck_bpm_text")).y(), field_height + 4, 0.5);
}

TEST_F(DeckPanels, BpmTextsButtonsAndTheSaveNotice) {
  DeckRow r = with_bpm(128);
  r.tempo = 2.0f;
  r.tempo_text = "+2.0 %";
  r.effective_bpm_text = "130.56";
  set_row(0, r);
  EXPECT_EQ(text(el(0, "deck_bpm_text")), "Original BPM: 128.00");
  EXPECT_EQ(text(el(0, "deck_effective_bpm_text")), "Effective BPM: 130.56");
  EXPECT_EQ(text(el(0, "deck_bpm_field")), "128.00");  // the tracker filled the entry
  EXPECT_FALSE(enabled(el(0, "deck_detected_bpm_button")));

  struct Edge {
    float bpm;
    bool halve, twice;
  };
  const Edge edges[] = {{39.99f, false, true}, {40.0f, true, true}, {200.0f, true, true}, {200.01f, true, false}};
  for (const auto& e : edges) {
    SCOPED_TRACE(e.bpm);
    set_row(0, with_bpm(e.bpm));
    EXPECT_EQ(enabled(el(0, "deck_halve_bpm_button")), e.halve);
    EXPECT_EQ(enabled(el(0, "deck_double_bpm_button")), e.twice);
  }
  set_row(0, with_bpm(64, 128));  // a manual correction over a detected 128
  EXPECT_TRUE(enabled(el(0, "deck_detected_bpm_button")));
  acc(el(0, "deck_detected_bpm_button"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(of("adjust_deck_bpm"), Calls{"adjust_deck_bpm(0, 2)"});

  EXPECT_EQ(shown(0, "deck_bpm_save_notice"), nullptr);
  r.bpm_save_failed = true;
  set_row(0, r);
  QQuickItem* notice = shown(0, "deck_bpm_save_notice");
  ASSERT_TRUE(notice);
  EXPECT_EQ(text(notice), "BPM changes could not be saved.");
  EXPECT_EQ(name_of(notice), "BPM changes could not be saved. · Deck A");
}

TEST_F(DeckPanels, EnterKeepsTheTypedTextOnAnErrorAndSendsWhatWasTyped) {
  set_row(1, with_bpm(120));
  QQuickItem* field = el(1, "deck_bpm_field");
  field->forceActiveFocus();
  QTest::keyClick(v->window(), Qt::Key_A, Qt::ControlModifier);
  for (char c : std::string("abc")) QTest::keyClick(v->window(), c);
  apply_answer = "Enter a BPM value between 20 and 400.";
  QTest::keyClick(v->window(), Qt::Key_Return);
  v->settle();
  EXPECT_EQ(of("apply_bpm_entry"), Calls{"apply_bpm_entry(1, \"abc\")"});
  EXPECT_EQ(text(field), "abc");
  QQuickItem* status = shown(1, "deck_bpm_correction_status");
  ASSERT_TRUE(status);
  EXPECT_EQ(text(status), "Enter a BPM value between 20 and 400.");
  EXPECT_EQ(name_of(status), "BPM correction status · Deck B");

  // An analysis result for the same track does not replace what was typed.
  DeckRow again = with_bpm(121);
  again.bpm_revision = 1;
  set_row(1, again);
  EXPECT_EQ(text(field), "abc");

  // A correction button removes the status; the next BPM change refills the entry.
  acc(el(1, "deck_halve_bpm_button"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(shown(1, "deck_bpm_correction_status"), nullptr);
  EXPECT_EQ(of("adjust_deck_bpm"), Calls{"adjust_deck_bpm(1, 0)"});
  DeckRow halved = with_bpm(60.5f, 121);
  halved.bpm_revision = 2;
  set_row(1, halved);
  EXPECT_EQ(text(field), "60.50");
}

TEST_F(DeckPanels, LayoutPacksTheCellsAtTheTopAndGivesExtraWidthToTheTempoSliderAndBpmField) {
  set_row(0, with_bpm(120));
  const QRectF p = v->rect(panel(0));
  // Caption shown: it starts 16 down; the frame (the column less its 4 px margin) 8 below it.
  const QRectF caption = v->rect(shown(0, "deck_caption"));
  const QRectF column = v->rect(el(0, "deck_column"));
  EXPECT_NEAR(caption.y() - p.y(), 16, 0.5);
  EXPECT_NEAR((column.y() - 4) - caption.bottom(), 8, 0.5);
  EXPECT_NEAR(column.x() - p.x(), 4, 0.5);
  EXPECT_NEAR(p.right() - column.right(), 4, 0.5);

  // Without a caption the frame starts at 16 and the title at 20.
  panel(0)->setProperty("deck_name", QString());
  v->settle();
  EXPECT_EQ(shown(0, "deck_caption"), nullptr);
  EXPECT_NEAR(v->rect(el(0, "deck_column")).y() - 4 - p.y(), 16, 0.5);
  EXPECT_NEAR(v->rect(el(0, "deck_title_text")).y() - p.y(), 20, 0.5);
  EXPECT_EQ(name_of(el(0, "deck_volume_slider")), "Deck volume · ");  // the separator stays
  panel(0)->setProperty("deck_name", QStringLiteral("Deck A"));
  v->settle();

  // Minimum heights and the BPM field's width.
  EXPECT_GE(v->rect(el(0, "deck_title_text")).height(), 28);
  for (const char* s : {"deck_position_slider", "deck_volume_slider", "deck_tempo_slider"})
    EXPECT_GE(v->rect(el(0, s)).height(), 20) << s;
  for (const char* b : {"deck_load_button", "deck_play_button", "deck_stop_button", "deck_prelisten_button",
                        "deck_reset_tempo_button", "deck_match_tempo_button", "deck_bpm_field", "deck_apply_bpm_button",
                        "deck_halve_bpm_button", "deck_double_bpm_button", "deck_detected_bpm_button"})
    EXPECT_GE(v->rect(el(0, b)).height(), 32) << b;
  EXPECT_GE(v->rect(el(0, "deck_bpm_field")).width(), 70);

  // Cells 4 apart from the top, in order; the last one ends above the panel's bottom.
  const char* cells[] = {"deck_title_text", "deck_position_text", "deck_position_slider", "deck_transport_row",
                         "deck_prelisten_row", "deck_tempo_label", "deck_tempo_row", "deck_match_tempo_button",
                         "deck_bpm_text", "deck_effective_bpm_text", "deck_bpm_state_text", "deck_bpm_entry_row",
                         "deck_bpm_correction_row"};
  double bottom = -1;
  for (const char* c : cells) {
    const QRectF r = v->rect(el(0, c));
    if (bottom >= 0) EXPECT_NEAR(r.y() - bottom, 4, 0.5) << c;
    bottom = r.bottom();
  }

  // Status cells add their height and 4.
  const double bpm_text_y = v->rect(el(0, "deck_bpm_text")).y();
  DeckRow r = with_bpm(120);
  r.tempo_match = 1;
  r.bpm_save_failed = true;
  set_row(0, r);
  const QRectF status = v->rect(shown(0, "deck_tempo_match_status"));
  EXPECT_GE(status.height(), 32);
  EXPECT_NEAR(v->rect(el(0, "deck_bpm_text")).y() - bpm_text_y, status.height() + 4, 0.5);
  EXPECT_NEAR(v->rect(shown(0, "deck_bpm_save_notice")).y() - v->rect(el(0, "deck_bpm_correction_row")).bottom(), 4,
              0.5);

  // Wider: only the tempo slider grows in its row, only the BPM field in its
  // row; the transport buttons grow by equal amounts.
  auto widths = [&] {
    std::vector<double> w;
    for (const char* n : {"deck_tempo_slider", "deck_reset_tempo_button", "deck_bpm_field", "deck_apply_bpm_button",
                          "deck_load_button", "deck_play_button", "deck_stop_button"})
      w.push_back(v->rect(el(0, n)).width());
    return w;
  };
  v->resize(900, 900);
  const auto narrow = widths();
  v->resize(1300, 900);
  const auto wide = widths();
  EXPECT_GT(wide[0], narrow[0]);
  EXPECT_DOUBLE_EQ(wide[1], narrow[1]);
  EXPECT_GT(wide[2], narrow[2]);
  EXPECT_DOUBLE_EQ(wide[3], narrow[3]);
  const double grow = wide[4] - narrow[4];
  EXPECT_GT(grow, 0);
  EXPECT_NEAR(wide[5] - narrow[5], grow, 1.0);
  EXPECT_NEAR(wide[6] - narrow[6], grow, 1.0);
}

}  // namespace
}  // namespace tarvik::deck_panel_view_test
