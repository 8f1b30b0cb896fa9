// Pictures of the main window for a person to look at, kept in artefacts/ of
// the build folder: the whole program on a private X server and PulseAudio,
// at the window's default size, in English and in Spanish, started from
// saved settings with the queue and the carts shown. One cart pad plays and
// one pad's sound (an empty file) failed to load. The test checks what the
// pictures must show before it takes them. Two pictures per language:
// main_window_{en,es}.png as start-up leaves the window, and
// main_window_{en,es}_carts.png scrolled down to the cart pads; and every
// settings page at the settings window's least size (take_settings).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTest>
#include <QWindow>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/program.h"
#include "settings/settings_file.h"
#include "settings/settings_store.h"
#include "tests/support/program_on_pulse.h"
#include "tests/support/ui/qt_app.h"
#include "tests/support/ui/view_harness.h"
#include "tests/support/wav_writer.h"
#include "tests/support/xvfb.h"
#include "windows/main_window.h"

namespace tarvik::window_pictures_itest {
namespace {

namespace fs = std::filesystem;

class WindowPictures : public test::ProgramOnPulse {
 protected:
  void SetUp() override {
    ProgramOnPulse::SetUp();
    if (HasFatalFailure()) return;
    // One X server for the process: the application opens the display once,
    // before it exists.
    static std::unique_ptr<test::XvfbServer> xvfb;
    if (!xvfb) {
      auto x = test::XvfbServer::start();
      ASSERT_TRUE(x) << x.error();
      xvfb = std::move(*x);
    }
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    ::setenv("TARVIK_TEST_QPA", "xcb", 1);
    // Twenty seconds of a quiet tone: the pad is still playing when the picture is taken.
    test::write_pcm16_wav(root / "station.wav", 48000 * 20, [](std::uint32_t i) {
      return static_cast<std::int16_t>(2000 * std::sin(2 * M_PI * 440.0 * i / 48000.0));
    });
    std::ofstream(root / "weather.wav").flush();  // zero bytes
  }

  void plant_settings(const char* language) {
    AppSettings s = default_settings();
    s.language = language;
    s.show_queue = true;
    s.show_carts = true;
    s.carts.pads[0].path = root / "station.wav";
    s.carts.pads[0].name = "Station ID";
    s.carts.pads[9].path = root / "weather.wav";
    s.carts.pads[9].name = "Weather bed";
    BroadcastServerEntry studio;
    studio.id = 1;
    studio.name = "Studio";
    studio.server = "127.0.0.1";
    studio.username = "source";
    s.broadcast_servers = {studio};
    const auto path = app_settings_path();
    ASSERT_TRUE(path);
    fs::create_directories(path->parent_path());
    auto written = write_settings(*path, s);
    ASSERT_TRUE(written) << written.error();
  }

  // The program from the planted settings, its main window shown, then `look`.
  void run_shown(const char* language, const std::function<void(MainWindow&)>& look) {
    plant_settings(language);
    if (HasFatalFailure()) return;
    test::qt_app();
    ProgramParts parts;
    parts.run_loop = [&](MainWindow& w) -> expected<void, QString> {
      w.window()->show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(w.window()));
      look(w);
      return {};
    };
    const Outcome outcome = run_program({"tarvikdj"}, std::move(parts));
    EXPECT_FALSE(outcome.failure) << *outcome.failure;
  }

