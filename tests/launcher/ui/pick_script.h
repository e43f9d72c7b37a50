// Answers the launcher's file and folder picks through the desktop's dialog
// program, played by a stand-in zenity (fake_dialog.h): the picks are answered
// in order from a list a test gives (a path, or "" for a cancel; a pick past
// the list is cancelled), and Asked() reads back what each pick asked the
// dialog for.
#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "tests/launcher/fake_dialog.h"

class PickScript {
 public:
  struct Pick {
    int kind = 0;  // 0 open a file, 1 save a file, 2 a folder
    std::string title;
    std::vector<std::string> patterns;  // the filter's patterns, split where zenity splits them
    std::string description;            // the filter's label
    std::string filter;                 // the filter argument as zenity got it ("" without one)
  };

  PickScript() { dialog_.Answer("", 1); }
  PickScript(const PickScript&) = delete;
  PickScript& operator=(const PickScript&) = delete;

  // The next picks answer these, in order.
  void Answer(const std::vector<std::string>& answers) {
    int call = (int)dialog_.Calls().size();
    for (const std::string& a : answers) dialog_.AnswerCall(call++, a, a.empty() ? 1 : 0);
  }
  // What every pick since the last Forget asked for.
  std::vector<Pick> Asked() const {
    std::vector<Pick> asked;
    const auto calls = dialog_.Calls();
    for (size_t i = forgotten_; i < calls.size(); i++) asked.push_back(Read(calls[i]));
    return asked;
  }
  void Forget() { forgotten_ = dialog_.Calls().size(); }

 private:
  static Pick Read(const std::vector<std::string>& args) {
    Pick a;
    auto after = [](const std::string& arg, const char* prefix, std::string* out) {
      const size_t n = std::char_traits<char>::length(prefix);
      if (arg.compare(0, n, prefix) != 0) return false;
      *out = arg.substr(n);
      return true;
    };
    for (size_t i = 1; i < args.size(); i++) {
      const std::string& arg = args[i];
      if (arg == "--save") a.kind = 1;
      if (arg == "--directory") a.kind = 2;
      after(arg, "--title=", &a.title);
      if (!after(arg, "--file-filter=", &a.filter)) continue;
      const size_t bar = a.filter.find(" | ");
      if (bar == std::string::npos) continue;
      a.description = a.filter.substr(0, bar);
      for (size_t at = bar + 3; at <= a.filter.size();) {
        const size_t end = std::min(a.filter.find(' ', at), a.filter.size());
        if (end > at) a.patterns.push_back(a.filter.substr(at, end - at));
        at = end + 1;
      }
    }
    return a;
  }

  FakeDialogProgram dialog_;
  size_t forgotten_ = 0;
};
