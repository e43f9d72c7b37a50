// The solar-sensor panel of the settings screen, for cartridges with a light
// sensor: a live reading of the sunlight where the player is (postal code,
// country, the irradiance of a full gauge) or a fixed level.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// The full-sun slider's value: the stored one, 900 while none is stored.
int solar_full_sun_shown(const LauncherModel* m);

void draw_solar_controls(LauncherModel* m, const LauncherTheme* theme);
void panel_solar_draw(LauncherModel* m, const LauncherTheme* theme);
