// The settings mirror: every row of the table carries the main window's value
// (or its list object) into the settings window, an unchanged pass notifies
// nobody, texts are handed over without a copy, and the server form's
// problems are derived again when the pass changes the form or the language.
#include <gtest/gtest.h>

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controllers/settings_ui.h"
#include "tests/support/ui/qt_app.h"
#include "windows/ui_language.h"

namespace tarvik::settings_mirror_test {
namespace {

bool changed(bool v) { return !v; }
int changed(int v) { return v + 7; }
float changed(float v) { return v + 1.5f; }
QString changed(const QString& v) { return v + QStringLiteral(" (changed)"); }

// Counts the notify signals a window emits.
class NotifyCount {
 public:
  explicit NotifyCount(QObject& target) {
    const QMetaObject* mo = target.metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
      const QMetaProperty p = mo->property(i);
      if (!p.hasNotifySignal()) continue;
      spies_.push_back(std::make_unique<QSignalSpy>(&target, p.notifySignal()));
    }
  }
  int count() const {
    int n = 0;
    for (const auto& s : spies_) n += s->count();
    return n;
  }
  void clear() {
    for (auto& s : spies_) s->clear();
  }

 private:
  std::vector<std::unique_ptr<QSignalSpy>> spies_;
};

class SettingsMirror : public ::testing::Test {
 protected:
  void SetUp() override { select_ui_language("en"); }
  void TearDown() override { select_ui_language("en"); }
  QApplication& app = test::qt_app();
  MainWindow w;
  SettingsWindow s;
};

TEST_F(SettingsMirror, EveryRowCarriesTheMainWindowsValueUnderItsSettingsName) {
  sync_settings_properties(w, s);
  int rows = 0;
#define TARVIK_CHECK_VALUE(T, main, name, init)                       \
  ++rows;                                                             \
  w.set_##main(changed(w.main()));                                    \
  sync_settings_properties(w, s);                                     \
  EXPECT_EQ(s.name(), w.main()) << #main " -> " #name;                \
  EXPECT_NE(s.name(), T(init)) << #name " kept its initial value";
#define TARVIK_CHECK_TEXT(main, name, source)          \
  ++rows;                                              \
  w.set_##main(changed(w.main()));                     \
  sync_settings_properties(w, s);                      \
  EXPECT_EQ(s.name(), w.main()) << #main " -> " #name; \
  EXPECT_TRUE(s.name().endsWith(" (changed)")) << #name;
#define TARVIK_CHECK_MODEL(M, main, name) \
  ++rows;                                 \
  EXPECT_EQ(s.name(), &w.main()) << #main " -> " #name;
  TARVIK_SETTINGS_MIRROR(TARVIK_CHECK_VALUE, TARVIK_CHECK_TEXT, TARVIK_CHECK_MODEL)
#undef TARVIK_CHECK_VALUE
#undef TARVIK_CHECK_TEXT
#undef TARVIK_CHECK_MODEL
  EXPECT_EQ(rows, 59);
  // The password beside the table: both facades hold it out of dumps.
  w.set_server_password(SecretText("changed"));
  sync_settings_properties(w, s);
  EXPECT_EQ(s.server_password().view(), "changed");
  // Its field is shown stand-ins of the password's length (windows/password_mask.h).
  EXPECT_EQ(s.property("server_password").toString().size(), 7);
  EXPECT_FALSE(s.property("server_password").toString().contains(QLatin1Char('c')));
}

TEST_F(SettingsMirror, AnUnchangedPassNotifiesNobody) {
  w.set_server_port(8010);
  w.set_status_text("Audio ready");
  w.server_names().set_rows(std::vector<QString>{"Studio"});
  sync_settings_properties(w, s);
  NotifyCount notified(s);
  sync_settings_properties(w, s);
  EXPECT_EQ(notified.count(), 0);
  w.set_server_port(8011);
  sync_settings_properties(w, s);
  EXPECT_EQ(notified.count(), 1);
}

TEST_F(SettingsMirror, TextsAndListsAreSharedNotCopied) {
  w.set_status_text(QStringLiteral("Broadcasting to 2 servers"));
  w.set_server_name(QStringLiteral("Studio"));
  sync_settings_properties(w, s);
  EXPECT_EQ(s.status_message().constData(), w.status_text().constData());
  EXPECT_EQ(s.server_name().constData(), w.server_name().constData());
  // A row changed for the main window shows at once, without another pass.
  w.server_names().set_rows(std::vector<QString>{"Studio", "Backup"});
  ASSERT_NE(s.server_names(), nullptr);
  EXPECT_EQ(s.server_names()->count(), 2);
  EXPECT_EQ(s.property("server_names").value<ListModelBase*>(), &w.server_names());
}

TEST_F(SettingsMirror, TheFirstPassEndsTheTranslatedInitialTexts) {
  sync_settings_properties(w, s);
  ASSERT_TRUE(select_ui_language("es"));
  EXPECT_EQ(s.status_message(), "Starting audio…");
  EXPECT_EQ(s.broadcast_connection_text(), "Disconnected");
  sync_settings_properties(w, s);
  EXPECT_EQ(s.status_message(), "Iniciando audio…");
  EXPECT_EQ(s.broadcast_connection_text(), "Desconectado");
}

// Each change of the form or of the language the pass brings shows its
// problems at once; a pass that changes neither derives nothing, and leaves
// what the window shows as it is.
TEST_F(SettingsMirror, TheFormsProblemsFollowAChangeOfTheFormOrTheLanguageOnly) {
  const QString host_port = QStringLiteral("Enter a server hostname and a port between 1 and 65535.");
  const QString credentials = QStringLiteral("Enter valid DJ credentials; the username cannot contain a colon.");
  w.set_server_host(QStringLiteral("radio.example"));
  w.set_server_username(QStringLiteral("dj"));
  EXPECT_TRUE(sync_settings_properties(w, s));
  EXPECT_EQ(s.server_host_problem(), "");
  EXPECT_EQ(s.server_username_problem(), "");
  struct Case {
    const char* what;
    std::function<void()> change;
    bool derived;
    std::function<bool()> shown;
  } cases[] = {
      {"the host emptied", [&] { w.set_server_host(QString()); }, true,
       [&] { return s.server_host_problem() == host_port && s.server_username_problem().isEmpty(); }},
      {"a colon in the user name", [&] { w.set_server_username(QStringLiteral("d:j")); }, true,
       [&] { return s.server_username_problem() == credentials; }},
      {"a control character in the password", [&] { w.set_server_password(SecretText("a\tb")); }, true,
       [&] { return s.server_password_problem() == credentials; }},
      {"the status line only", [&] { w.set_status_text(QStringLiteral("Audio ready")); }, false,
       [&] { return s.server_host_problem() == host_port; }},
      {"Spanish", [&] { w.set_language(1); }, true,
       [&] { return !s.server_host_problem().isEmpty() && s.server_host_problem() != host_port; }},
      {"the host put right", [&] { w.set_server_host(QStringLiteral("radio.example")); }, true,
       [&] { return s.server_host_problem().isEmpty() && !s.server_username_problem().isEmpty(); }},
  };
  for (const Case& c : cases) {
    c.change();
    EXPECT_EQ(sync_settings_properties(w, s), c.derived) << c.what;
    EXPECT_TRUE(c.shown()) << c.what << ": " << s.server_host_problem().toStdString() << " / "
                           << s.server_username_problem().toStdString();
  }
  // An unchanged pass leaves the problems the window shows as they are.
  s.set_server_port_problem(QStringLiteral("kept"));
  EXPECT_FALSE(sync_settings_properties(w, s));
  EXPECT_EQ(s.server_port_problem(), "kept");
}

}  // namespace
}  // namespace tarvik::settings_mirror_test
