// Text boundaries as a screen reader asks for them (the character, word,
// sentence, paragraph or line at, before or after an offset), answered in a
// bounded number of steps for every offset: at or past the end of the text
// the answer at the offset is empty, and a negative offset counts as 0.
// Qt 6.4's own answer for a text without a document spins forever at the
// end of the text for words and sentences.
//
//   TextRange r = text_range_at(u"Play queue", 5, QAccessible::WordBoundary);   // {5, 10}
#pragma once

#include <QAccessible>
#include <QString>

namespace tarvik {

struct TextRange {
  int start = 0;
  int end = 0;
  bool operator==(const TextRange&) const = default;
};

// The piece of `text` that holds `offset`.
TextRange text_range_at(const QString& text, int offset, QAccessible::TextBoundaryType boundary);
// The piece that ends where the piece at `offset` starts; empty at the start.
TextRange text_range_before(const QString& text, int offset, QAccessible::TextBoundaryType boundary);
// The piece that starts where the piece at `offset` ends; empty at the end.
TextRange text_range_after(const QString& text, int offset, QAccessible::TextBoundaryType boundary);

// What one edit did to a text, as a reader is told it: at `at`, `removed`
// gave way to `inserted` (the common start and end left out, never
// splitting a character made of two UTF-16 units).
//
//   text_edit(u"radio", u"rado")   // {3, "i", ""}
struct TextEdit {
  int at = 0;
  QString removed;
  QString inserted;
  bool operator==(const TextEdit&) const = default;
};
TextEdit text_edit(const QString& before, const QString& after);

}  // namespace tarvik
