// The controller configuration view (the Controller view's body) for the
// player selected in the model: where the input comes from and the saved pad
// profiles, the stick dead zone, the controller pak, the mouse, the motion
// sensor, the camera keys of a voxel mod, the binding tables, the light-gun
// switches and the assist shortcuts, each in a bordered section shown only
// where it applies. Captures are armed here and completed by the frame loop.
#pragma once

#include "launcher/model/bindings/launcher_pad_info.h"

struct LauncherModel;
struct LauncherTheme;

enum ControllerConfigSection : unsigned {
  kCfgSource = 1u << 0,
  kCfgPak = 1u << 1,
  kCfgMouse = 1u << 2,
  kCfgMotion = 1u << 3,
  kCfgCamera = 1u << 4,
  kCfgBinds = 1u << 5,
  kCfgZapper = 1u << 6,
  kCfgAssist = 1u << 7,
};

// The sections the current player's view shows.
unsigned controller_config_sections(const LauncherModel* m);
// An enabled mod feature adds live 3D camera input.
bool controller_config_camera_feature(const LauncherModel* m);
// The dead-zone slider's top: 50, or 100 once the value is above 50.
int controller_config_deadzone_max(int value);
// The pad whose gyroscope drives player 1 (player 1 on a gamepad: the
// connected pad with its bound id or its GUID), or null.
const LauncherPadInfo* controller_config_motion_pad(const LauncherModel* m, const LauncherPadInfo* pads, int count);
// The motion output for a reading (rad/s) at a sensitivity: -128 x reading x
// sensitivity, within -1536..1536.
float controller_config_motion_output(float reading, float sensitivity);

void draw_controller_config_view(LauncherModel* m, const LauncherTheme* theme);
// The registry's "controller_config" panel.
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* theme);
