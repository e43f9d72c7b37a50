/*
 * Decides from the game's description alone whether the video card needs to grow beyond its fixed
 * size.
 */
#include "launcher/ui/video_panel.h"

#include "launcher/model/launcher_model.h"

// The model must not be null. One offered option is enough; a list of aspect options counts only
// with a positive count, while the aspect mask counts as soon as a bit is set. A new optional row
// in the panel needs its flag added here, or a game offering only that row keeps the fixed card.
bool video_card_grows(const LauncherModel* m) {
  const RecompLauncherCGameDesc& d = m->info.desc;
  return d.window_size_offered || d.renderer_offered || d.supersampling_offered || d.anti_aliasing_offered ||
         d.texture_filter_offered || d.screen_kind_offered || d.scanlines_offered || d.fmv_filter_offered ||
         d.frame_interp_offered || d.skip_fmv_offered || d.perspective_texturing_offered || d.rewind_offered ||
         (d.aspect_options && d.aspect_option_count > 0) || d.aspect_mask != 0 || d.shader_offered ||
         d.sharp_scaling_offered || d.affine_filter_offered || d.frame_blend_offered || d.vsync_offered ||
         d.run_ahead_offered || d.display_layout_count > 0 || d.integer_scale_offered || d.hdpack_offered;
}
