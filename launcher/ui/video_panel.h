// The video settings panel of the settings screen.
#pragma once

struct LauncherModel;

// The game offers any of the video panel's optional rows; the panel then
// sizes itself to its content rather than the settings screen's fixed card.
bool video_card_grows(const LauncherModel* m);
