// The Spanish window texts: every entry of the translations file is finished,
// so no window text falls back to English in Spanish.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <utility>
#include <vector>

namespace {

// Every source text of the translations file with its translation.
std::vector<std::pair<QString, QString>> spanish_entries() {
  std::vector<std::pair<QString, QString>> out;
  QFile file(QStringLiteral(TARVIK_SOURCE_DIR "/ui/i18n/tarvikdj_es.ts"));
  if (!file.open(QIODevice::ReadOnly)) return out;
  QXmlStreamReader xml(&file);
  QString source;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("source")) source = xml.readElementText();
    if (xml.name() == QLatin1String("translation")) out.emplace_back(source, xml.readElementText());
  }
  return out;
}

// One word for a deck in every window: the menus, the panels and the mixer.
TEST(SpanishTranslations, EveryDeckIsAReproductor) {
  const QRegularExpression deck(QStringLiteral("\\bdecks?\\b"), QRegularExpression::CaseInsensitiveOption);
  int decks = 0;
  for (const auto& [source, text] : spanish_entries()) {
    if (!deck.match(source).hasMatch()) continue;
    ++decks;
    EXPECT_TRUE(text.contains(QStringLiteral("reproductor"), Qt::CaseInsensitive))
        << source.toStdString() << " -> " << text.toStdString();
    EXPECT_FALSE(deck.match(text).hasMatch()) << source.toStdString() << " -> " << text.toStdString();
  }
  EXPECT_GT(decks, 5);
}

TEST(SpanishTranslations, EveryEntryIsFinished) {
  QFile file(QStringLiteral(TARVIK_SOURCE_DIR "/ui/i18n/tarvikdj_es.ts"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  QXmlStreamReader xml(&file);
  QString context, source;
  int messages = 0;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == QLatin1String("name")) {
      context = xml.readElementText();
    } else if (xml.name() == QLatin1String("source")) {
      source = xml.readElementText();
    } else if (xml.name() == QLatin1String("translation")) {
      ++messages;
      const QString type = xml.attributes().value(QLatin1String("type")).toString();
      const QString text = xml.readElementText();
      EXPECT_TRUE(type.isEmpty()) << context.toStdString() << ": \"" << source.toStdString() << "\" is " << type.toStdString();
      EXPECT_FALSE(text.isEmpty()) << context.toStdString() << ": \"" << source.toStdString() << "\" has no translation";
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  EXPECT_GT(messages, 0);
}

}  // namespace
