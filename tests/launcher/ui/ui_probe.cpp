// The recorder behind UiHarness::Find: the test binary is linked with
// --wrap for each ImGui widget below, so the launcher's calls land here
// first; each passes the call on and notes the item it made. Calls inside
// ImGui itself are not wrapped. The names are the Itanium manglings of the
// functions' signatures.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "tests/launcher/ui/ui_harness.h"

// The list lives in a function static returned by reference: the wrappers below append to it, and
// the harness clears and copies it around each frame.
std::vector<UiItem>& ui_probe_items() {
  static std::vector<UiItem> items;
  return items;
}

std::vector<std::string>& ui_probe_texts() {
  static std::vector<std::string> texts;
  return texts;
}

// Starts empty, so BeginCombo's wrapper tests it before calling. It stays set until replaced, so a
// test should clear what it installs.
std::function<void(const char*)>& ui_probe_on_combo_open() {
  static std::function<void(const char*)> hook;
  return hook;
}

std::vector<std::string>& ui_probe_modal_calls() {
  static std::vector<std::string> calls;
  return calls;
}

namespace {

// Reads ImGui's data on the last item, so it must run straight after the widget call, before
// anything else submits an item. The disabled flag comes from the internal context; a null label
// is stored as an empty string.
void note(const char* label, const char* kind) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const bool disabled = (g.LastItemData.ItemFlags & ImGuiItemFlags_Disabled) != 0;
  ui_probe_items().push_back(
      {label ? label : "", kind, ImGui::GetItemID(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), disabled});
}

// A null `end` means the text runs to its terminator, as in ImGui; otherwise `end` points one past
// the last character. Null text is skipped.
void note_text(const char* text, const char* end = nullptr) {
  if (text) ui_probe_texts().emplace_back(text, end ? end : text + strlen(text));
}

// A formatted text as ImGui will draw it; `args` stays usable for the call.
void note_formatted(const char* fmt, va_list args) {
  va_list copy;
  // vsnprintf uses up the list it is given, so it gets a copy and the caller can still pass `args`
  // on to ImGui.
  va_copy(copy, args);
  // Longer text is cut to 1023 characters in the record, though not in what ImGui draws.
  char buffer[1024];
  vsnprintf(buffer, sizeof buffer, fmt, copy);
  va_end(copy);
  ui_probe_texts().push_back(buffer);
}

}  // namespace

