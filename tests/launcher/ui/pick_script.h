// Answers the launcher's file and folder picks in order from a list a test
// fills (a path, or "" for a cancel) and records what each pick asked for.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "launcher/ui/pending_pages.h"

struct PickScript {
  struct Asked {
    int kind;  // 0 open a file, 1 save a file, 2 a folder
    std::string title;
    std::vector<std::string> patterns;
    std::string description;
  };
  std::deque<std::string> answers;
  std::vector<Asked> asked;

  PickScript() {
    g_placeholder_pick_answer = [this](int kind, const std::string& title, const std::vector<std::string>& patterns,
                                       const std::string& description, const std::function<void(const char*)>& done) {
      asked.push_back({kind, title, patterns, description});
      std::string answer;
      if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
      }
      if (done) done(answer.empty() ? nullptr : answer.c_str());
    };
  }
  ~PickScript() { g_placeholder_pick_answer = nullptr; }
  PickScript(const PickScript&) = delete;
  PickScript& operator=(const PickScript&) = delete;
};
