// GLSL shader chains for the OpenGL renderer: a single .glsl file or a
// multi-pass preset in the common GLSL preset format (passes with scale types,
// float and sRGB buffers, look-up textures, tunable parameters, frame
// history), compiled and rendered into the window's viewport.
#pragma once
#include <string>
#include <vector>

#include "base/types.h"

enum { kGlslMaxPasses = 20, kGlslMaxTextures = 10, kGlslHistory = 8, kGlslMaxIncludeDepth = 16 };
// Bounds of one shader source with its includes: what a real shader needs
// many times over.
enum { kGlslMaxIncludes = 256, kGlslMaxSourceBytes = 4 << 20, kGlslMaxParameters = 1024 };
// The largest pass output (and absolute scale) in pixels.
enum { kGlslMaxPassSize = 65535 };

enum GlslScaleType : u8 { kScaleNone = 0, kScaleSource = 1, kScaleViewport = 2, kScaleAbsolute = 3 };

// What a preset file says, before anything touches GL.
struct GlslPassDesc {
  std::string shader;  // as written in the preset
  u8 scale_type_x = kScaleNone, scale_type_y = kScaleNone;
  bool float_framebuffer = false, srgb_framebuffer = false, mipmap_input = false;
  float scale_x = 1.0f, scale_y = 1.0f;
  u32 wrap;         // GL enum
  u32 filter = 0;   // GL enum, 0 = not given
  int frame_count_mod = 0;
};

struct GlslTextureDesc {
  std::string name, path;
  u32 filter;  // GL enum
  u32 wrap;    // GL enum
  bool mipmap = false;
};

struct GlslParameterDesc {
  std::string name;
  float value = 0, minimum = 0, maximum = 0;
  bool from_preset = false;
};

struct GlslPresetDesc {
  std::vector<GlslPassDesc> passes;
  std::vector<GlslTextureDesc> textures;
  std::vector<GlslParameterDesc> parameters;
};

// Reads a preset text (the file's name is used in messages, printed to
// stderr). False when no valid "shaders" line was accepted.
bool GlslParsePreset(const char* file_name, char* text, GlslPresetDesc* out);
// Reads a shader source: #include lines are followed (relative to the
// including file, at most kGlslMaxIncludeDepth deep; a file that is already
// being read, under any path, is not followed again), #pragma parameter lines
// fill the preset's parameters. False when the top file cannot be read, or
// when the includes followed or the source passed their bounds (then `out`
// is emptied and one message printed).
bool GlslReadShaderSource(const char* path, GlslPresetDesc* preset, std::string* out);
// The two source strings given to the compiler before the body: the version
// line (the source's own "#version" line or "#version 330\n") and the stage
// defines; body_offset is where the body starts in `source`.
void GlslStagePrologue(const std::string& source, bool vertex, std::string* version_line, std::string* defines,
                       size_t* body_offset);
// Output size of a pass from its input size and the viewport size.
void GlslPassOutputSize(const GlslPassDesc& pass, bool last, int prev_w, int prev_h, int view_w, int view_h,
                        int* out_w, int* out_h);

struct GlslShader;
struct GlTextureRecord {
  u32 id;
  u16 width, height;
};

GlslShader* GlslShader_CreateFromFile(const char* path);
// Draws one frame into the viewport; may exchange `input` with a history texture.
void GlslShader_Render(GlslShader* shader, GlTextureRecord* input, int x, int y, int w, int h);
void GlslShader_Destroy(GlslShader* shader);
// Depth of the frame history the chain keeps (0 when no pass uses Prev*).
int GlslShader_HistoryDepth(const GlslShader* shader);
