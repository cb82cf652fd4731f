#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandemark::testing {

// A real folder tree in a fresh temporary folder, removed again (write
// permissions restored first) when the fixture goes.
class TempTree {
 public:
  TempTree();
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  // Absolute path of the tree's own folder, without a trailing "/".
  const std::string& root() const { return root_; }
  // root() + "/" + relative
  std::string Path(const std::string& relative) const;

  // Writes a file (creating its folders) and, when given, sets its
  // modification time [ns since 1970-01-01 UTC].
  void WriteFile(const std::string& relative, const std::string& content,
                 std::optional<int64_t> modified_ns = std::nullopt) const;
  std::string ReadFile(const std::string& relative) const;
  void MakeFolder(const std::string& relative) const;
  void SetModified(const std::string& relative, int64_t modified_ns) const;
  int64_t Modified(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  // Every file and folder below the root as a sorted list of relative paths;
  // folders end in "/".
  std::vector<std::string> List() const;

 private:
  std::string root_;
};

// Every name in a folder, hidden ones included, sorted; none for a missing
// folder.
std::vector<std::string> NamesIn(const std::string& folder);

// `size` pseudo-random bytes, the same for the same seed.
std::string PatternBytes(size_t size, uint64_t seed);

// A modification time in whole seconds [ns].
constexpr int64_t Seconds(int64_t seconds) { return seconds * 1'000'000'000; }

}  // namespace tandemark::testing
