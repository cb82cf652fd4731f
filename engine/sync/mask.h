#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tandemark {

// Splits exactly, as if one delimiter were appended: no trimming, empty parts
// kept. "a;b" gives "a", "b"; "a;" gives "a", ""; "" gives one empty part.
std::vector<std::string> SplitText(const std::string& text, char delimiter);

// A file-name wildcard mask: "*", "?", sets "[a-z]" and "[!a-z]", letters a to
// z matching either case, the whole name matched. An invalid mask is only
// found invalid when a name is tested against it, which then raises
// "'<lower-cased mask>' is an invalid mask at (<1-based position>)".
class Mask {
 public:
  explicit Mask(std::string_view mask);
  ~Mask();
  Mask(Mask&&) noexcept;
  Mask& operator=(Mask&&) noexcept;

  bool Matches(std::string_view name) const;  // throw SyncError

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace tandemark
