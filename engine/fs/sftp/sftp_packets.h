#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/fs/sftp/sftp_attributes.h"

// The SFTP version 3 wire format: packet types, status codes and the
// encoding of one packet (draft-ietf-secsh-filexfer-02).
namespace tandemark::sftp {

namespace packet {
constexpr uint8_t kInit = 1;
constexpr uint8_t kVersion = 2;
constexpr uint8_t kOpen = 3;
constexpr uint8_t kClose = 4;
constexpr uint8_t kRead = 5;
constexpr uint8_t kWrite = 6;
constexpr uint8_t kLStat = 7;
constexpr uint8_t kFStat = 8;
constexpr uint8_t kSetStat = 9;
constexpr uint8_t kFSetStat = 10;
constexpr uint8_t kOpenDir = 11;
constexpr uint8_t kReadDir = 12;
constexpr uint8_t kRemove = 13;
constexpr uint8_t kMkDir = 14;
constexpr uint8_t kRmDir = 15;
constexpr uint8_t kRealPath = 16;
constexpr uint8_t kStat = 17;
constexpr uint8_t kRename = 18;
constexpr uint8_t kStatus = 101;
constexpr uint8_t kHandle = 102;
constexpr uint8_t kData = 103;
constexpr uint8_t kName = 104;
constexpr uint8_t kAttrs = 105;
constexpr uint8_t kExtended = 200;
constexpr uint8_t kExtendedReply = 201;
}  // namespace packet

namespace status {
constexpr uint32_t kOk = 0;
constexpr uint32_t kEof = 1;
constexpr uint32_t kNoSuchFile = 2;
constexpr uint32_t kPermissionDenied = 3;
constexpr uint32_t kFailure = 4;
constexpr uint32_t kOpUnsupported = 8;
}  // namespace status

namespace open_flag {
constexpr uint32_t kRead = 0x01;
constexpr uint32_t kWrite = 0x02;
constexpr uint32_t kCreate = 0x08;
constexpr uint32_t kExclusive = 0x20;
}  // namespace open_flag

// The largest packet either side must take [bytes]; OpenSSH's limit.
constexpr uint32_t kMaxPacket = 256 * 1024;

// Builds one packet: its length, type, and fields in order.
class PacketWriter {
 public:
  explicit PacketWriter(uint8_t type);
  PacketWriter& U32(uint32_t value);
  PacketWriter& U64(uint64_t value);
  PacketWriter& String(std::string_view value);
  PacketWriter& Attrs(const Attributes& attributes);
  // The whole packet, its length filled in.
  const std::string& Finish();

 private:
  std::string bytes_;
};

// Takes fields from a packet's body in order; a field past the end reads as
// zero or empty and makes the packet malformed.
class PacketReader {
 public:
  explicit PacketReader(std::string_view body) : rest_(body) {}
  uint8_t U8();
  uint32_t U32();
  uint64_t U64();
  std::string_view String();
  Attributes Attrs();
  bool malformed() const { return malformed_; }
  bool at_end() const { return rest_.empty(); }

 private:
  std::string_view Take(size_t size);

  std::string_view rest_;
  bool malformed_ = false;
};

}  // namespace tandemark::sftp
