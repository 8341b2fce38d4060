#include "pipelines/number_text.h"

#include "support/json.h"

namespace tarvo::pipelines {

namespace {

constexpr size_t kDeepest = 2;

// A walk over text the reader has accepted, so it checks nothing.
class Walker {
 public:
  explicit Walker(std::string_view text) : s_(text) {}

  std::map<NumberPath, std::string> run() && {
    value();
    return std::move(out_);
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  NumberPath path_;
  std::map<NumberPath, std::string> out_;

  char at() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void skip_ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }

  // The string starting at i_, quotes included.
  std::string_view string_span() {
    const size_t start = i_++;
    while (true) {
      const size_t at = s_.find_first_of("\"\\", i_);
      if (at == std::string_view::npos) {
        i_ = s_.size();
        break;
      }
      if (s_[at] == '"') {
        i_ = at + 1;
        break;
      }
      i_ = at + 2;  // an escape and the character it escapes
    }
    return s_.substr(start, i_ - start);
  }

  static std::string key_of(std::string_view quoted) {
    if (quoted.find('\\') == std::string_view::npos) return std::string(quoted.substr(1, quoted.size() - 2));
    auto decoded = json::parse_json(quoted);
    return decoded && decoded->is_string() ? decoded->get<std::string>() : std::string();
  }

  // Skips an array or object below the levels of interest.
  void skip_composite() {
    int depth = 0;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '"') {
        string_span();
        continue;
      }
      ++i_;
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return;
    }
  }

  void value() {
    skip_ws();
    const char c = at();
    if (c == '{') {
      if (path_.size() >= kDeepest) return skip_composite();
      return object();
    }
    if (c == '[') return skip_composite();
    if (c == '"') {
      string_span();
      return;
    }
    const size_t start = i_;
    while (i_ < s_.size() && std::string_view("+-.0123456789Eeaflnrstu").find(s_[i_]) != std::string_view::npos) ++i_;
    if (c == '-' || (c >= '0' && c <= '9')) out_[path_] = std::string(s_.substr(start, i_ - start));
  }

  void object() {
    ++i_;
    while (true) {
      skip_ws();
      if (at() != '"') break;  // the closing brace of an empty object
      path_.push_back(key_of(string_span()));
      skip_ws();
      ++i_;  // the colon
      value();
      path_.pop_back();
      skip_ws();
      if (at() != ',') break;
      ++i_;
    }
    ++i_;  // the closing brace
  }
};

}  // namespace

std::map<NumberPath, std::string> number_texts_near_top(std::string_view text) { return Walker(text).run(); }

}  // namespace tarvo::pipelines
