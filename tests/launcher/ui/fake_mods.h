// A mods provider that records its calls and answers as a test sets it up:
// commit's result and error text, an optional preparation step (prepare's
// result, the state token) and callbacks that raise. The commit may be held
// on a latch so that a test sees the worker running.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "mods/launcher_mod_provider.h"

struct FakeMods {
  int commit_result = 1;
  std::string error_text;
  int prepare_result = 0;
  const char* token = "selection-1";
  bool token_raises = false;
  bool prepare_raises = false;
  bool commit_raises_unknown = false;

  std::mutex lock;
  std::vector<std::string> calls;  // "commit <rom>", "prepare <rom> <launch>", "token"
  std::atomic<int> commits{0};

  // Holding the commit: the worker waits until Release().
  bool hold = false;
  bool released = false;
  std::condition_variable cv;

  RecompLauncherCModProvider Table(bool with_prepare) {
    RecompLauncherCModProvider t{};
    t.user_data = this;
    t.commit = [](void* u, const char* rom) { return static_cast<FakeMods*>(u)->Commit(rom); };
    t.error = [](void* u) { return static_cast<FakeMods*>(u)->error_text.c_str(); };
    if (with_prepare) {
      t.supports_prepare = 1;
      t.prepare = [](void* u, const char* rom, const char*, int launch) {
        return static_cast<FakeMods*>(u)->Prepare(rom, launch);
      };
      t.state_token = [](void* u) { return static_cast<FakeMods*>(u)->Token(); };
    }
    return t;
  }

  void Release() {
    std::lock_guard<std::mutex> g(lock);
    released = true;
    cv.notify_all();
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(lock);
    return calls;
  }
  int Count(const std::string& prefix) {
    int n = 0;
    for (const std::string& c : Calls()) n += c.rfind(prefix, 0) == 0;
    return n;
  }

 private:
  void Note(const std::string& call) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(call);
  }
  int Commit(const char* rom) {
    Note(std::string("commit ") + rom);
    {
      std::unique_lock<std::mutex> g(lock);
      cv.wait(g, [&] { return !hold || released; });
    }
    commits++;
    if (commit_raises_unknown) throw 42;
    return commit_result;
  }
  int Prepare(const char* rom, int launch) {
    Note(std::string("prepare ") + rom + " " + std::to_string(launch));
    if (prepare_raises) throw std::runtime_error("the package index is unreadable");
    return prepare_result;
  }
  const char* Token() {
    Note("token");
    if (token_raises) throw std::runtime_error("");
    return token;
  }
};
