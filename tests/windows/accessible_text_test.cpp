// The text boundaries a screen reader asks for: the piece at, before and
// after each offset for each boundary type, on texts with a sentence end,
// spaces, a line break and a character outside the basic plane; and for
// every offset from before the start to past the end an answer inside the
// text (empty at the end).
#include <gtest/gtest.h>

#include <QString>

#include "windows/accessible_text.h"

namespace tarvik::accessible_text_test {
namespace {

using B = QAccessible::TextBoundaryType;

struct Case {
  const char16_t* text;
  int offset;
  B boundary;
  TextRange at, before, after;
};

const Case kCases[] = {
    {u"Play queue", 0, QAccessible::CharBoundary, {0, 1}, {0, 0}, {1, 2}},
    {u"Play queue", 9, QAccessible::CharBoundary, {9, 10}, {8, 9}, {10, 10}},
    {u"Play queue", 10, QAccessible::CharBoundary, {10, 10}, {9, 10}, {10, 10}},
    {u"Play queue", 2, QAccessible::WordBoundary, {0, 5}, {0, 0}, {5, 10}},
    {u"Play queue", 5, QAccessible::WordBoundary, {5, 10}, {0, 5}, {10, 10}},
    {u"Play queue", 10, QAccessible::WordBoundary, {10, 10}, {5, 10}, {10, 10}},
    {u"Play queue", 99, QAccessible::WordBoundary, {10, 10}, {5, 10}, {10, 10}},
    {u"Play queue", -3, QAccessible::WordBoundary, {0, 5}, {0, 0}, {5, 10}},
    {u"Stopped. Three tracks.", 4, QAccessible::SentenceBoundary, {0, 9}, {0, 0}, {9, 22}},
    {u"Stopped. Three tracks.", 12, QAccessible::SentenceBoundary, {9, 22}, {0, 9}, {22, 22}},
    {u"Stopped. Three tracks.", 22, QAccessible::SentenceBoundary, {22, 22}, {9, 22}, {22, 22}},
    {u"one\ntwo", 1, QAccessible::LineBoundary, {0, 4}, {0, 0}, {4, 7}},
    {u"one\ntwo", 5, QAccessible::ParagraphBoundary, {4, 7}, {0, 4}, {7, 7}},
    {u"Play queue", 3, QAccessible::NoBoundary, {0, 10}, {0, 0}, {10, 10}},
    {u"a\U0001F3B5b", 1, QAccessible::CharBoundary, {1, 3}, {0, 1}, {3, 4}},
    {u"", 0, QAccessible::WordBoundary, {0, 0}, {0, 0}, {0, 0}},
};

TEST(AccessibleText, PiecesAtBeforeAndAfterAnOffset) {
  for (const Case& c : kCases) {
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(text.toStdString() + " at " + std::to_string(c.offset) + " boundary " + std::to_string(c.boundary));
    EXPECT_EQ(text_range_at(text, c.offset, c.boundary), c.at);
    EXPECT_EQ(text_range_before(text, c.offset, c.boundary), c.before);
    EXPECT_EQ(text_range_after(text, c.offset, c.boundary), c.after);
  }
}

// The texts that made Qt 6.4 spin: every answer lies inside the text, the
// piece at an offset holds it, and at or past the end it is empty.
TEST(AccessibleText, EveryOffsetAndBoundaryAnswersInsideTheText) {
  const QString texts[] = {QStringLiteral("Queue: 3 tracks, 12:04 in all. Next: Intro."), QStringLiteral("   "),
                           QStringLiteral("end with space "), QStringLiteral("Sin pistas…"), QStringLiteral("x")};
  const B boundaries[] = {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                          QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};
  for (const QString& text : texts) {
    const int length = static_cast<int>(text.size());
    for (B boundary : boundaries) {
      for (int offset = -1; offset <= length + 2; ++offset) {
        SCOPED_TRACE(text.toStdString() + " at " + std::to_string(offset) + " boundary " + std::to_string(boundary));
        for (const TextRange r : {text_range_at(text, offset, boundary), text_range_before(text, offset, boundary),
                                  text_range_after(text, offset, boundary)}) {
          EXPECT_LE(0, r.start);
          EXPECT_LE(r.start, r.end);
          EXPECT_LE(r.end, length);
        }
        const TextRange at = text_range_at(text, offset, boundary);
        if (offset >= length) {
          EXPECT_EQ(at.start, at.end);
        } else {
          EXPECT_LE(at.start, std::max(offset, 0));
          EXPECT_GT(at.end, std::max(offset, 0));
        }
      }
    }
  }
}

// One edit as a reader is told it: where, what went and what came, the
// common start and end left out and no character cut in two.
TEST(AccessibleText, AnEditIsThePieceRemovedAndThePieceInserted) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xB5");  // two UTF-16 units
  const struct {
    QString before, after;
    TextEdit edit;
  } cases[] = {
      {"radio", "radios", {5, "", "s"}},
      {"radio", "rado", {3, "i", ""}},
      {"radio", "x", {0, "radio", "x"}},
      {"", "1", {0, "", "1"}},
      {"aa", "a", {1, "a", ""}},
      {"same", "same", {4, "", ""}},
      {"/live", "/liver", {5, "", "r"}},
      {"a" + emoji, "a" + emoji.left(1) + QChar(0xDFB6), {1, emoji, emoji.left(1) + QChar(0xDFB6)}},
      {emoji + "b", QString(QChar(0xD83D)) + QChar(0xDFB6) + "b", {0, emoji, QString(QChar(0xD83D)) + QChar(0xDFB6)}},
  };
  for (const auto& c : cases) EXPECT_EQ(text_edit(c.before, c.after), c.edit) << c.before.toStdString() << " to "
                                                                              << c.after.toStdString();
}

}  // namespace
}  // namespace tarvik::accessible_text_test
