#include "engine/sync/mask.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sync/sync_error.h"

namespace tandemark {

namespace {

constexpr int kMaxStarGroups = 30;
// A byte that is not valid UTF-8 stands for itself as 0xDC00 + byte, as
// Python's "surrogateescape" decodes it; no valid character has such a code.
constexpr char32_t kEscapedByteBase = 0xDC00;

// Reads the character that starts at text[position] and moves position past
// it.
char32_t NextCharacter(std::string_view text, size_t& position) {
  const auto byte_at = [&text](size_t index) { return static_cast<unsigned char>(text[index]); };
  const unsigned char lead = byte_at(position);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  size_t length = 0;
  char32_t code = 0;
  char32_t smallest = 0;  // anything below is an overlong form
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    smallest = 0x10000;
  }
  bool valid = length != 0 && position + length <= text.size();
  for (size_t index = 1; valid && index < length; ++index) {
    const unsigned char next = byte_at(position + index);
    valid = (next & 0xC0) == 0x80;
    code = (code << 6) | (next & 0x3F);
  }
  valid = valid && code >= smallest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
  if (!valid) {
    ++position;
    return kEscapedByteBase + lead;
  }
  position += length;
  return code;
}

// Letters a to z compare as A to Z; nothing else folds.
char32_t Fold(char32_t code) { return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code; }

std::string LowerAsciiLetters(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

enum class Op : uint8_t { kCharacter, kAnyCharacter, kSet, kStar };

struct Instruction {
  Op op;
  bool negated = false;  // kSet: matches what is not in the set
  // kCharacter: the folded code in `first`; kSet: its ranges [first, last).
  uint32_t first = 0;
  uint32_t last = 0;
};

struct Range {
  char32_t low;
  char32_t high;
};

}  // namespace

struct Mask::Compiled {
  std::vector<Instruction> program;
  std::vector<Range> ranges;
  bool empty = false;
  std::string error;  // the text Matches raises; empty for a valid mask

  void Compile(std::string_view mask);
  // The index after the set's closing "]", or 0 after recording an error.
  size_t CompileSet(const std::vector<char32_t>& codes, size_t start, size_t& fault);
  bool Contains(const Instruction& set, char32_t code) const;
  bool Run(std::string_view name) const;
};

void Mask::Compiled::Compile(std::string_view mask) {
  std::vector<char32_t> codes;
  for (size_t position = 0; position < mask.size();) codes.push_back(NextCharacter(mask, position));
  empty = codes.empty();

  size_t fault = 0;  // 1-based character position of the first fault
  int star_groups = 0;
  for (size_t index = 0; index < codes.size() && fault == 0;) {
    const char32_t code = codes[index];
    if (code == '*') {
      if (++star_groups > kMaxStarGroups) {
        fault = index + 1;
        break;
      }
      program.push_back({Op::kStar});
      ++index;
      // "?" right after a "*" adds nothing: the "*" can take that character.
      while (index < codes.size() && (codes[index] == '*' || codes[index] == '?')) ++index;
    } else if (code == '?') {
      program.push_back({Op::kAnyCharacter});
      ++index;
    } else if (code == '[') {
      index = CompileSet(codes, index + 1, fault);
    } else {
      program.push_back({Op::kCharacter, false, Fold(code)});
      ++index;
    }
  }
  if (fault != 0) {
    error = LowerAsciiLetters(mask);
    error.insert(error.begin(), '\'');
    error.append("' is an invalid mask at (").append(std::to_string(fault)).push_back(')');
  }
}

size_t Mask::Compiled::CompileSet(const std::vector<char32_t>& codes, size_t start, size_t& fault) {
  const size_t size = codes.size();
  Instruction set{Op::kSet};
  size_t index = start;
  if (index < size && codes[index] == '!') {
    set.negated = true;
    ++index;
  }
  const size_t body = index;
  set.first = static_cast<uint32_t>(ranges.size());
  const auto add = [this](char32_t low, char32_t high) {
    if (low <= high) ranges.push_back({low, high});
  };
  // The start of the last pair or the last single character: a "-" right
  // after a range starts its new range there.
  char32_t last_single = 0;
  while (true) {
    if (index >= size) {
      fault = size + 1;
      return 0;
    }
    const char32_t code = codes[index];
    if (code == ']') break;
    if (code == '-') {
      if (index == body) {
        fault = index + 1;
        return 0;
      }
      if (index + 1 < size && codes[index + 1] == ']') {
        add('-', '-');
        ++index;
      } else if (index + 1 < size) {
        add(last_single, Fold(codes[index + 1]));
        index += 2;
      } else {
        fault = size + 1;
        return 0;
      }
      continue;
    }
    last_single = Fold(code);
    if (index + 2 < size && codes[index + 1] == '-' && codes[index + 2] != ']') {
      add(last_single, Fold(codes[index + 2]));
      index += 3;
    } else {
      add(last_single, last_single);
      ++index;
    }
  }
  set.last = static_cast<uint32_t>(ranges.size());
  if (set.first == set.last) {
    fault = index + 1;
    return 0;
  }
  program.push_back(set);
  return index + 1;
}

bool Mask::Compiled::Contains(const Instruction& set, char32_t code) const {
  for (uint32_t index = set.first; index < set.last; ++index) {
    if (code >= ranges[index].low && code <= ranges[index].high) return !set.negated;
  }
  return set.negated;
}

// Greedy matching that, on a mismatch, lets the latest "*" take one more
// character and retries from there. Every instruction but "*" takes exactly
// one character, so earlier stars never need revisiting: at most
// (name length) x (program length) steps.
bool Mask::Compiled::Run(std::string_view name) const {
  constexpr size_t kNoStar = static_cast<size_t>(-1);
  const size_t end = program.size();
  size_t step = 0;
  size_t position = 0;
  size_t star_step = kNoStar;
  size_t star_position = 0;
  while (true) {
    if (step < end && program[step].op == Op::kStar) {
      if (++step == end) return true;
      star_step = step;
      star_position = position;
      continue;
    }
    if (position == name.size()) return step == end;
    if (step < end) {
      size_t next = position;
      const char32_t code = Fold(NextCharacter(name, next));
      const Instruction& instruction = program[step];
      bool matched = true;
      if (instruction.op == Op::kCharacter) {
        matched = code == instruction.first;
      } else if (instruction.op == Op::kSet) {
        matched = Contains(instruction, code);
      }
      if (matched) {
        ++step;
        position = next;
        continue;
      }
    }
    if (star_step == kNoStar) return false;
    NextCharacter(name, star_position);
    step = star_step;
    position = star_position;
  }
}

std::vector<std::string> SplitText(const std::string& text, char delimiter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t found = text.find(delimiter, start);
    if (found == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, found - start));
    start = found + 1;
  }
}

Mask::Mask(std::string_view mask) : compiled_(std::make_unique<Compiled>()) {
  compiled_->Compile(mask);
}

Mask::~Mask() = default;
Mask::Mask(Mask&&) noexcept = default;
Mask& Mask::operator=(Mask&&) noexcept = default;

bool Mask::Matches(std::string_view name) const {
  if (!compiled_->error.empty()) throw SyncError(compiled_->error);
  if (compiled_->empty) return false;
  return compiled_->Run(name);
}

}  // namespace tandemark
