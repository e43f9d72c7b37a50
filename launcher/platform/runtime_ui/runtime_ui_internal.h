// The runtime menu's record, shared by the model and its renderers.
#pragma once
#include "launcher/platform/runtime_ui/runtime_ui.h"

enum {
  kRuntimeUiFolderDepthMax = 8,
  kRuntimeUiFolderPathMax = 191,  // characters
  kRuntimeUiStatusSize = 48,
  kRuntimeUiTextSize = 128,
  kRuntimeUiToastTitleSize = 96,
  kRuntimeUiToastBodySize = 320,
  kRuntimeUiStatusFrames = 180,  // a prompt or a host's status
  kRuntimeUiSavedFrames = 90,    // "Saved" and "Done"
};

struct RecompRuntimeUi {
  RecompRuntimeUiDesc desc;
  char** section_names;  // owned; distinct first path components in first-seen order
  int section_count;
  int section;  // current section
  int entry;    // selected entry of the current list (sections, or the page)
  int32_t open;
  int32_t in_section;
  char folder_path[kRuntimeUiFolderPathMax + 1];  // folders below the section, joined by "/"
  int folder_depth;
  int folder_stack[kRuntimeUiFolderDepthMax];  // entry to restore when a folder is left
  int32_t status_frames;                       // status shows while above 0; each render counts down
  char status_text[kRuntimeUiStatusSize];
  // Owned by a standard menu, else null.
  RecompRuntimeUiItem* standard_items;
  const char** view_labels;
  int32_t* view_values;
  const char** confirm_texts;  // per item: the second-press prompt, or null
  const RecompRuntimeUiItem* confirm_item;  // waiting for its second press
  int32_t text_editing;
  char text_buffer[kRuntimeUiTextSize];
  float backdrop_dim;  // 0..1
  float menu_opacity;  // 0..1
  char toast_title[kRuntimeUiToastTitleSize];
  char toast_body[kRuntimeUiToastBodySize];
};

// The value text of a toggle, choice or range for the renderers: "On"/"Off",
// the choice's label (its number without labels) or the number. Null when the
// value has no choice entry.
const char* runtime_ui_value_text(const RecompRuntimeUiItem* item, int32_t value, char* buffer, size_t size);
// The number of entries of a choice.
uint64_t runtime_ui_choice_count(const RecompRuntimeUiItem* item);
