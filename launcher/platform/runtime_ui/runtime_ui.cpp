/*
 * Runs the menu without a renderer: it tracks where the user is and turns inputs into value
 * changes, actions and text edits made through the host's callbacks. Section names are collected
 * once at creation, but pages are never stored. walk_page derives them from the item array on each
 * query, and counting, lookup and folder entry go through it so that their indexes agree. Inputs
 * either move the selection or reach recomp_runtime_ui_adjust_current, which dispatches on the
 * item kind. A pending confirmation consists of confirm_item and a running status_frames together,
 * so code that replaces the status text must also drop the confirmation.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/platform/runtime_ui/runtime_ui_internal.h"

namespace {

const char* const kDefaultSection = "Settings";

// The result is never empty, which path_valid depends on.
const char* item_path(const RecompRuntimeUiItem* item) {
  return (item->path && item->path[0]) ? item->path : kDefaultSection;
}

// Valid paths name a section and folders: no leading, trailing or doubled "/".
bool path_valid(const char* path) {
  if (path[0] == '/') return false;
  if (strstr(path, "//")) return false;
  // Reads the last character, so the path must not be empty.
  return path[strlen(path) - 1] != '/';
}

// Compares ids, not pointers, so a copy of an item matches it. Null counts as "", so two items
// without an id are the same item.
bool same_item(const RecompRuntimeUiItem* a, const RecompRuntimeUiItem* b) {
  return strcmp(a->id ? a->id : "", b->id ? b->id : "") == 0;
}

// Cuts text that is too long and terminates it; null empties the destination. The "%s" keeps
// percent signs in the text from being read as a format.
void copy_text(char* dst, size_t size, const char* src) {
  if (!size) return;
  snprintf(dst, size, "%s", src ? src : "");
}

// Null or empty text clears the line and sets the count to 0 whatever `frames` says, so a positive
// count means there is text to show.
void show_status(RecompRuntimeUi* ui, const char* text, int frames) {
  copy_text(ui->status_text, sizeof ui->status_text, text);
  ui->status_frames = ui->status_text[0] ? frames : 0;
}

// The upper bound matters even for the initial section 0: when no item has a valid path, there are
// no sections at all.
bool section_valid(const RecompRuntimeUi* ui) { return ui->section >= 0 && ui->section < ui->section_count; }

// The rest of a valid path after the current page's prefix (the section name,
// then "/" and the folder path inside a folder): "" for an item of the page,
// "/..." for one below it. Null when the path is not under the page.
const char* after_page_prefix(const RecompRuntimeUi* ui, const char* path) {
  // The caller must have checked section_valid, since the name is read without a test.
  const char* name = ui->section_names[ui->section];
  const size_t name_len = strlen(name);
  if (strncmp(path, name, name_len) != 0) return nullptr;
  const char* rest = path + name_len;
  if (ui->folder_path[0]) {
    const size_t folder_len = strlen(ui->folder_path);
    if (rest[0] != '/' || strncmp(rest + 1, ui->folder_path, folder_len) != 0) return nullptr;
    rest += 1 + folder_len;
  }
  // The prefix must end at a component border, or section "Display" would also claim
  // "DisplayExtra". In folder "Advanced" of "Display", the path "Display/Advanced/HDR" gives
  // "/HDR" and "Display/Advanced" gives "".
  return (rest[0] == 0 || rest[0] == '/') ? rest : nullptr;
}

// Counts up to the next "/" or the end: 7 for "Display/Advanced".
size_t component_len(const char* s) {
  const char* slash = strchr(s, '/');
  return slash ? size_t(slash - s) : strlen(s);
}

// One entry of the current page: an item, or a folder named by a span of
// the path of the first item that leads into it.
struct PageEntry {
  // Null for a folder; this is how callers tell the two sorts of entry apart.
  const RecompRuntimeUiItem* item;
  // Points into the host's path string and is not terminated after the name, so it must be used
  // together with folder_len.
  const char* folder;
  size_t folder_len;
};

// Walks the page in item order, items and folders mixed, each folder once.
// Returns the number of entries; with `want` >= 0 stops there and fills `out`.
int walk_page(const RecompRuntimeUi* ui, int want, PageEntry* out) {
  // Covers a null menu and a menu without sections, so the callers that only count or look up need
  // no test of their own.
  if (!ui || !section_valid(ui)) return 0;
  const RecompRuntimeUiItem* items = ui->desc.items;
  int count = 0;
  for (uint64_t i = 0; i < ui->desc.item_count; i++) {
    const char* path = item_path(&items[i]);
    if (!path_valid(path)) continue;
    const char* rest = after_page_prefix(ui, path);
    if (!rest) continue;
    PageEntry e{};
    if (rest[0] == 0) {
      e.item = &items[i];
    } else {
      e.folder = rest + 1;
      e.folder_len = component_len(e.folder);
      // A folder is listed at the first item that leads into it.
      bool seen = false;
      // Searches the earlier items again instead of keeping a list, which costs time quadratic in
      // the item count but needs no memory. The character after the match must be "/" or the end,
      // so "Advanced" does not hide a folder "Adv". Reading it is in bounds because the compared
      // characters all matched.
      for (uint64_t j = 0; j < i && !seen; j++) {
        const char* earlier_path = item_path(&items[j]);
        if (!path_valid(earlier_path)) continue;
        const char* earlier = after_page_prefix(ui, earlier_path);
        seen = earlier && earlier[0] == '/' && strncmp(earlier + 1, e.folder, e.folder_len) == 0 &&
               (earlier[1 + e.folder_len] == 0 || earlier[1 + e.folder_len] == '/');
      }
      if (seen) continue;
    }
    // A `want` of -1 never matches, so `out` may be null then. Paths "Display",
    // "Display/Advanced", "Display", "Display/Advanced/HDR" make three entries: item, folder,
    // item.
    if (count == want) {
      *out = e;
      return count + 1;
    }
    count++;
  }
  return count;
}

// The walk returns index + 1 only when it found the entry: on a page of 3, index 3 yields 3, not
// 4. The sign test is needed because index -1 on an empty page would yield 0 and pass with `out`
// unfilled.
bool page_entry_at(const RecompRuntimeUi* ui, int index, PageEntry* out) {
  return index >= 0 && walk_page(ui, index, out) == index + 1;
}

// The number of rows that `entry` moves over: page entries inside a section, else the sections.
int current_list_count(const RecompRuntimeUi* ui) {
  return ui->in_section ? recomp_runtime_ui_page_entry_count(ui) : ui->section_count;
}

// Discards the edited text without storing it; storing is left to recomp_runtime_ui_commit_text.
void end_text_edit(RecompRuntimeUi* ui) {
  ui->text_editing = 0;
  ui->text_buffer[0] = 0;
}

// Shows the section list with the current section's row selected, so that
// what is highlighted is what accept enters.
void show_section_list(RecompRuntimeUi* ui) {
  end_text_edit(ui);
  ui->in_section = 0;
  ui->entry = section_valid(ui) ? ui->section : 0;
  ui->folder_path[0] = 0;
  ui->folder_depth = 0;
}

// Leaves the status line alone; a caller that wants the prompt gone must replace or clear it.
void drop_confirmation(RecompRuntimeUi* ui) { ui->confirm_item = nullptr; }

// Runs after the host accepted a value or text. The confirmation has to go because "Saved"
// restarts status_frames, which would otherwise keep an old confirmation armed under a different
// text.
void stored(RecompRuntimeUi* ui) {
  show_status(ui, "Saved", kRuntimeUiSavedFrames);
  drop_confirmation(ui);
  if (ui->desc.on_changed) ui->desc.on_changed(ui->desc.user_data);
}

// confirm_texts runs parallel to desc.items, so the item's position in that array picks its
// prompt. An item from elsewhere has no position there and gets null, meaning no confirmation.
const char* confirm_text_of(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
  if (!ui->confirm_texts || item < ui->desc.items || item >= ui->desc.items + ui->desc.item_count) return nullptr;
  return ui->confirm_texts[item - ui->desc.items];
}

// Takes 64 bits so that a value plus a step cannot overflow before it is limited. With lo above hi
// the result is hi.
int32_t clamp_to_range(int64_t v, int32_t lo, int32_t hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return int32_t(v);
}

// The value one choice entry forwards (+1) or backwards (-1) of `value`,
// wrapping at both ends.
int32_t next_choice(const RecompRuntimeUiItem* item, int32_t value, int direction, uint64_t count) {
  // A value that is not in the list counts as entry 0, so a step forwards goes to entry 1 and a
  // step backwards to the last. The count must not be 0 because of the remainder.
  if (item->choice_values) {
    uint64_t index = 0;
    for (uint64_t i = 0; i < count; i++) {
      if (item->choice_values[i] == value) {
        index = i;
        break;
      }
    }
    index = direction > 0 ? (index + 1) % count : (index + count - 1) % count;
    return item->choice_values[index];
  }
  // Entries min, min + 1, ...; a count reaching past the largest 32-bit value
  // is cut there. The remainder is taken non-negative so that a value far
  // below min still lands on an entry.
  const int64_t limit = int64_t(INT32_MAX) - item->min + 1;
  // With min 2147483645 and a count of 10 the limit is 3, so three entries are used.
  const int64_t n = count > uint64_t(limit) ? limit : int64_t(count);
  // For min 1, three entries and value 1, a step backwards gives offset -1, then 2 after adding n,
  // and so the value 3.
  int64_t offset = (int64_t(value) - item->min + direction) % n;
  if (offset < 0) offset += n;
  return int32_t(item->min + offset);
}

// Asks the host for the value each time and keeps no copy, so changes made outside the menu are
// respected.
void adjust_value(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int direction, int repeat) {
  const RecompRuntimeUiDesc& d = ui->desc;
  int32_t value = 0;
  if (!d.set_value || !d.get_value || !d.get_value(d.user_data, item, &value)) return;
  int32_t next = value;
  switch (item->kind) {
    case kRuntimeUiToggle:
      // A held key would otherwise flip the toggle back and forth.
      if (repeat) return;
      next = value == 0 ? 1 : 0;
      break;
    case kRuntimeUiChoice: {
      const uint64_t n = runtime_ui_choice_count(item);
      // Without an explicit count, a max below min gives no entries, and next_choice would divide
      // by zero.
      if (n < 1) return;
      next = next_choice(item, value, direction, n);
      break;
    }
    default: {
      const int32_t step = item->step < 2 ? 1 : item->step;
      // The last step may be shorter than the others: 95 with step 10 and max 100 becomes 100. A
      // value outside the range is brought back into it.
      next = clamp_to_range(int64_t(value) + int64_t(direction) * step, item->min, item->max);
      break;
    }
  }
  // At the end of a range, or with a single choice, nothing is stored, so neither "Saved" nor
  // on_changed follows.
  if (next == value) return;
  if (d.set_value(d.user_data, item, next)) stored(ui);
}

// The caller has checked that desc.run_action is set. An item with a prompt needs two presses: the
// first shows the prompt and returns, the second runs the action if the prompt is still up.
void run_action(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
  const char* confirm = confirm_text_of(ui, item);
  if (confirm) {
    // The wait ends with the prompt: once status_frames reaches 0, the next press asks again.
    const bool armed = ui->confirm_item && ui->status_frames > 0 && same_item(ui->confirm_item, item);
    if (!armed) {
      show_status(ui, confirm, kRuntimeUiStatusFrames);
      ui->confirm_item = item;
      return;
    }
  }
  // On success "Done" replaces any text the callback set itself. On failure nothing is changed
  // here, so a message from the callback remains.
  if (ui->desc.run_action(ui->desc.user_data, item)) {
    show_status(ui, "Done", kRuntimeUiSavedFrames);
    drop_confirmation(ui);
  }
}

}  // namespace

// Computed in 64 bits because the full 32-bit range has 4294967296 entries; a max below min gives
// 0.
uint64_t runtime_ui_choice_count(const RecompRuntimeUiItem* item) {
  if (item->choice_count) return item->choice_count;
  const int64_t n = int64_t(item->max) - item->min + 1;
  return n > 0 ? uint64_t(n) : 0;
}

// The result may be a literal, a host label or `buffer`, so callers must use the returned pointer
// and not expect the buffer to be filled. Null means a labelled choice has no entry for the value.
const char* runtime_ui_value_text(const RecompRuntimeUiItem* item, int32_t value, char* buffer, size_t size) {
  if (item->kind == kRuntimeUiToggle) return value ? "On" : "Off";
  if (item->kind == kRuntimeUiChoice && item->choice_labels) {
    const uint64_t n = runtime_ui_choice_count(item);
    for (uint64_t i = 0; i < n; i++) {
      // Kept in 64 bits so that min + i cannot wrap round and match a wrong value.
      const int64_t v = item->choice_values ? item->choice_values[i] : int64_t(item->min) + int64_t(i);
      if (v == value) return item->choice_labels[i] ? item->choice_labels[i] : "";
    }
    return nullptr;
  }
  // Reached by ranges and by choices without labels.
  snprintf(buffer, size, "%d", int(value));
  return buffer;
}

RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiDesc* desc) {
  if (!desc || !desc->items || desc->item_count == 0) return nullptr;
  // Zeroed memory is the valid start state: closed, section 0, empty texts, no optional arrays.
  auto* ui = static_cast<RecompRuntimeUi*>(calloc(1, sizeof(RecompRuntimeUi)));
  if (!ui) return nullptr;
  ui->desc = *desc;
  ui->backdrop_dim = 150.f / 255.f;
  ui->menu_opacity = 1.f;
  // One slot per item is enough, as an item adds at most one section.
  ui->section_names = static_cast<char**>(calloc(desc->item_count, sizeof(char*)));
  if (!ui->section_names) {
    free(ui);
    return nullptr;
  }
  // Sections keep the order in which items first name them: "Display", "Audio/Mix", "Display/HDR"
  // give "Display", then "Audio".
  for (uint64_t i = 0; i < desc->item_count; i++) {
    const char* path = item_path(&desc->items[i]);
    if (!path_valid(path)) continue;
    const size_t len = component_len(path);
    bool known = false;
    // The length is compared as well, so a name that merely begins another stays a section of its
    // own.
    for (int s = 0; s < ui->section_count && !known; s++)
      known = strlen(ui->section_names[s]) == len && strncmp(ui->section_names[s], path, len) == 0;
    if (known) continue;
    // The name is copied because in the path it may be followed by "/" instead of a terminator.
    char* name = static_cast<char*>(malloc(len + 1));
    if (!name) continue;  // that section is left out
    memcpy(name, path, len);
    name[len] = 0;
    ui->section_names[ui->section_count++] = name;
  }
  return ui;
}

void recomp_runtime_ui_destroy(RecompRuntimeUi* ui) {
  if (!ui) return;
  // Must come before anything is freed, as closing changes the menu and calls the host.
  if (ui->open) recomp_runtime_ui_close(ui);
  for (int s = 0; s < ui->section_count; s++) free(ui->section_names[s]);
  free(ui->section_names);
  // Arrays that were never set are still null from calloc, and free ignores null.
  free(ui->standard_items);
  free(ui->view_labels);
  free(ui->view_values);
  free(ui->confirm_texts);
  free(ui);
}

int recomp_runtime_ui_is_open(const RecompRuntimeUi* ui) { return ui && ui->open; }

void recomp_runtime_ui_open(RecompRuntimeUi* ui) {
  if (!ui) return;
  // Also applies to a menu that is already open: it returns to the section list, but the host is
  // not told again.
  show_section_list(ui);
  if (!ui->open) {
    // Set before the callback, so a host that queries the menu from there sees it open.
    ui->open = 1;
    if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user_data, 1);
  }
}

void recomp_runtime_ui_close(RecompRuntimeUi* ui) {
  if (!ui) return;
  end_text_edit(ui);
  // The prompt is cleared along with its wait; other status text, such as "Saved", keeps its
  // remaining frames. This and the end of text editing also happen when the menu is already
  // closed.
  if (ui->confirm_item) {
    drop_confirmation(ui);
    show_status(ui, nullptr, 0);
  }
  if (!ui->open) return;
  ui->folder_depth = 0;
  ui->folder_path[0] = 0;
  // The state is complete before the callback runs, and a further close returns early, so the host
  // hears of each closing once.
  ui->open = 0;
  ui->in_section = 0;
  if (ui->desc.on_open_changed) ui->desc.on_open_changed(ui->desc.user_data, 0);
}

int recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int32_t action, int pressed, int repeat) {
  if (!ui) return 0;
  if (!ui->open) {
    if (action != kRuntimeUiMenu || !pressed || repeat) return 0;
    recomp_runtime_ui_open(ui);
    return 1;
  }
  // Releases are taken too, but do nothing.
  if (!pressed) return 1;
  switch (action) {
    case kRuntimeUiMenu:
      if (!repeat) recomp_runtime_ui_close(ui);
      break;
    case kRuntimeUiBack:
      // Back undoes one level per press: folder, then section, then the menu. A held key must not
      // run through them all.
      if (repeat) break;
      if (!ui->in_section) {
        recomp_runtime_ui_close(ui);
      } else if (!recomp_runtime_ui_leave_folder(ui)) {
        recomp_runtime_ui_leave_section(ui);
      }
      break;
    case kRuntimeUiUp:
    case kRuntimeUiDown: {
      const int n = current_list_count(ui);
      // Guards the remainders below against division by zero.
      if (n <= 0) {
        ui->entry = 0;
        break;
      }
      // Up adds n - 1 instead of subtracting 1, which keeps the sum from going negative. With 4
      // rows, up from 0 gives 3 and down from 3 gives 0. The inner remainders first bring an
      // out-of-range entry back into the list.
      const int step = action == kRuntimeUiUp ? n - 1 : 1;
      ui->entry = ((ui->entry % n + n) % n + step) % n;
      // In the section list the row is the section, and accept enters `section`, so the two must
      // move together.
      if (!ui->in_section) ui->section = ui->entry;
      break;
    }
    case kRuntimeUiAccept:
      if (ui->in_section) {
        // Accept steps forwards like right, and also opens folders, starts text editing and runs
        // actions.
        recomp_runtime_ui_adjust_current(ui, +1, 1, repeat);
      } else if (!repeat && section_valid(ui)) {
        recomp_runtime_ui_enter_section(ui, ui->section);
      }
      break;
    case kRuntimeUiLeft:
    case kRuntimeUiRight:
      if (ui->in_section) recomp_runtime_ui_adjust_current(ui, action == kRuntimeUiLeft ? -1 : +1, 0, repeat);
      break;
    default:
      break;
  }
  return 1;
}

void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, int section) {
  // A bad index leaves the whole navigation state as it was.
  if (!ui || section < 0 || section >= ui->section_count) return;
  end_text_edit(ui);
  ui->section = section;
  ui->in_section = 1;
  ui->entry = 0;
  ui->folder_path[0] = 0;
  ui->folder_depth = 0;
}

void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui) {
  if (ui) show_section_list(ui);
}

int recomp_runtime_ui_enter_folder(RecompRuntimeUi* ui, int entry) {
  // The depth limit also bounds the write to folder_stack below.
  if (!ui || ui->folder_depth >= kRuntimeUiFolderDepthMax) return 0;
  PageEntry e;
  if (!page_entry_at(ui, entry, &e) || e.item) return 0;
  const size_t used = strlen(ui->folder_path);
  // Counts the separator but not the terminator: "Advanced" followed by "HDR" needs 8 + 1 + 3 =
  // 12.
  const size_t grown = used + (used ? 1 : 0) + e.folder_len;
  if (grown > kRuntimeUiFolderPathMax) return 0;
  end_text_edit(ui);
  // Remembers the row, so that leaving the folder selects it again.
  ui->folder_stack[ui->folder_depth++] = entry;
  char* p = ui->folder_path + used;
  if (used) *p++ = '/';
  // The name lies in the item's path, not in folder_path, so the copy does not overlap.
  memcpy(p, e.folder, e.folder_len);
  p[e.folder_len] = 0;
  ui->entry = 0;
  return 1;
}

int recomp_runtime_ui_leave_folder(RecompRuntimeUi* ui) {
  if (!ui || !ui->folder_path[0]) return 0;
  end_text_edit(ui);
  // Cuts the last component: "Advanced/HDR" becomes "Advanced", and "Advanced" becomes empty, the
  // section's top.
  char* slash = strrchr(ui->folder_path, '/');
  if (slash)
    *slash = 0;
  else
    ui->folder_path[0] = 0;
  ui->entry = ui->folder_depth > 0 ? ui->folder_stack[--ui->folder_depth] : 0;
  return 1;
}

int recomp_runtime_ui_page_entry_count(const RecompRuntimeUi* ui) { return walk_page(ui, -1, nullptr); }

const RecompRuntimeUiItem* recomp_runtime_ui_page_entry(const RecompRuntimeUi* ui, int index, char* name,
                                                        size_t size) {
  if (name && size) name[0] = 0;
  PageEntry e;
  if (!page_entry_at(ui, index, &e)) return nullptr;
  if (e.item) return e.item;
  if (name && size) {
    // A name longer than the buffer is cut to leave room for the terminator.
    const size_t n = e.folder_len < size - 1 ? e.folder_len : size - 1;
    memcpy(name, e.folder, n);
    name[n] = 0;
  }
  return nullptr;
}

void recomp_runtime_ui_page_title(const RecompRuntimeUi* ui, char* buffer, size_t size) {
  if (!buffer || !size) return;
  buffer[0] = 0;
  if (!ui || !section_valid(ui)) return;
  size_t pos = 0;
  // Each character may become " > "; stop while that and the terminator
  // might not fit.
  auto put = [&](const char* s) {
    for (; *s && pos + 4 < size; s++) {
      if (*s == '/') {
        memcpy(buffer + pos, " > ", 3);
        pos += 3;
      } else {
        buffer[pos++] = *s;
      }
    }
  };
  put(ui->section_names[ui->section]);
  if (ui->folder_path[0]) {
    // The separator passes through the same replacement, so "Display" and "Advanced/HDR" read
    // "Display > Advanced > HDR".
    put("/");
    put(ui->folder_path);
  }
  buffer[pos] = 0;
}

int recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, int section) {
  if (!ui || section < 0 || section >= ui->section_count) return 0;
  int n = 0;
  for (uint64_t i = 0; i < ui->desc.item_count; i++) {
    const char* path = ui->desc.items[i].path ? ui->desc.items[i].path : "";
    n += strcmp(path, ui->section_names[section]) == 0;
  }
  return n;
}

const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui, int section, int n) {
  if (!ui || section < 0 || section >= ui->section_count || n < 0) return nullptr;
  for (uint64_t i = 0; i < ui->desc.item_count; i++) {
    const char* path = ui->desc.items[i].path ? ui->desc.items[i].path : "";
    // `n` counts down on matching items only, because the right side is evaluated just when the
    // path matches; n = 1 skips the first match and returns the second.
    if (strcmp(path, ui->section_names[section]) == 0 && n-- == 0) return &ui->desc.items[i];
  }
  return nullptr;
}

int recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
  if (!ui || !item) return 0;
  return ui->desc.is_enabled ? ui->desc.is_enabled(ui->desc.user_data, item) != 0 : 1;
}

int recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, int32_t* value) {
  if (!ui || !item || !value || !ui->desc.get_value) return 0;
  return ui->desc.get_value(ui->desc.user_data, item, value) ? 1 : 0;
}

void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* buffer,
                                    size_t size) {
  if (!buffer || !size) return;
  buffer[0] = 0;
  if (!ui || !item || !ui->desc.get_text) return;
  // Whatever a failing callback wrote is dropped, and the last byte is forced to zero in case the
  // host filled the whole buffer.
  if (!ui->desc.get_text(ui->desc.user_data, item, buffer, size)) buffer[0] = 0;
  buffer[size - 1] = 0;
}

int recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui) { return ui && ui->open && ui->text_editing; }

int recomp_runtime_ui_toast_visible(const RecompRuntimeUi* ui) {
  return ui && (ui->toast_title[0] || ui->toast_body[0]);
}

void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int direction, int accept, int repeat) {
  if (!ui) return;
  PageEntry e;
  if (!page_entry_at(ui, ui->entry, &e)) return;
  if (!e.item) {
    // Repeats are ignored so that a held accept does not fall through nested folders.
    if (accept && !repeat) recomp_runtime_ui_enter_folder(ui, ui->entry);
    return;
  }
  const RecompRuntimeUiItem* item = e.item;
  if (!recomp_runtime_ui_item_enabled(ui, item)) return;
  // Reduces the direction to one step; 0 counts as forwards.
  const int dir = direction < 0 ? -1 : 1;
  switch (item->kind) {
    case kRuntimeUiText:
      if (!accept || repeat) return;
      // Editing starts from the host's current text, or from an empty one when it gives none.
      recomp_runtime_ui_current_text(ui, item, ui->text_buffer, sizeof ui->text_buffer);
      ui->text_editing = 1;
      return;
    case kRuntimeUiAction:
      if (accept && !repeat && ui->desc.run_action) run_action(ui, item);
      return;
    default:
      adjust_value(ui, item, dir, repeat);
      return;
  }
}

// Stores without touching text_editing or text_buffer. A refusal by the host returns 0 and shows
// no "Saved".
int recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* text) {
  if (!ui || !item || !ui->desc.set_text) return 0;
  if (!ui->desc.set_text(ui->desc.user_data, item, text ? text : "")) return 0;
  stored(ui);
  return 1;
}

// Gives the host the same press-again wait that run_action uses. There is one wait for the whole
// menu, so asking for another item replaces it.
int recomp_runtime_ui_confirm(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, const char* prompt) {
  if (!ui || !item) return 0;
  if (ui->confirm_item && ui->status_frames > 0 && same_item(ui->confirm_item, item)) {
    // Used up here, so the next call asks again.
    drop_confirmation(ui);
    return 1;
  }
  show_status(ui, prompt ? prompt : "Press again to confirm", kRuntimeUiStatusFrames);
  // The pointer is kept, so the item must stay alive while it waits.
  ui->confirm_item = item;
  return 0;
}

void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text) {
  if (!ui) return;
  show_status(ui, text, kRuntimeUiStatusFrames);
  // The new text hides the prompt but restarts its frames, so a wait left standing could be
  // confirmed unseen.
  drop_confirmation(ui);
}

// Both texts are replaced at once; passing null for both hides the toast.
void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body) {
  if (!ui) return;
  copy_text(ui->toast_title, sizeof ui->toast_title, title);
  copy_text(ui->toast_body, sizeof ui->toast_body, body);
}

void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity) {
  if (!ui) return;
  // NaN fails both comparisons and would pass through, so it is tested for and becomes 0.
  auto unit = [](float v) { return (std::isnan(v) || v < 0.f) ? 0.f : (v > 1.f ? 1.f : v); };
  ui->backdrop_dim = unit(dim);
  ui->menu_opacity = unit(opacity);
}
