// A game host for runtime menu tests: values and texts kept by item id,
// with every callback recorded.
#pragma once
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/platform/runtime_ui/runtime_ui.h"

// Stands in for a game behind the runtime menu: desc() wires the menu's callbacks to this object,
// which answers reads from maps keyed by item id and logs what the menu changes, runs or reports.
// Tests fill the maps, create a menu from the descriptor, then compare the logs. The descriptor
// carries a pointer to the host, so the host must stay at its address while the menu is in use.
struct FakeMenuHost {
  std::map<std::string, int32_t> values;
  std::map<std::string, std::string> texts;
  std::set<std::string> disabled;
  std::set<std::string> unreadable;
  std::vector<std::string> actions;  // ids of actions that ran
  std::vector<std::pair<std::string, int32_t>> sets;
  std::vector<std::pair<std::string, std::string>> text_sets;
  std::vector<int> open_events;
  int changed = 0;
  bool refuse_set = false;
  bool refuse_action = false;

  static FakeMenuHost* of(void* user) { return static_cast<FakeMenuHost*>(user); }
  // Items without an id all share the empty key.
  static std::string id(const RecompRuntimeUiItem* item) { return item->id ? item->id : ""; }

  RecompRuntimeUiDesc desc(const RecompRuntimeUiItem* items = nullptr, size_t count = 0) {
    // Zeroed first, so fields not set below, such as the theme id and flags, stay null or 0.
    RecompRuntimeUiDesc d{};
    d.title = "Settings";
    d.items = items;
    d.item_count = count;
    d.user_data = this;
    // The lambdas capture nothing, which lets them convert to plain function pointers; the host
    // arrives through `u`.
    d.get_value = [](void* u, const RecompRuntimeUiItem* item, int32_t* out) -> int {
      auto* h = of(u);
      // Checked before the lookup, since operator[] would insert a 0 for an unknown id.
      if (h->unreadable.count(id(item)) || !h->values.count(id(item))) return 0;
      *out = h->values[id(item)];
      return 1;
    };
    d.set_value = [](void* u, const RecompRuntimeUiItem* item, int32_t value) -> int {
      auto* h = of(u);
      // A refusal changes neither the stored value nor the log.
      if (h->refuse_set) return 0;
      h->values[id(item)] = value;
      h->sets.emplace_back(id(item), value);
      return 1;
    };
    d.run_action = [](void* u, const RecompRuntimeUiItem* item) -> int {
      auto* h = of(u);
      if (h->refuse_action) return 0;
      h->actions.push_back(id(item));
      return 1;
    };
    // Items are enabled unless a test lists their id in `disabled`.
    d.is_enabled = [](void* u, const RecompRuntimeUiItem* item) -> int { return !of(u)->disabled.count(id(item)); };
    d.on_changed = [](void* u) { of(u)->changed++; };
    d.on_open_changed = [](void* u, int32_t open) { of(u)->open_events.push_back(open); };
    d.get_text = [](void* u, const RecompRuntimeUiItem* item, char* buffer, size_t size) -> int {
      auto* h = of(u);
      if (!h->texts.count(id(item))) return 0;
      // Cuts a text to size - 1 characters and always ends it with a zero.
      snprintf(buffer, size, "%s", h->texts[id(item)].c_str());
      return 1;
    };
    d.set_text = [](void* u, const RecompRuntimeUiItem* item, const char* text) -> int {
      auto* h = of(u);
      if (h->refuse_set) return 0;
      h->texts[id(item)] = text;
      h->text_sets.emplace_back(id(item), text);
      return 1;
    };
    return d;
  }
};

// The item keeps the pointers, not copies, so the strings must outlive it. The default range 0 to
// 1 suits a toggle, and the label is the id until a test replaces it.
inline RecompRuntimeUiItem menu_item(const char* id, const char* path, int32_t kind, int32_t min = 0,
                                     int32_t max = 1, int32_t step = 1) {
  RecompRuntimeUiItem item{};
  item.id = id;
  item.path = path;
  item.label = id;
  item.kind = kind;
  item.min = min;
  item.max = max;
  item.step = step;
  return item;
}
