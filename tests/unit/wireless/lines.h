// Looking at rendered daemon files in the wireless unit tests.
#pragma once

#include <string>
#include <vector>

// text holds line as one whole line.
inline bool has_line(const std::string &text, const std::string &line) {
  return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}
// The entries one a line, for messages.
inline std::string joined(const std::vector<std::string> &v) {
  std::string out;
  for (const std::string &s : v) out += s + "\n";
  return out;
}
