/*
 * Cuts a text into pieces for a reader, and finds the one changed stretch between two texts. A
 * word's piece runs on to the start of the next word, so the space after it belongs to it and
 * neighbouring pieces meet without a gap. The ranges before and after an offset are therefore
 * found by asking text_range_at again, just outside the piece at that offset.
 */
#include "windows/accessible_text.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace tarvik {

namespace {

// The first position after `offset` where a piece starts (or the end).
int next_start(const QString& text, int offset, QTextBoundaryFinder::BoundaryType type) {
  QTextBoundaryFinder finder(type, text);
  finder.setPosition(offset);
  // Each step moves forward; the finder answers -1 past the end.
  for (int at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
    if (at >= text.size()) return static_cast<int>(text.size());
    // The finder also stops at the ends of words, which are passed over: from 0 in "Play queue" it
    // stops at 4, then at 5, and 5 is returned.
    if (type != QTextBoundaryFinder::Word || finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem)) {
      return at;
    }
  }
  return static_cast<int>(text.size());
}

// The last position at or before `offset` where a piece starts (or 0).
int piece_start(const QString& text, int offset, QTextBoundaryFinder::BoundaryType type) {
  QTextBoundaryFinder finder(type, text);
  finder.setPosition(offset);
  if (finder.isAtBoundary() &&
      (type != QTextBoundaryFinder::Word || finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem))) {
    return offset;
  }
  for (int at = finder.toPreviousBoundary(); at != -1; at = finder.toPreviousBoundary()) {
    // Spaces before the first word have no word start of their own, so a search from there settles
    // on 0.
    if (at <= 0) return 0;
    if (type != QTextBoundaryFinder::Word || finder.boundaryReasons().testFlag(QTextBoundaryFinder::StartOfItem)) {
      return at;
    }
  }
  return 0;
}

TextRange line_at(const QString& text, int offset) {
  // A search position of -1 would make lastIndexOf begin at the last character, so offset 0 is
  // handled apart. The newline belongs to the line it ends: in "ab\ncd" offset 2 gives {0, 3} and
  // offset 3 gives {3, 5}.
  const qsizetype before = offset > 0 ? text.lastIndexOf(QLatin1Char('\n'), offset - 1) : -1;
  const qsizetype after = text.indexOf(QLatin1Char('\n'), offset);
  return {static_cast<int>(before + 1), after < 0 ? static_cast<int>(text.size()) : static_cast<int>(after + 1)};
}

}  // namespace

TextRange text_range_at(const QString& text, int offset, QAccessible::TextBoundaryType boundary) {
  const int length = static_cast<int>(text.size());
  offset = std::max(offset, 0);
  if (offset >= length) return {length, length};
  switch (boundary) {
    case QAccessible::CharBoundary: {
      const int end = next_start(text, offset, QTextBoundaryFinder::Grapheme);
      return {piece_start(text, offset, QTextBoundaryFinder::Grapheme), end};
    }
    case QAccessible::WordBoundary:
      return {piece_start(text, offset, QTextBoundaryFinder::Word), next_start(text, offset, QTextBoundaryFinder::Word)};
    case QAccessible::SentenceBoundary:
      return {piece_start(text, offset, QTextBoundaryFinder::Sentence),
              next_start(text, offset, QTextBoundaryFinder::Sentence)};
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary:
      return line_at(text, offset);
    case QAccessible::NoBoundary:
      break;
  }
  return {0, length};
}

TextRange text_range_before(const QString& text, int offset, QAccessible::TextBoundaryType boundary) {
  const int length = static_cast<int>(text.size());
  offset = std::clamp(offset, 0, length);
  if (boundary == QAccessible::NoBoundary) return {0, 0};
  const int start = offset >= length ? length : text_range_at(text, offset, boundary).start;
  if (start <= 0) return {0, 0};
  // By words in "Play queue", offset 7 is in the piece that starts at 5, so the piece holding 4 is
  // returned, {0, 5}; offset 10, the end, gives {5, 10}.
  return text_range_at(text, start - 1, boundary);
}

TextEdit text_edit(const QString& before, const QString& after) {
  const qsizetype shorter = std::min(before.size(), after.size());
  qsizetype start = 0;
  while (start < shorter && before[start] == after[start]) ++start;
  // Never between the two halves of a character.
  if (start > 0 && start < shorter && before[start].isLowSurrogate()) --start;
  // The common end must not reach into the common start: from "aa" to "aaa" the start takes 2
  // units, which leaves no room for an end, and the edit is {2, "", "a"}.
  qsizetype end = 0;
  while (end < shorter - start && before[before.size() - 1 - end] == after[after.size() - 1 - end]) ++end;
  // Here the common end begins with the second half of a character whose first half differs, so
  // that unit goes back into the edit.
  if (end > 0 && before[before.size() - end].isLowSurrogate()) --end;
  return {static_cast<int>(start), before.mid(start, before.size() - start - end),
          after.mid(start, after.size() - start - end)};
}

TextRange text_range_after(const QString& text, int offset, QAccessible::TextBoundaryType boundary) {
  const int length = static_cast<int>(text.size());
  if (boundary == QAccessible::NoBoundary) return {length, length};
  const TextRange at = text_range_at(text, offset, boundary);
  // Nothing follows the last piece; an offset at or past the end is answered here too.
  if (at.end >= length) return {length, length};
  return text_range_at(text, at.end, boundary);
}

}  // namespace tarvik
