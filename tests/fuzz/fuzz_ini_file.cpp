// Any file content reads without a crash, and a value written into it reads
// back unchanged after the file was closed and opened again.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "settings/ini_file.h"

namespace {

const std::string& ScratchFile() {
  static const std::string path = [] {
    char folder[] = "/tmp/tandemark-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    return std::string(folder) + "/settings.dat";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchFile();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string value = input.substr(0, input.find_first_of("\r\n"));
  {
    tandemark::IniFile file(path);
    for (const auto& key : file.ReadSection("State")) file.ReadString("State", key, "");
    file.ReadInteger("State", "Height", 540);
    file.WriteString("Fuzz", "Value", value);
    file.WriteInteger("State", "Height", 405);
    file.Close();
  }
  tandemark::IniFile again(path);
  std::string expected = value;
  // Spaces around a value are not significant when reading.
  const auto first = expected.find_first_not_of(' ');
  expected = first == std::string::npos ? "" : expected.substr(first);
  expected.erase(expected.find_last_not_of(' ') + 1);
  if (again.ReadString("Fuzz", "Value", "<missing>") != expected) std::abort();
  if (again.ReadInteger("State", "Height", 0) != 405) std::abort();
  return 0;
}
