// The text a password field holds in place of the password: one stand-in
// character (from Unicode's private use area) per UTF-16 unit of the
// password, each standing for its own unit, so the field never holds any of
// the password, while every edit the field makes (typing, deleting anywhere,
// replacing a selection, undo, a screen reader's whole new value) still
// reads back as the password it means. The units behind the stand-ins are
// kept out of dumps (util/secret_text.h); the field, masked, shows one dot
// for each character either way.
//
//   field.text = mask.show(saved);              // the field shows the password's length
//   SecretText typed = mask.take(field.text);   // after an edit: what the field holds now
//
// take() turns the characters the user typed into stand-ins where they lie
// (the field's own text, which the caller's shares), so that they are gone
// from the field too; text() is then that same text.
#pragma once

#include <QString>

#include "util/secret_text.h"

namespace tarvik {

class PasswordMask {
 public:
  // A mask of fresh stand-ins for `password` (UTF-8).
  const QString& show(const SecretText& password);
  // The password that `field_text` means (UTF-8); it becomes the mask.
  SecretText take(const QString& field_text);
  const QString& text() const noexcept { return text_; }

 private:
  char16_t* units();
  char16_t fresh_stand_in(const QString& keep);

  QString text_;
  SecretText units_;  // the UTF-16 unit behind each stand-in, by its place in the area
  char16_t next_ = 0;
};

}  // namespace tarvik
