#pragma once

#include <cstdint>

namespace tandemark {

// The attribute word keeps the Windows bit values as the engine's vocabulary.
inline constexpr uint32_t kReadOnlyAttribute = 0x01;
inline constexpr uint32_t kHiddenAttribute = 0x02;
inline constexpr uint32_t kSystemAttribute = 0x04;
inline constexpr uint32_t kFolderAttribute = 0x10;
inline constexpr uint32_t kArchiveAttribute = 0x20;

}  // namespace tandemark
