#include "windows/password_mask.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>

#include "util/secret_traces.h"

namespace tarvik {

namespace {

// Unicode's private use area in the basic plane: no key or paste gives these.
constexpr char16_t kFirstStandIn = 0xE000;
constexpr char16_t kStandIns = 0xF900 - 0xE000;

bool is_stand_in(char16_t c) { return c >= kFirstStandIn && c < kFirstStandIn + kStandIns; }

// UTF-16 text as UTF-8, encoded straight into memory kept out of dumps.
SecretText utf8_secret(QStringView text) {
  if (text.isEmpty()) return {};
  QStringEncoder utf8(QStringEncoder::Utf8);
  SecretText room = SecretText::of_size(static_cast<std::size_t>(utf8.requiredSpace(text.size())));
  const char* end = utf8.appendToBuffer(room.data(), text);
  return SecretText(std::string_view(room.data(), static_cast<std::size_t>(end - room.data())));
}

// UTF-8 text as UTF-16 units, decoded straight into memory kept out of dumps.
SecretText utf16_secret(const SecretText& text, qsizetype& units) {
  units = 0;
  if (text.empty()) return {};
  QStringDecoder utf16(QStringDecoder::Utf8);
  const auto size = static_cast<qsizetype>(text.size());
  SecretText room = SecretText::of_size(static_cast<std::size_t>(utf16.requiredSpace(size)) * sizeof(QChar));
  auto* begin = reinterpret_cast<QChar*>(room.data());
  units = utf16.appendToBuffer(begin, QByteArrayView(text.c_str(), size)) - begin;
  return room;
}

}  // namespace

char16_t* PasswordMask::units() {
  if (units_.empty()) units_ = SecretText::of_size(kStandIns * sizeof(char16_t));
  return reinterpret_cast<char16_t*>(units_.data());
}

// The next stand-in after the last one given that `keep` does not hold (the
// units of stand-ins gone from the field stay, for an undo to bring back).
char16_t PasswordMask::fresh_stand_in(const QString& keep) {
  for (char16_t tries = 0; tries < kStandIns; ++tries) {
    const char16_t c = static_cast<char16_t>(kFirstStandIn + next_);
    next_ = static_cast<char16_t>((next_ + 1) % kStandIns);
    if (!keep.contains(QChar(c))) return c;
  }
  return kFirstStandIn;  // a password longer than the area: the rest shares one
}

const QString& PasswordMask::show(const SecretText& password) {
  qsizetype n = 0;
  const SecretText password16 = utf16_secret(password, n);
  const auto* from = reinterpret_cast<const char16_t*>(password16.c_str());
  QString mask(n, Qt::Uninitialized);
  std::fill_n(mask.data(), n, QChar(u' '));
  char16_t* table = n ? units() : nullptr;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = fresh_stand_in(mask);
    table[c - kFirstStandIn] = from[i];
    mask[i] = QChar(c);
  }
  text_ = std::move(mask);
  clear_vector_registers();
  return text_;
}

SecretText PasswordMask::take(const QString& field_text) {
  const SecretTraceWipe wipe;
  const qsizetype n = field_text.size();
  if (n == 0) {
    text_ = field_text;
    return {};
  }
  char16_t* table = units();
  SecretText password16 = SecretText::of_size(static_cast<std::size_t>(n) * sizeof(char16_t));
  auto* to = reinterpret_cast<char16_t*>(password16.data());
  // The field's own text where the caller's shares it; else a copy to
  // rewrite (a literal's, say, which is read-only).
  QString mask = field_text;
  const bool in_place = mask.data_ptr().isMutable();
  QChar* at = in_place ? const_cast<QChar*>(mask.constData()) : nullptr;
  if (!in_place) mask.detach();
  if (!at) at = mask.data();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = at[i].unicode();
    if (is_stand_in(c)) {
      to[i] = table[c - kFirstStandIn];
      continue;
    }
    to[i] = c;  // typed: it gets a stand-in of its own
    const char16_t stand_in = fresh_stand_in(mask);
    table[stand_in - kFirstStandIn] = c;
    at[i] = QChar(stand_in);
  }
  text_ = std::move(mask);
  return utf8_secret(QStringView(to, n));
}

}  // namespace tarvik
