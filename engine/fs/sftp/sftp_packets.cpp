/*
 * Turns fields into the bytes of an SFTP packet and back, numbers in big-endian order and strings
 * behind a 32-bit length. The writer appends to one buffer in call order and fills in the packet's
 * length last. The reader cuts views off the front of a body it does not own, so they are valid
 * only as long as the body's bytes.
 */
#include "engine/fs/sftp/sftp_packets.h"

namespace tandemark::sftp {
namespace {

constexpr uint32_t kSize = 0x1;
constexpr uint32_t kOwner = 0x2;
constexpr uint32_t kPermissions = 0x4;
constexpr uint32_t kTimes = 0x8;
constexpr uint32_t kExtensions = 0x80000000;

}  // namespace

PacketWriter::PacketWriter(uint8_t type) {
  // Holds the place of the length until Finish() knows it.
  bytes_.assign(4, '\0');
  bytes_ += static_cast<char>(type);
}

PacketWriter& PacketWriter::U32(uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes_ += static_cast<char>(value >> shift);
  return *this;
}

PacketWriter& PacketWriter::U64(uint64_t value) {
  U32(static_cast<uint32_t>(value >> 32));
  return U32(static_cast<uint32_t>(value));
}

PacketWriter& PacketWriter::String(std::string_view value) {
  U32(static_cast<uint32_t>(value.size()));
  bytes_ += value;
  return *this;
}

PacketWriter& PacketWriter::Attrs(const Attributes& attributes) {
  // The flags tell the receiver which fields follow, so the writes below must keep to the order in
  // which Attrs() of the reader takes them.
  U32((attributes.has_size ? kSize : 0) | (attributes.has_owner ? kOwner : 0) |
      (attributes.has_mode ? kPermissions : 0) | (attributes.has_times ? kTimes : 0));
  if (attributes.has_size) U64(attributes.size);
  if (attributes.has_owner) U32(attributes.uid).U32(attributes.gid);
  if (attributes.has_mode) U32(attributes.mode);
  if (attributes.has_times) {
    // Keeps just the low 32 bits; Session checks the range before it sets times.
    U32(static_cast<uint32_t>(attributes.accessed_s));
    U32(static_cast<uint32_t>(attributes.modified_s));
  }
  return *this;
}

const std::string& PacketWriter::Finish() {
  // The length does not count its own four bytes: a type and one U32 make 9 bytes in all and a
  // length of 5.
  const uint32_t length = static_cast<uint32_t>(bytes_.size() - 4);
  for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<char>(length >> (24 - 8 * i));
  return bytes_;
}

std::string_view PacketReader::Take(size_t size) {
  if (size > rest_.size()) {
    malformed_ = true;
    // Dropping the rest keeps later reads from taking bytes at the wrong place.
    rest_ = {};
    return {};
  }
  const std::string_view taken = rest_.substr(0, size);
  rest_.remove_prefix(size);
  return taken;
}

uint8_t PacketReader::U8() {
  const std::string_view bytes = Take(1);
  return bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
}

uint32_t PacketReader::U32() {
  uint32_t value = 0;
  for (const char byte : Take(4)) value = value << 8 | static_cast<uint8_t>(byte);
  return value;
}

uint64_t PacketReader::U64() {
  // Read in its own statement because the operands of | may be evaluated in either order.
  const uint64_t high = U32();
  return high << 32 | U32();
}

std::string_view PacketReader::String() { return Take(U32()); }

Attributes PacketReader::Attrs() {
  Attributes attributes;
  const uint32_t flags = U32();
  attributes.has_size = flags & kSize;
  if (attributes.has_size) attributes.size = U64();
  attributes.has_owner = flags & kOwner;
  if (attributes.has_owner) {
    attributes.uid = U32();
    attributes.gid = U32();
  }
  attributes.has_mode = flags & kPermissions;
  if (attributes.has_mode) attributes.mode = U32();
  attributes.has_times = flags & kTimes;
  if (attributes.has_times) {
    attributes.accessed_s = U32();
    attributes.modified_s = U32();
  }
  if (flags & kExtensions) {
    // Pairs are skipped to reach whatever follows the attributes; the malformed check stops a huge
    // false count at the first missing byte.
    for (uint32_t count = U32(); count > 0 && !malformed_; --count) {
      String();
      String();
    }
  }
  return attributes;
}

}  // namespace tandemark::sftp
