#include "support/hostile_server.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>

#include "support/process_run.h"

namespace tandemark::testing {
namespace {

// Debian's own, which install-deps.sh installs: a python3 found first on the
// test's PATH may be a version manager's shim, which takes a second to start
// each session.
constexpr const char* kSystemPython = "/usr/bin/python3";
constexpr const char* kCaseFile = "/hostile_case";  // in the server's folder

std::string Python() {
  return access(kSystemPython, X_OK) == 0 ? kSystemPython : FindProgram("python3");
}

// One word for the sh that runs the command.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// One line of the case file: bytes that would end the line, or be read as an
// escape, written as \xNN.
std::string Escaped(const std::string& bytes) {
  std::string line;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c >= 0x7f || c == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      line += escape;
    } else {
      line += static_cast<char>(c);
    }
  }
  return line;
}

SshServerOptions WithRelay(SshServerOptions options, const std::string& python,
                           const std::string& script, const std::string& folder) {
  options.sftp_command = Quoted(python) + " " + Quoted(script) + " " + Quoted(folder + kCaseFile) +
                         " 2>>" + Quoted(folder + "/relay-complaints");
  return options;
}

}  // namespace

HostileServer::HostileServer(std::string folder, const std::string& script,
                             SshServerOptions options)
    : folder_(std::move(folder)),
      python_(Python()),
      server_(folder_, WithRelay(std::move(options), python_, script, folder_)) {
  SetCase("plain");
}

std::string HostileServer::failure() const {
  return python_.empty() ? Missing("python3") : server_.failure();
}

void HostileServer::SetCase(const std::string& name, const std::vector<std::string>& args) const {
  std::string content = name + "\n";
  for (const std::string& arg : args) content += Escaped(arg) + "\n";
  // Renamed into place, so that a session starting now reads the old case
  // or the new one, never half of it.
  const std::string written = CaseFile() + ".new";
  std::ofstream(written, std::ios::binary) << content;
  std::rename(written.c_str(), CaseFile().c_str());
  // The relay notices a rewritten case file by itself too; dropping its
  // count makes that certain even within one tick of the file's clock.
  std::remove((CaseFile() + ".sessions").c_str());
  std::remove((CaseFile() + ".hung").c_str());
}

bool HostileServer::Hung() const { return access((CaseFile() + ".hung").c_str(), F_OK) == 0; }

int HostileServer::Sessions() const {
  std::ifstream file(CaseFile() + ".sessions");
  std::string key;
  int count = 0;
  std::getline(file, key);
  file >> count;
  return count;
}

std::string HostileServer::CaseFile() const { return folder_ + kCaseFile; }

std::string HostileServer::Complaints() const {
  std::ifstream file(folder_ + "/relay-complaints");
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

}  // namespace tandemark::testing
