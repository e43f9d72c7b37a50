// Panels, pages and dialogs that are not built yet. Each panel shows only its
// title, so that the dashboard, the settings and controller screens and every
// page the navigation reaches are in place; the panel registry and the view
// router point here until the real panel or page takes the entry over.
#pragma once

// A page of the body (the netplay pages, the lobby) by title.
void placeholder_page_draw(const char* title);
