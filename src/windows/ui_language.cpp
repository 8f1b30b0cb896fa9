/*
 * Switches the windows' texts between English and Spanish by installing or removing translators.
 * Whether the program's translator exists is the whole language state: ui_language() reads it
 * back. A switch changes that translator first, then Qt's catalogue, and emits changed() last, so
 * a slot that asks for the language gets the new one.
 */
#include "windows/ui_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "windows/window_codes.h"

namespace tarvik {

namespace {
std::unique_ptr<QTranslator>& translator() {
  static std::unique_ptr<QTranslator> t;
  return t;
}

// Qt's own catalogue (file dialogs, message-box buttons), from the system's
// Qt translations; without it those texts stay in English.
std::unique_ptr<QTranslator>& toolkit_translator() {
  static std::unique_ptr<QTranslator> t;
  return t;
}

// A catalogue that fails to load only leaves Qt's texts in English; the switch itself still
// succeeds.
void select_toolkit_language(bool spanish) {
  auto& current = toolkit_translator();
  if (current) QCoreApplication::removeTranslator(current.get());
  current.reset();
  if (!spanish) return;
  auto next = std::make_unique<QTranslator>();
  if (next->load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(next.get()))
    current = std::move(next);
}
}  // namespace

UiLanguage& UiLanguage::instance() {
  static UiLanguage* language = new UiLanguage;  // lives as long as the process
  return *language;
}

QString ui_language() { return translator() ? QStringLiteral("es") : QStringLiteral("en"); }

const char* language_code(int window_language) { return window_language == Language::Spanish ? "es" : "en"; }

int window_language(std::string_view code) { return code == "es" ? Language::Spanish : Language::English; }

bool select_ui_language(const QString& code) {
  auto& current = translator();
  const bool spanish = code == QLatin1String("es");
  // The language already in force is a success without a signal: "fr" while English is on compares
  // false with false.
  if (spanish == static_cast<bool>(current)) return true;
  bool ok = true;
  if (spanish) {
    auto next = std::make_unique<QTranslator>();
    // `current` takes the translator only once it is loaded and installed; otherwise `next` is
    // destroyed here and no change is announced.
    if (next->load(QStringLiteral(":/i18n/tarvikdj_es.qm")) && QCoreApplication::installTranslator(next.get())) {
      current = std::move(next);
      select_toolkit_language(true);
    } else {
      ok = false;
    }
  } else {
    QCoreApplication::removeTranslator(current.get());
    current.reset();
    select_toolkit_language(false);
  }
  if (ok) emit UiLanguage::instance().changed();
  return ok;
}

}  // namespace tarvik
