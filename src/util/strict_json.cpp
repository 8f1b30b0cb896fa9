/*
 * Parses JSON text through nlohmann's SAX interface into a tree that the builder assembles itself.
 * Each value or container event goes through place(), which attaches it to the innermost open
 * container, while a key event only holds its name until the value arrives. A handler that returns
 * false stops the parse, and the caller then gets the recorded error instead of the tree.
 */
#include "util/strict_json.h"

#include <vector>

namespace tarvik {

namespace {

using Json = nlohmann::ordered_json;

// Builds the tree itself so that duplicate keys can be seen.
class StrictBuilder final : public nlohmann::json_sax<Json> {
 public:
  explicit StrictBuilder(Json& root) : root_(root) {}

  bool null() override { return put(nullptr); }
  bool boolean(bool v) override { return put(v); }
  bool number_integer(number_integer_t v) override { return put(v); }
  bool number_unsigned(number_unsigned_t v) override { return put(v); }
  bool number_float(number_float_t v, const string_t&) override { return put(v); }
  bool string(string_t& v) override { return put(v); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override {
    Json* j = place(Json::object());
    if (!j) return false;
    stack_.push_back(j);
    return true;
  }
  bool key(string_t& k) override {
    Json& obj = *stack_.back();
    // Checked before the value is read, so {"a":1,"a":2} stops at the second "a"; emplace in
    // place() would otherwise keep 1 and drop 2 without a word.
    if (obj.contains(k)) return fail("duplicate key \"" + k + "\"");
    pending_key_ = k;
    has_key_ = true;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    Json* j = place(Json::array());
    if (!j) return false;
    stack_.push_back(j);
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    return fail(ex.what());
  }

  const std::string& error() const { return error_; }

 private:
  template <typename T>
  bool put(T&& v) {
    return place(Json(std::forward<T>(v))) != nullptr;
  }
  Json* place(Json v) {
    // No open container means this is the document's top-level value.
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    if (!has_key_) {
      fail("value without a key");
      return nullptr;
    }
    has_key_ = false;
    auto [it, inserted] = parent.emplace(pending_key_, std::move(v));
    return &it.value();
  }
  bool fail(std::string text) {
    // The first failure is kept; a later one does not overwrite it.
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  Json& root_;
  // Open containers, innermost last. The pointers lead into their parents' storage and stay valid
  // because only the last container grows: a parent gains no sibling until its open child has been
  // popped.
  std::vector<Json*> stack_;
  std::string pending_key_;
  bool has_key_ = false;
  std::string error_;
};

}  // namespace

Result<nlohmann::ordered_json> parse_strict_json(std::string_view text) {
  Json root;
  StrictBuilder builder(root);
  // strict = true: trailing content other than white space is an error.
  const bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return root;
}

}  // namespace tarvik
