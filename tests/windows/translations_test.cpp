// The Spanish window texts: every entry of the translations file is finished,
// so no window text falls back to English in Spanish.
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>

namespace {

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
