// The About box and the website command: the text in both languages, the
// deferred boxes with their captions and icons, the fallback when no browser
// opens the address, and nothing once the window is gone.
#include "app/about.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "tests/support/ui/qt_app.h"

namespace tarvik::about_test {
namespace {

TEST(About, TextInBothLanguages) {
  // Both languages end in this same tail; only the version word and the description differ.
  const QString tail = QStringLiteral("\n\n") + notice_line() + QLatin1Char('\n') + project_website();
  EXPECT_EQ(about_text("en"), "Tarvik DJ\nVersion 2026.11.19\n\nLocal mixing and live broadcasting" + tail);
  EXPECT_EQ(about_text("es"), "Tarvik DJ\nVersión 2026.11.19\n\nMezcla local y emisión en vivo" + tail);
  EXPECT_FALSE(about_text("en").endsWith('\n'));
  EXPECT_TRUE(QUrl(project_website()).isValid());
}

// Installs the handlers on a real MainWindow, with dialogs that record their boxes and an opener
// that records the address and answers browser_works, so no real box or browser appears. With the
// manual timer, a deferred request runs only when the test calls tick(). The window is held by
// pointer so that a test can destroy it before the requests.
class AboutHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    requests = install_about_handlers(*window, dialogs, [this](const QUrl& url) {
      opened.push_back(url);
      return browser_works;
    });
    requests->set_manual_timer(true);
  }
  QApplication& app = test::qt_app();
  std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();
  ScriptedDialogs dialogs;
  std::shared_ptr<AboutRequests> requests;
  std::vector<QUrl> opened;
  bool browser_works = true;
};

TEST_F(AboutHandlers, AboutShowsAfterTheDeferralInTheWindowsLanguage) {
  // 7 is no Language code: it must give the English box, as 0 does.
  struct Case {
    int language;
    const char* caption;
    const char* version_line;
  } cases[] = {{1, "Acerca de Tarvik DJ", "Versión 2026.11.19"},
               {0, "About Tarvik DJ", "Version 2026.11.19"},
               {7, "About Tarvik DJ", "Version 2026.11.19"}};
  for (const auto& c : cases) {
    // Empties the record of boxes in place, so the size of 1 below counts this round's box alone.
    dialogs = ScriptedDialogs();
    window->set_language(c.language);
    window->invoke_about_requested();
    EXPECT_TRUE(dialogs.shown().empty()) << "not before the deferral";
    EXPECT_TRUE(requests->pending());
    requests->tick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const auto& box = dialogs.shown()[0];
    EXPECT_EQ(box.icon, MessageIcon::Information);
    EXPECT_EQ(box.title, c.caption);
    EXPECT_EQ(box.text.split('\n').value(1), c.version_line);
  }
}

TEST_F(AboutHandlers, TheWebsiteOpensInTheBrowserOrTheAddressIsShown) {
  window->invoke_website_requested();
  requests->tick();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl(project_website()));
  EXPECT_TRUE(dialogs.shown().empty());

  // The opener still records the address but now reports failure, which must lead to the error
  // box.
  browser_works = false;
  window->set_language(1);
  window->invoke_website_requested();
  requests->tick();
  ASSERT_EQ(dialogs.shown().size(), 1u);
  const auto& box = dialogs.shown()[0];
  EXPECT_EQ(box.icon, MessageIcon::Error);
  EXPECT_EQ(box.title, "No se pudo abrir la página del proyecto");
  // Only the start and the end of the text are compared; words between them would pass.
  EXPECT_TRUE(box.text.startsWith("Abre esta dirección en tu navegador:\n\n" + project_website() + "\n\n"))
      << box.text.toStdString();
  EXPECT_TRUE(box.text.endsWith("No se encontró ningún programa para abrir direcciones web."))
      << box.text.toStdString();
}

TEST_F(AboutHandlers, TheBoxWaitsForTheMenuToClose) {
  // Runs on the real timer, unlike the other tests, to measure the deferral itself.
  requests->set_manual_timer(false);
  QElapsedTimer since_request;
  // Started before the request, so the measured time can't come out shorter than the deferral.
  since_request.start();
  window->invoke_about_requested();
  QCoreApplication::processEvents();
  EXPECT_TRUE(dialogs.shown().empty()) << "not while the menu is still closing";
  // Waits at most 50 ms a turn and about 5 s in all, so a box that never comes fails the assertion
  // below instead of hanging the test.
  while (dialogs.shown().empty() && since_request.elapsed() < 5000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_EQ(dialogs.shown().size(), 1u);
  // A coarse timer may run up to 5 % early.
  EXPECT_GE(since_request.elapsed(), 19);
  EXPECT_FALSE(requests->pending());
}

TEST_F(AboutHandlers, NothingShowsOnceTheWindowIsGone) {
  window->invoke_about_requested();
  window->invoke_website_requested();
  // Both requests are still pending when the window is destroyed. The requests object outlives it,
  // and its tick must then drop them: no box and no address opened.
  auto keep = requests;
  window.reset();
  keep->tick();
  EXPECT_TRUE(dialogs.shown().empty());
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace tarvik::about_test