  void take(const char* language, const char* playing_word, const char* failed_word) {
    run_shown(language, [&](MainWindow& w) {
      EXPECT_EQ(w.window()->size(), QSize(980, 800)) << "the default size";
      EXPECT_TRUE(QTest::qWaitFor([&] { return w.effect_pads().row(0).loaded; }, 20000));
      EXPECT_TRUE(QTest::qWaitFor([&] { return !w.liner_pads().row(1).error.isEmpty(); }, 20000));
      w.invoke_play_cart(0, false);
      EXPECT_TRUE(QTest::qWaitFor([&] { return w.effect_pads().row(0).playing; }, 10000));
      QTest::qWait(300);  // the next status has reached every binding
      test::settle(w.window());
      EXPECT_EQ(w.effect_pads().row(0).status.toStdString(), playing_word);
      EXPECT_TRUE(w.liner_pads().row(1).status.startsWith(QString::fromUtf8(failed_word)))
          << w.liner_pads().row(1).status.toStdString();

      // As start-up leaves it (the decks in view, the scroll bar saying there
      // is more below), then scrolled down to the carts.
      EXPECT_TRUE(QDir().mkpath("artefacts"));
      auto keep = [&](const char* suffix) {
        test::settle(w.window());
        const QImage shot = w.window()->grabWindow();
        EXPECT_FALSE(shot.isNull());
        const QString name = QStringLiteral("artefacts/main_window_%1%2.png").arg(QLatin1String(language), QLatin1String(suffix));
        EXPECT_TRUE(shot.save(name)) << name.toStdString();
      };
      keep("");
      QQuickItem* carts = test::find_item(w.window(), "cart_area_loader");
      EXPECT_TRUE(carts);
      if (!carts) return;
      // The failed pad's reason is shown whole, at the default and the least
      // size: nothing elided, and the pad tall enough for all of it.
      auto failure_whole = [&](const char* size) {
        QQuickItem* reason = test::find_item(w.window(), "liners_pad_1_status");
        QQuickItem* pad = test::find_item(w.window(), "liners_pad_1");
        EXPECT_TRUE(reason && pad) << size;
        if (!reason || !pad) return;
        EXPECT_FALSE(reason->property("truncated").toBool()) << size;
        EXPECT_LE(test::window_rect(reason).bottom(), test::window_rect(pad).bottom()) << size;
      };
      auto scroll_to_carts = [&] {
        test::settle(w.window());
        const QRectF band = test::window_rect(carts);
        w.scroll_into_view(static_cast<float>(band.top() - 8), static_cast<float>(band.height() + 56));
      };
      scroll_to_carts();
      failure_whole("default size");
      keep("_carts");
      w.window()->resize(w.window()->minimumSize());
      QTest::qWait(200);
      scroll_to_carts();
      failure_whole("least size");
      keep("_least_carts");
    });
  }

  // Every settings page at the window's least size, the servers page with
  // the focus moved by Tab to its status (scrolled into view, the bar
  // drawn), the Liners page's sliders with their values.
  // settings_{en,es}_{section}.png.
  void take_settings(const char* language) {
    run_shown(language, [&](MainWindow& w) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return !w.liner_pads().row(1).error.isEmpty(); }, 20000));
      w.invoke_open_settings(0);
      QQuickWindow* settings = nullptr;
      EXPECT_TRUE(QTest::qWaitFor([&] {
        for (QWindow* top : QGuiApplication::topLevelWindows())
          if (top->objectName() == QLatin1String("settings_window") && top->isExposed())
            settings = qobject_cast<QQuickWindow*>(top);
        return settings != nullptr;
      }, 20000));
      if (!settings) return;
      settings->resize(650, 520);
      EXPECT_TRUE(QDir().mkpath("artefacts"));
      for (int section = 0; section < 12; ++section) {
        w.invoke_open_settings(section);
        EXPECT_TRUE(QTest::qWaitFor([&] { return test::find_item(settings, ("page_" + std::to_string(section)).c_str()); }, 10000));
        test::settle(settings);
        if (section == 7) {
          // Tab from the section list until the connection status has the focus.
          QQuickItem* status = test::find_item(settings, "status_edit");
          EXPECT_TRUE(status);
          for (int i = 0; i < 40 && status && !status->hasActiveFocus(); ++i) {
            QTest::keyClick(settings, Qt::Key_Tab);
            test::settle(settings);
          }
          EXPECT_TRUE(status && status->hasActiveFocus());
          if (status) {
            const QRectF r = test::window_rect(status);
            const QRectF area = test::window_rect(test::find_item(settings, "page_area"));
            EXPECT_TRUE(area.contains(r)) << "the focused status is in view";
          }
        }
        // The page's scroll bar as it stays: the style fades out a handle no longer needed.
        if (QQuickItem* bar = test::find_item(settings, "page_scroll_bar")) {
          const bool on = bar->property("policy").toInt() == 2;
          auto* handle = bar->property("contentItem").value<QQuickItem*>();
          EXPECT_TRUE(handle && QTest::qWaitFor([&] { return on ? handle->opacity() > 0.7 : handle->opacity() == 0.0; }, 5000))
              << section;
        }
        test::settle(settings);
        const QImage shot = settings->grabWindow();
        EXPECT_FALSE(shot.isNull());
        const QString name = QStringLiteral("artefacts/settings_%1_%2.png").arg(QLatin1String(language)).arg(section, 2, 10, QLatin1Char('0'));
        EXPECT_TRUE(shot.save(name)) << name.toStdString();
      }
    });
  }
};

TEST_F(WindowPictures, English) { take("en", "Playing", "Could not load: "); }
TEST_F(WindowPictures, SettingsPagesInEnglish) { take_settings("en"); }
TEST_F(WindowPictures, SettingsPagesInSpanish) { take_settings("es"); }
TEST_F(WindowPictures, Spanish) { take("es", "Reproduciendo", "No se pudo cargar: "); }

}  // namespace
}  // namespace tarvik::window_pictures_itest
