// What a renderer returns: the text of a file or rule set, and what it left
// out and why.  The renderer never logs; the step that applies the text logs
// each skip (log_skips) and writes or loads the text.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct Rendered {
  std::string text;
  std::vector<std::string> skipped;  // one line each: what was left out, and why

  void line(std::string_view l) {
    text.append(l);
    text.push_back('\n');
  }
  void skip(std::string why) { skipped.push_back(std::move(why)); }
};

// One log line under tag for each skip.
void log_skips(const char *tag, const Rendered &r);
