// The one hook every user-visible launcher text passes through, so that a
// translation table can stand behind it; this build shows the texts as written.
#pragma once

// "en".
const char* launcher_i18n_language();
// The text to show for `text`; the empty text for null, never null.
const char* launcher_i18n_text(const char* text);