extern "C" {

// With --wrap the linker sends calls for a symbol to its __wrap_ name and resolves __real_ to the
// original. The name encodes the signature: "PKc" is const char*, "RK6ImVec2" is const ImVec2&. If
// ImGui changes a signature, the __real_ name no longer resolves and the link fails, so both names
// must be updated.
bool __real__ZN5ImGui6ButtonEPKcRK6ImVec2(const char*, const ImVec2&);
bool __wrap__ZN5ImGui6ButtonEPKcRK6ImVec2(const char* label, const ImVec2& size) {
  // The real call comes first in the widget wrappers, because the item that note() reads exists
  // only afterwards.
  const bool r = __real__ZN5ImGui6ButtonEPKcRK6ImVec2(label, size);
  note(label, "button");
  return r;
}

// Shares the kind "button" with Button, so FindKind does not tell the two apart.
bool __real__ZN5ImGui11SmallButtonEPKc(const char*);
bool __wrap__ZN5ImGui11SmallButtonEPKc(const char* label) {
  const bool r = __real__ZN5ImGui11SmallButtonEPKc(label);
  note(label, "button");
  return r;
}

// ImGui's flag types are plain int typedefs, hence the "i" at the end. The button shows no text,
// so its id serves as the label.
bool __real__ZN5ImGui15InvisibleButtonEPKcRK6ImVec2i(const char*, const ImVec2&, int);
bool __wrap__ZN5ImGui15InvisibleButtonEPKcRK6ImVec2i(const char* id, const ImVec2& size, int flags) {
  const bool r = __real__ZN5ImGui15InvisibleButtonEPKcRK6ImVec2i(id, size, flags);
  note(id, "button");
  return r;
}

bool __real__ZN5ImGui8CheckboxEPKcPb(const char*, bool*);
bool __wrap__ZN5ImGui8CheckboxEPKcPb(const char* label, bool* v) {
  const bool r = __real__ZN5ImGui8CheckboxEPKcPb(label, v);
  note(label, "checkbox");
  return r;
}

// The overload taking the state by value ("b"); the one after it takes a pointer ("Pb"). ImGui's
// pointer form calls this one internally, which is not wrapped, so one selectable is noted once.
bool __real__ZN5ImGui10SelectableEPKcbiRK6ImVec2(const char*, bool, int, const ImVec2&);
bool __wrap__ZN5ImGui10SelectableEPKcbiRK6ImVec2(const char* label, bool selected, int flags, const ImVec2& size) {
  const bool r = __real__ZN5ImGui10SelectableEPKcbiRK6ImVec2(label, selected, flags, size);
  note(label, "selectable");
  return r;
}

bool __real__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(const char*, bool*, int, const ImVec2&);
bool __wrap__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(const char* label, bool* selected, int flags, const ImVec2& size) {
  const bool r = __real__ZN5ImGui10SelectableEPKcPbiRK6ImVec2(label, selected, flags, size);
  note(label, "selectable");
  return r;
}

bool __real__ZN5ImGui11RadioButtonEPKcb(const char*, bool);
bool __wrap__ZN5ImGui11RadioButtonEPKcb(const char* label, bool active) {
  const bool r = __real__ZN5ImGui11RadioButtonEPKcb(label, active);
  note(label, "radio");
  return r;
}

// "S1_" stands for a type already named, here const char*, so the signature reads label, preview,
// flags.
bool __real__ZN5ImGui10BeginComboEPKcS1_i(const char*, const char*, int);
bool __wrap__ZN5ImGui10BeginComboEPKcS1_i(const char* label, const char* preview, int flags) {
  const bool r = __real__ZN5ImGui10BeginComboEPKcS1_i(label, preview, flags);
  // While open the combo's list window is current and its frame unknown;
  // closed, the frame is the last item (a click there opens the list). The
  // preview is drawn text.
  if (r && ui_probe_on_combo_open()) ui_probe_on_combo_open()(label ? label : "");
  // The zero rectangle means an open combo can be found but not usefully clicked. It is stored
  // ahead of its entries, which the page submits after this returns.
  if (r)
    ui_probe_items().push_back({label ? label : "", "combo", 0, ImVec2(), ImVec2(), false});
  else
    note(label, "combo");
  note_text(preview);
  return r;
}

// Only the label is noted; the value drawn inside the slider does not appear among the texts.
bool __real__ZN5ImGui9SliderIntEPKcPiiiS1_i(const char*, int*, int, int, const char*, int);
bool __wrap__ZN5ImGui9SliderIntEPKcPiiiS1_i(const char* label, int* v, int lo, int hi, const char* fmt, int flags) {
  const bool r = __real__ZN5ImGui9SliderIntEPKcPiiiS1_i(label, v, lo, hi, fmt, flags);
  note(label, "slider");
  return r;
}

bool __real__ZN5ImGui11SliderFloatEPKcPfffS1_i(const char*, float*, float, float, const char*, int);
bool __wrap__ZN5ImGui11SliderFloatEPKcPfffS1_i(const char* label, float* v, float lo, float hi, const char* fmt,
                                               int flags) {
  const bool r = __real__ZN5ImGui11SliderFloatEPKcPfffS1_i(label, v, lo, hi, fmt, flags);
  note(label, "slider");
  return r;
}

// The "m" is size_t as unsigned long, so the name matches on platforms where size_t is that type,
// such as 64-bit Linux.
bool __real__ZN5ImGui9InputTextEPKcPcmiPFiP26ImGuiInputTextCallbackDataEPv(const char*, char*, size_t, int,
                                                                          ImGuiInputTextCallback, void*);
bool __wrap__ZN5ImGui9InputTextEPKcPcmiPFiP26ImGuiInputTextCallbackDataEPv(const char* label, char* buf, size_t size,
                                                                          int flags, ImGuiInputTextCallback cb,
                                                                          void* user) {
  const bool r = __real__ZN5ImGui9InputTextEPKcPcmiPFiP26ImGuiInputTextCallbackDataEPv(label, buf, size, flags, cb, user);
  // The contents of `buf` are not recorded; a test reads them from wherever the page keeps them.
  note(label, "input");
  return r;
}

bool __real__ZN5ImGui15BeginPopupModalEPKcPbi(const char*, bool*, int);
bool __wrap__ZN5ImGui15BeginPopupModalEPKcPbi(const char* name, bool* open, int flags) {
  // Noted before the call and whatever it returns, so ModalCalls also lists modals that are
  // closed.
  ui_probe_modal_calls().push_back(name ? name : "");
  const bool r = __real__ZN5ImGui15BeginPopupModalEPKcPbi(name, open, flags);
  // An item is added just for an open modal, so finding the kind "popup" shows that its contents
  // are being drawn. It has no id or rectangle.
  if (r) ui_probe_items().push_back({name ? name : "", "popup", 0, ImVec2(), ImVec2(), false});
  return r;
}

void __real__ZN5ImGui15TextUnformattedEPKcS1_(const char* text, const char* end);
void __wrap__ZN5ImGui15TextUnformattedEPKcS1_(const char* text, const char* end) {
  // Texts need no item data, so noting them before the draw is fine.
  note_text(text, end);
  __real__ZN5ImGui15TextUnformattedEPKcS1_(text, end);
}

// The "z" marks the variable arguments. These cannot be forwarded to another variadic function, so
// there is no __real_ call: the wrapper passes a va_list to TextV, which is not wrapped.
void __wrap__ZN5ImGui4TextEPKcz(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  note_formatted(fmt, args);
  ImGui::TextV(fmt, args);
  va_end(args);
}

void __wrap__ZN5ImGui11TextWrappedEPKcz(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Comes before the draw, which uses up `args`; note_formatted works on its own copy.
  note_formatted(fmt, args);
  ImGui::TextWrappedV(fmt, args);
  va_end(args);
}

void __wrap__ZN5ImGui11TextColoredERK6ImVec4PKcz(const ImVec4& colour, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  note_formatted(fmt, args);
  ImGui::TextColoredV(colour, fmt, args);
  va_end(args);
}

// Noted whenever the page sets a tooltip. For one set on hover, a test moves the mouse over the
// item first and then looks for the text.
void __wrap__ZN5ImGui10SetTooltipEPKcz(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  note_formatted(fmt, args);
  ImGui::SetTooltipV(fmt, args);
  va_end(args);
}

// The "PKvS4_" part is the two const void* steps. Neither the number nor its type is noted, just
// the label.
bool __real__ZN5ImGui11InputScalarEPKciPvPKvS4_S1_i(const char*, int, void*, const void*, const void*, const char*, int);
bool __wrap__ZN5ImGui11InputScalarEPKciPvPKvS4_S1_i(const char* label, int type, void* data, const void* step,
                                                   const void* step_fast, const char* fmt, int flags) {
  const bool r = __real__ZN5ImGui11InputScalarEPKciPvPKvS4_S1_i(label, type, data, step, step_fast, fmt, flags);
  note(label, "input");
  return r;
}

// ImGui builds this on InputScalar, but that inner call is not wrapped, so one field gives one
// "input" item.
bool __real__ZN5ImGui8InputIntEPKcPiiii(const char*, int*, int, int, int);
bool __wrap__ZN5ImGui8InputIntEPKcPiiii(const char* label, int* v, int step, int step_fast, int flags) {
  const bool r = __real__ZN5ImGui8InputIntEPKcPiiii(label, v, step, step_fast, flags);
  note(label, "input");
  return r;
}

bool __real__ZN5ImGui16CollapsingHeaderEPKci(const char*, int);
bool __wrap__ZN5ImGui16CollapsingHeaderEPKci(const char* label, int flags) {
  const bool r = __real__ZN5ImGui16CollapsingHeaderEPKci(label, flags);
  // The kind carries the state: FindKind with "header" matches a section that is open, and with
  // "header-closed" one that is folded.
  note(label, r ? "header" : "header-closed");
  return r;
}

bool __real__ZN5ImGui15TextLinkOpenURLEPKcS1_(const char*, const char*);
bool __wrap__ZN5ImGui15TextLinkOpenURLEPKcS1_(const char* label, const char* url) {
  const bool r = __real__ZN5ImGui15TextLinkOpenURLEPKcS1_(label, url);
  note(label, "link");
  // Puts the target among the texts, so HasText can check where a link leads. A null url adds
  // nothing.
  note_text(url);
  return r;
}

bool __real__ZN5ImGui8MenuItemEPKcS1_bb(const char*, const char*, bool, bool);
bool __wrap__ZN5ImGui8MenuItemEPKcS1_bb(const char* label, const char* shortcut, bool selected, bool enabled) {
  const bool r = __real__ZN5ImGui8MenuItemEPKcS1_bb(label, shortcut, selected, enabled);
  // `selected` is the state the page passed in, so the frame that reports the click still notes
  // the old tick; the change shows when the page next draws the item.
  note(label, selected ? "menu item (ticked)" : "menu item");
  return r;
}

bool __real__ZN5ImGui21BeginPopupContextItemEPKci(const char*, int);
bool __wrap__ZN5ImGui21BeginPopupContextItemEPKci(const char* id, int flags) {
  const bool r = __real__ZN5ImGui21BeginPopupContextItemEPKci(id, flags);
  // Closed context menus leave no trace: unlike modals, they are not added to the list of calls
  // either.
  if (r) ui_probe_items().push_back({id ? id : "", "popup", 0, ImVec2(), ImVec2(), false});
  return r;
}

bool __real__ZN5ImGui17InputTextWithHintEPKcS1_PcmiPFiP26ImGuiInputTextCallbackDataEPv(
    const char*, const char*, char*, size_t, int, ImGuiInputTextCallback, void*);
bool __wrap__ZN5ImGui17InputTextWithHintEPKcS1_PcmiPFiP26ImGuiInputTextCallbackDataEPv(
    const char* label, const char* hint, char* buf, size_t size, int flags, ImGuiInputTextCallback cb, void* user) {
  const bool r = __real__ZN5ImGui17InputTextWithHintEPKcS1_PcmiPFiP26ImGuiInputTextCallbackDataEPv(label, hint, buf,
                                                                                                 size, flags, cb, user);
  note(label, "input");
  // The hint is noted even when the field holds text and ImGui does not draw it, so finding it
  // does not prove that the field is empty.
  if (hint) note_text(hint);
  return r;
}

// The launcher's section headings (its own routine, drawn glyph by glyph).
void __real__Z15eyebrow_trackedPKc(const char* text);
// A global function, so its mangled name has no namespace part. Noting the whole string lets
// HasText match a heading in one piece.
void __wrap__Z15eyebrow_trackedPKc(const char* text) {
  note_text(text);
  __real__Z15eyebrow_trackedPKc(text);
}

}  // extern "C"
