/*
 * Turns a shader preset, or a single .glsl file, into a chain of GL passes and draws each frame
 * through it. The preset text becomes descriptions of passes, look-up textures and parameters;
 * each pass's source is then read with its includes, compiled and linked, and its uniform and
 * attribute locations are kept. Rendering feeds each pass the output texture of the one before,
 * and the last draws into the framebuffer bound on entry. Reading a source can add parameters to
 * the preset, so these are copied only after every pass has been read. Creating, rendering and
 * destroying need a current GL context.
 */
#include "host/present/glsl_shader.h"

#include <SDL3/SDL.h>
#include <epoxy/gl.h>
#include <stb_image.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/config/config.h"
#include "base/ini_text.h"

namespace {
// Texture coordinates: the first four upright for intermediate passes and
// positions, the second four flipped for the pass drawn to the window.
const float kTexCoords[16] = {0, 0, 1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 0};
// Column-major: maps the unit square onto the whole target.
const float kMvpMatrixOrtho[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};

std::string dir_join(const std::string& base_file, const std::string& name) {
  char* joined = ReplaceFilenameWithNewPath(base_file.c_str(), name.c_str());
  std::string s = joined ? joined : name;
  free(joined);
  return s;
}

bool read_file(const char* path, std::string* out) {
  size_t n = 0;
  u8* data = ReadWholeFile(path, &n);
  if (!data) return false;
  out->assign((const char*)data, n);
  free(data);
  return true;
}

GlslParameterDesc* find_param(GlslPresetDesc* p, const std::string& name) {
  for (auto& q : p->parameters)
    if (q.name == name) return &q;
  return nullptr;
}

// Returns the entry already there for a repeated name, so its value and range survive. The pointer
// refers into the vector and holds only until the next parameter is added.
GlslParameterDesc* add_param(GlslPresetDesc* p, const std::string& name) {
  if (GlslParameterDesc* q = find_param(p, name)) return q;
  p->parameters.push_back(GlslParameterDesc{name});
  return &p->parameters.back();
}

u32 wrap_mode_of(const char* v) {
  if (!strcasecmp(v, "repeat")) return GL_REPEAT;
  if (!strcasecmp(v, "clamp_to_edge")) return GL_CLAMP_TO_EDGE;
  // GL_CLAMP does not exist in a core profile: its nearest meaning is edge clamping.
  if (!strcasecmp(v, "clamp")) return GL_CLAMP_TO_EDGE;
  return GL_CLAMP_TO_BORDER;
}

u8 scale_type_of(const char* v) {
  if (!strcasecmp(v, "source")) return kScaleSource;
  if (!strcasecmp(v, "viewport")) return kScaleViewport;
  if (!strcasecmp(v, "absolute")) return kScaleAbsolute;
  // With no recognised type, GlslPassOutputSize scales the input, or takes the window's size for
  // the last pass.
  return kScaleNone;
}

bool bool_of(const char* v) { return ParseBool(v, nullptr); }

// "base" directly followed by a pass index below the pass count: that pass.
GlslPassDesc* pass_key(GlslPresetDesc* p, const char* key, const char* base) {
  // The whole remainder must be digits, so "scale_x0" does not match the base "scale" and the
  // order of the tests in ParseConfigKeyPass does not matter. For "scale12" the remainder is "12"
  // and the pass index 12.
  const char* rest = SkipPrefix(key, base);
  if (!rest || !*rest) return nullptr;
  unsigned long n = 0;
  for (const char* c = rest; *c; c++) {
    if (*c < '0' || *c > '9') return nullptr;
    n = n * 10 + (unsigned)(*c - '0');
    // Tested after each digit, so a long run of digits stops early and n cannot overflow.
    if (n >= kGlslMaxPasses) return nullptr;
  }
  return n < p->passes.size() ? &p->passes[n] : nullptr;
}

// A scale is a factor of the input or viewport size, or a size in pixels:
// a finite number above 0 and at most the largest pass size. False leaves
// `out` as it was.
bool scale_of(const char* v, float* out) {
  char* end = nullptr;
  float f = strtof(v, &end);
  if (end == v || !std::isfinite(f) || f <= 0 || f > (float)kGlslMaxPassSize) return false;
  *out = f;
  return true;
}

// `bad_value` is set when the key was known but its value could not be taken.
bool ParseConfigKeyPass(GlslPresetDesc* p, const char* key, const char* value, bool* bad_value) {
  GlslPassDesc* pass;
  float scale = 1.0f;
  if ((pass = pass_key(p, key, "filter_linear"))) {
    pass->filter = bool_of(value) ? GL_LINEAR : GL_NEAREST;
  } else if ((pass = pass_key(p, key, "scale_type_x"))) {
    pass->scale_type_x = scale_type_of(value);
  } else if ((pass = pass_key(p, key, "scale_type_y"))) {
    pass->scale_type_y = scale_type_of(value);
  } else if ((pass = pass_key(p, key, "scale_type"))) {
    pass->scale_type_x = pass->scale_type_y = scale_type_of(value);
  } else if ((pass = pass_key(p, key, "scale_x"))) {
    if (scale_of(value, &scale)) pass->scale_x = scale;
    else *bad_value = true;
  } else if ((pass = pass_key(p, key, "scale_y"))) {
    if (scale_of(value, &scale)) pass->scale_y = scale;
    else *bad_value = true;
  } else if ((pass = pass_key(p, key, "scale"))) {
    if (scale_of(value, &scale)) pass->scale_x = pass->scale_y = scale;
    else *bad_value = true;
  } else if ((pass = pass_key(p, key, "shader"))) {
    pass->shader = value;
  } else if ((pass = pass_key(p, key, "wrap_mode"))) {
    pass->wrap = wrap_mode_of(value);
  } else if ((pass = pass_key(p, key, "mipmap_input"))) {
    pass->mipmap_input = bool_of(value);
  } else if ((pass = pass_key(p, key, "frame_count_mod"))) {
    pass->frame_count_mod = atoi(value);
  } else if ((pass = pass_key(p, key, "float_framebuffer"))) {
    pass->float_framebuffer = bool_of(value);
  } else if ((pass = pass_key(p, key, "srgb_framebuffer"))) {
    pass->srgb_framebuffer = bool_of(value);
  } else if ((pass = pass_key(p, key, "alias"))) {
  } else {
    // An alias key is recognised above and its value dropped; only keys that match nothing here go
    // on to the texture and parameter tests.
    return false;
  }
  return true;
}

// Only textures already named by the "textures" line can match, so that line must come before
// their keys. One name may begin another: with "lut" and "lut2", the key "lut2" leaves "2" for the
// first, which fits no suffix, and the search goes on to the second.
bool ParseTextureKeyValue(GlslPresetDesc* p, const char* key, const char* value) {
  for (auto& t : p->textures) {
    const char* rest = SkipPrefix(key, t.name.c_str());
    if (!rest) continue;
    if (!*rest) t.path = value;
    else if (!strcmp(rest, "_wrap_mode")) t.wrap = wrap_mode_of(value);
    else if (!strcmp(rest, "_mipmap")) t.mipmap = bool_of(value);
    else if (!strcmp(rest, "_linear")) t.filter = bool_of(value) ? GL_LINEAR : GL_NEAREST;
    else continue;
    return true;
  }
  return false;
}

// Empty items are dropped and spaces kept: "a;;b;" gives a and b. The end of the text closes the
// last item as a semicolon would.
void split_list(const char* value, std::vector<std::string>* out) {
  std::string item;
  for (const char* c = value;; c++) {
    if (*c == ';' || !*c) {
      if (!item.empty()) out->push_back(item);
      item.clear();
      if (!*c) break;
    } else {
      item += *c;
    }
  }
}

// The first kGlslMaxTextures names of a ';'-separated list become look-up textures.
void ParseTextures(GlslPresetDesc* p, const char* value) {
  std::vector<std::string> names;
  split_list(value, &names);
  for (const auto& n : names) {
    if (p->textures.size() >= kGlslMaxTextures) break;
    p->textures.push_back(GlslTextureDesc{n, "", GL_NEAREST, GL_CLAMP_TO_BORDER, false});
  }
}

void ParseParameters(GlslPresetDesc* p, const char* value) {
  std::vector<std::string> names;
  split_list(value, &names);
  for (const auto& n : names) add_param(p, n);
}

// A parameter's name as a key sets its value (the preset's value wins over a
// shader's default, whatever the order).
bool ParseParameterKeyValue(GlslPresetDesc* p, const char* key, const char* value) {
  GlslParameterDesc* q = find_param(p, key);
  if (!q) return false;
  q->value = (float)atof(value);
  q->from_preset = true;
  return true;
}

// One shader source being put together from its file and the files it
// includes. A file is known by its device and inode, so no spelling of its
// path can include it into itself; the number of includes followed and the
// size of the whole source are bounded, so no set of files can grow it
// without end.
struct ShaderRead {
  GlslPresetDesc* preset;
  std::string* out;
  std::vector<std::pair<dev_t, ino_t>> open_files;  // the include chain, outermost first
  int includes = 0;
  bool warned_cycle = false, warned_depth = false, warned_parameters = false;
  bool failed = false;  // a bound was passed: the source is not used
};

// Appends one file to r->out, calling itself for each #include so that the included text lands
// where the line stood. False means that this file could not be read or a bound was passed; an
// include that merely cannot be read is reported and the including file goes on.
bool GlslShader_ReadShaderFile(ShaderRead* r, const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr, "Unable to read file '%s'\n", path.c_str());
    return false;
  }
  if ((u64)st.st_size + r->out->size() > kGlslMaxSourceBytes) {
    fprintf(stderr, "%s: the shader source with its includes passes %u bytes; not used\n", path.c_str(),
            (unsigned)kGlslMaxSourceBytes);
    r->failed = true;
    return false;
  }
  std::string text;
  if (!read_file(path.c_str(), &text)) {
    fprintf(stderr, "Unable to read file '%s'\n", path.c_str());
    return false;
  }
  // Pushed only after the early returns, so each push meets the pop at the end.
  r->open_files.push_back({st.st_dev, st.st_ino});
  size_t pos = 0;
  while (pos <= text.size() && !r->failed) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    bool last = end == text.size();
    pos = end + 1;
    // A file ending in a newline leaves one empty last piece, which is skipped; a file without one
    // gets a newline, so whatever follows it starts on its own line.
    if (last && line.empty()) break;
    // Found only at the very start of a line, and inside comments or inactive #if blocks too,
    // since nothing is preprocessed here.
    if (line.size() > 7 && line.compare(0, 8, "#include") == 0) {
      std::vector<char> rest(line.begin() + 8, line.end());
      rest.push_back(0);
      char* cursor = rest.data();
      const char* name = NextPossiblyQuotedString(&cursor);
      std::string target = dir_join(path, name ? name : "");
      struct stat tst;
      bool cycle = false;
      // A target that cannot be examined counts as no cycle; the recursive call then reports it.
      // Only files still open are compared, so two siblings may include the same file, which is
      // then read twice.
      if (stat(target.c_str(), &tst) == 0)
        for (const auto& f : r->open_files) cycle |= f.first == tst.st_dev && f.second == tst.st_ino;
      if (cycle) {
        if (!r->warned_cycle)
          fprintf(stderr, "%s: #include cycle at '%s'; not followed\n", path.c_str(), target.c_str());
        r->warned_cycle = true;
      } else if (r->open_files.size() >= kGlslMaxIncludeDepth) {
        // The chain includes the pass's own file. Passing this bound skips the one include,
        // whereas too many includes below reject the whole source.
        if (!r->warned_depth)
          fprintf(stderr, "%s: #include nested more than %d deep at '%s'; not followed\n", path.c_str(),
                  kGlslMaxIncludeDepth, target.c_str());
        r->warned_depth = true;
      } else if (++r->includes > kGlslMaxIncludes) {
        fprintf(stderr, "%s: more than %d #include lines to follow at '%s'; the shader is not used\n", path.c_str(),
                kGlslMaxIncludes, target.c_str());
        r->failed = true;
      } else {
        GlslShader_ReadShaderFile(r, target);
      }
      continue;
    }
    // The line is taken out of the source and read as name, description, default, minimum,
    // maximum: GAMMA "Gamma" 2.2 1.0 3.0 0.1 gives 2.2 in the range 1.0 to 3.0, and the last
    // number is not read.
    if (line.size() > 16 && line.compare(0, 17, "#pragma parameter") == 0) {
      std::vector<char> rest(line.begin() + 17, line.end());
      rest.push_back(0);
      char* cursor = rest.data();
      const char* name = NextPossiblyQuotedString(&cursor);
      NextPossiblyQuotedString(&cursor);  // description
      const char* init = NextPossiblyQuotedString(&cursor);
      const char* lo = NextPossiblyQuotedString(&cursor);
      const char* hi = NextPossiblyQuotedString(&cursor);
      GlslPresetDesc* preset = r->preset;
      if (name && *name && preset) {
        GlslParameterDesc* q = find_param(preset, name);
        if (!q && preset->parameters.size() >= kGlslMaxParameters) {
          if (!r->warned_parameters)
            fprintf(stderr, "%s: more than %d parameters; '%s' and later ones not used\n", path.c_str(),
                    kGlslMaxParameters, name);
          r->warned_parameters = true;
        } else {
          if (!q) q = add_param(preset, name);
          if (!q->from_preset) q->value = init ? (float)atof(init) : 0;
          q->minimum = lo ? (float)atof(lo) : 0;
          q->maximum = hi ? (float)atof(hi) : 0;
        }
      }
      continue;
    }
    // Checked again line by line, because text pulled in by includes was not known when this
    // file's own size was tested.
    if (r->out->size() + line.size() + 1 > kGlslMaxSourceBytes) {
      fprintf(stderr, "%s: the shader source with its includes passes %u bytes; not used\n", path.c_str(),
              (unsigned)kGlslMaxSourceBytes);
      r->failed = true;
      break;
    }
    r->out->append(line);
    r->out->push_back('\n');
  }
  r->open_files.pop_back();
  return !r->failed;
}
}  // namespace

// Cuts the text up in place, writing terminators into it, so it must be writable and end in a NUL.
// Unknown keys are reported and skipped; the result is false only when no valid shaders count was
// found.
bool GlslParsePreset(const char* file_name, char* text, GlslPresetDesc* out) {
  *out = GlslPresetDesc{};
  char* cursor = text;
  int line_no = 0;
  bool have_shaders = false;
  bool textures_seen = false;
  while (char* line = NextLineStripComments(&cursor)) {
    line_no++;
    if (!*line) continue;
    char* value = SplitKeyValue(line);
    if (!value) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", file_name, line_no);
      continue;
    }
    if (*value == '"') {
      value++;
      if (char* q = strchr(value, '"')) *q = 0;
    }
    const char* key = line;
    // The pass list must have its full length before any numbered key arrives, so the count has to
    // be the first key.
    if (!have_shaders) {
      if (strcmp(key, "shaders") != 0) {
        fprintf(stderr, "%s:%d: Expecting 'shaders'\n", file_name, line_no);
        break;
      }
      int n = atoi(value);
      if (n < 1 || n > kGlslMaxPasses) break;
      GlslPassDesc d;
      d.wrap = GL_CLAMP_TO_BORDER;
      out->passes.assign((size_t)n, d);
      have_shaders = true;
      continue;
    }
    bool bad_value = false;
    if (ParseConfigKeyPass(out, key, value, &bad_value)) {
      if (bad_value) fprintf(stderr, "%s:%d: Scale '%s' is out of range; not used\n", file_name, line_no, value);
      continue;
    }
    if (!strcmp(key, "textures")) {
      // A second list would add its names on top of the first, so only the first counts.
      if (!textures_seen) ParseTextures(out, value);
      textures_seen = true;
      continue;
    }
    if (!strcmp(key, "parameters")) {
      ParseParameters(out, value);
      continue;
    }
    if (ParseTextureKeyValue(out, key, value)) continue;
    if (ParseParameterKeyValue(out, key, value)) continue;
    fprintf(stderr, "%s:%d: Unknown key '%s'\n", file_name, line_no, key);
  }
  if (!have_shaders) {
    out->passes.clear();
    return false;
  }
  return true;
}

// The text is appended to `out`, which should start empty because its size counts against the
// bound. Passing a bound clears it, so no half-built source is compiled.
bool GlslReadShaderSource(const char* path, GlslPresetDesc* preset, std::string* out) {
  ShaderRead r{preset, out, {}};
  bool ok = GlslShader_ReadShaderFile(&r, path);
  if (r.failed) out->clear();
  return ok && !r.failed;
}

void GlslStagePrologue(const std::string& source, bool vertex, std::string* version_line, std::string* defines,
                       size_t* body_offset) {
  // GLSL allows only comments and blanks before #version, so the stage defines must go between
  // that line and the rest. For "#version 130" and a newline the body starts at offset 13; a
  // source that does not begin with the directive gets version 330 and offset 0.
  if (source.compare(0, 8, "#version") == 0) {
    size_t nl = source.find('\n');
    size_t end = nl == std::string::npos ? source.size() : nl + 1;
    *version_line = source.substr(0, end);
    if (nl == std::string::npos) version_line->push_back('\n');
    *body_offset = end;
  } else {
    *version_line = "#version 330\n";
    *body_offset = 0;
  }
  *defines = vertex ? "#define VERTEX\n#define PARAMETER_UNIFORM\n" : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
}

// Each side is worked out alone: an input 256 wide with source scale 2 gives 512, a window 801
// wide with viewport scale 0.5 gives 400 after truncation, and an absolute scale is the size
// itself.
void GlslPassOutputSize(const GlslPassDesc& pass, bool last, int prev_w, int prev_h, int view_w, int view_h,
                        int* out_w, int* out_h) {
  auto size = [&](u8 type, float scale, int prev, int view) -> int {
    float v;
    switch (type) {
      case kScaleSource: v = prev * scale; break;
      case kScaleViewport: v = view * scale; break;
      case kScaleAbsolute: v = scale; break;
      default: v = last ? (float)view : prev * scale; break;
    }
    // Checked before the conversion: a size past the float's integer range
    // (or not a number) has no int value.
    if (!(v >= 0)) return 0;
    if (v > (float)kGlslMaxPassSize) return (int)kGlslMaxPassSize;
    return (int)v;
  };
  *out_w = size(pass.scale_type_x, pass.scale_x, prev_w, view_w);
  *out_h = size(pass.scale_type_y, pass.scale_y, prev_h, view_h);
}

// ---- GL side -----------------------------------------------------------------------

namespace {
// Locations of one picture source in a program; -1 marks a name the program does not use, and
// bind_group skips it.
struct Group {
  GLint texture = -1, input_size = -1, texture_size = -1, tex_coord = -1;
};

// One program with its output: unless it is the last, it draws into `texture` through `fbo`, and
// `width` and `height` are worked out anew for each frame. Entry 0 of the chain has no program and
// borrows the caller's input texture here.
struct Pass {
  GlslPassDesc desc;
  std::string path;
  GLuint program = 0, fbo = 0, texture = 0;
  u16 width = 0, height = 0;
  Group self;
  GLint output_size = -1, frame_count = -1, frame_direction = -1, lut_tex_coord = -1, vertex_coord = -1;
  Group orig;
  Group prev[7];
  std::vector<Group> pass_groups, pass_prev_groups;  // index k = 0..n-1
  std::vector<GLint> lut_locations, param_locations;
};

struct Texture {
  GlslTextureDesc desc;
  GLuint id = 0;
};
}  // namespace

struct GlslShader {
  std::vector<Pass> passes;  // [0] stands for the input picture
  std::vector<Texture> textures;
  // Each pass's param_locations runs parallel to this list by index, as its lut_locations does to
  // `textures`, so neither list may be reordered after creation.
  std::vector<GlslParameterDesc> parameters;
  GLuint vbo = 0, vao = 0;  // the chain's own vertex state: the renderer's quad stays as it is
  u32 frame_count = 0;
  // How many earlier pictures the shaders ask for: the highest PrevN index in use plus one, or 0
  // when there is none.
  int history = 0;
  GlTextureRecord ring[kGlslHistory] = {};
};

namespace {
bool GlslPass_Compile(Pass* pass, GLenum stage, const std::string& source) {
  std::string version, defines;
  size_t body = 0;
  GlslStagePrologue(source, stage == GL_VERTEX_SHADER, &version, &defines, &body);
  const GLchar* parts[3] = {version.c_str(), defines.c_str(), source.c_str() + body};
  GLint lengths[3] = {(GLint)version.size(), (GLint)defines.size(), (GLint)(source.size() - body)};
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 3, parts, lengths);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char log[257] = {0};
  GLsizei n = 0;
  glGetShaderInfoLog(shader, 256, &n, log);
  // A driver may leave warnings in the log after success, so those are printed too, with "While".
  if (!ok || n > 0)
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error",
            stage == GL_VERTEX_SHADER ? "vertex" : "fragment", pass->path.c_str(), log);
  if (ok) glAttachShader(pass->program, shader);
  // An attached shader is only marked here and goes when its program is deleted.
  glDeleteShader(shader);
  return ok != 0;
}

Group group_of(GLuint program, const char* prefix) {
  char name[64];
  Group g;
  snprintf(name, sizeof name, "%sTexture", prefix);
  g.texture = glGetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sInputSize", prefix);
  g.input_size = glGetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTextureSize", prefix);
  g.texture_size = glGetUniformLocation(program, name);
  snprintf(name, sizeof name, "%sTexCoord", prefix);
  g.tex_coord = glGetAttribLocation(program, name);
  return g;
}

void set_filter_and_wrap(GLenum filter, bool mipmap, GLenum wrap) {
  // Only the minifying filter can use mipmaps in GL; the magnifying one takes the plain filter.
  // Both act on the texture bound to the active unit.
  GLenum min = mipmap ? (filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST) : filter;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLint)min);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, (GLint)filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (GLint)wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (GLint)wrap);
}

// A picture that cannot be loaded leaves the texture without an image but does not stop the chain;
// the id is made first, so GlslShader_Destroy has one to free either way.
void load_lut(Texture* t, const std::string& preset_path) {
  glGenTextures(1, &t->id);
  glBindTexture(GL_TEXTURE_2D, t->id);
  set_filter_and_wrap(t->desc.filter, t->desc.mipmap, t->desc.wrap);
  if (t->desc.path.empty()) return;
  std::string path = dir_join(preset_path, t->desc.path);
  int w = 0, h = 0, channels = 0;
  // Decoded to four channels whatever the file holds: a core profile has no
  // LUMINANCE format.
  FileReadOutcome how;
  FILE* f = OpenRegularFile(path.c_str(), "rb", &how);
  stbi_uc* pixels = f ? stbi_load_from_file(f, &w, &h, &channels, 4) : nullptr;
  if (f) fclose(f);
  if (!pixels) {
    if (const char* refusal = FileReadRefusal(how))
      fprintf(stderr, "Unable to read PNG '%s': it %s\n", path.c_str(), refusal);
    else
      fprintf(stderr, "Unable to read PNG '%s'\n", path.c_str());
    return;
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  stbi_image_free(pixels);
  if (t->desc.mipmap) glGenerateMipmap(GL_TEXTURE_2D);
}

// Needs the pass's program in use and the chain's vertex buffer bound. Each sampler in use takes
// the next unit and moves the counter on, so groups do not collide. `coord_offset` is a byte
// offset into that buffer, passed as a pointer as GL expects.
void bind_group(const Group& g, int* unit, GLuint texture, int w, int h, int coord_offset) {
  if (g.texture >= 0) {
    glActiveTexture(GL_TEXTURE0 + *unit);
    glBindTexture(GL_TEXTURE_2D, texture);
    glUniform1i(g.texture, *unit);
    (*unit)++;
  }
  if (g.input_size >= 0) glUniform2f(g.input_size, (float)w, (float)h);
  if (g.texture_size >= 0) glUniform2f(g.texture_size, (float)w, (float)h);
  if (g.tex_coord >= 0) {
    glEnableVertexAttribArray((GLuint)g.tex_coord);
    glVertexAttribPointer((GLuint)g.tex_coord, 2, GL_FLOAT, GL_FALSE, 0, (const void*)(intptr_t)coord_offset);
  }
}

// The enabled arrays live in the chain's vertex array object and would carry over to the next
// program, whose attributes may sit at other locations.
void disable_group(const Group& g) {
  if (g.tex_coord >= 0) glDisableVertexAttribArray((GLuint)g.tex_coord);
}
}  // namespace

GlslShader* GlslShader_CreateFromFile(const char* path_in) {
  std::string path = path_in ? path_in : "";
  // Bundled shaders are looked for beside the program first; if that file cannot be opened, the
  // path stays relative to the working directory.
  if (path.rfind("assets/shaders/", 0) == 0) {
    if (const char* base = SDL_GetBasePath()) {
      std::string candidate = std::string(base) + path;
      if (FILE* f = OpenRegularFile(candidate.c_str(), "rb", nullptr, 0)) {
        fclose(f);
        path = candidate;
      }
    }
  }
  GlslPresetDesc preset;
  bool single = path.size() >= 5 && path.compare(path.size() - 5, 5, ".glsl") == 0;
  if (single) {
    GlslPassDesc d;
    d.wrap = GL_CLAMP_TO_BORDER;
    d.shader = path;
    preset.passes.push_back(d);
  } else {
    std::string text;
    if (!read_file(path.c_str(), &text)) {
      fprintf(stderr, "Unable to read file '%s'\n", path.c_str());
      return nullptr;
    }
    // GlslParsePreset writes into its text, so it gets a copy of its own with a NUL at the end.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back(0);
    if (!GlslParsePreset(path.c_str(), buf.data(), &preset)) {
      fprintf(stderr, "Unable to read file '%s'\n", path.c_str());
      return nullptr;
    }
  }
  auto* sh = new GlslShader;
  // One entry more than the preset: index 0 is the input picture, so preset pass i lives at i + 1.
  sh->passes.resize(preset.passes.size() + 1);
  bool ok = true;
  for (size_t i = 0; i < preset.passes.size() && ok; i++) {
    Pass& p = sh->passes[i + 1];
    p.desc = preset.passes[i];
    if (p.desc.shader.empty()) {
      fprintf(stderr, "shader%d attribute missing\n", (int)i);
      ok = false;
      break;
    }
    // A single file's path is already complete; joining it to its own folder could apply the
    // folder twice.
    p.path = single ? p.desc.shader : dir_join(path, p.desc.shader);
    std::string source;
    if (!GlslReadShaderSource(p.path.c_str(), &preset, &source) || source.empty()) {
      fprintf(stderr, "Couldn't read shader in file '%s'\n", p.path.c_str());
      ok = false;
      break;
    }
    p.program = glCreateProgram();
    if (!GlslPass_Compile(&p, GL_VERTEX_SHADER, source) || !GlslPass_Compile(&p, GL_FRAGMENT_SHADER, source)) {
      ok = false;
      break;
    }
    glLinkProgram(p.program);
    GLint linked = 0;
    glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
    char log[257] = {0};
    GLsizei n = 0;
    glGetProgramInfoLog(p.program, 256, &n, log);
    if (!linked || n > 0)
      fprintf(stderr, "%s linking shader in file '%s':\n%s\n", linked ? "While" : "Error", p.path.c_str(), log);
    if (!linked) {
      ok = false;
      break;
    }
    glGenFramebuffers(1, &p.fbo);
    glGenTextures(1, &p.texture);
  }
  if (!ok) {
    // This works on a half-built chain, since ids not yet made are 0 and are skipped.
    GlslShader_Destroy(sh);
    return nullptr;
  }
  for (const auto& t : preset.textures) {
    sh->textures.push_back(Texture{t, 0});
    load_lut(&sh->textures.back(), path);
  }
  sh->parameters = preset.parameters;
  // Done only now, when preset values and shader ranges are both known: 5 in a range of 0 to 2
  // becomes 2.
  for (auto& q : sh->parameters) {
    if (q.value < q.minimum) q.value = q.minimum;
    if (q.value > q.maximum) q.value = q.maximum;
  }
  int n = (int)preset.passes.size();
  int highest_prev = -1;
  for (int i = 1; i <= n; i++) {
    Pass& p = sh->passes[i];
    glUseProgram(p.program);
    GLint mvp = glGetUniformLocation(p.program, "MVPMatrix");
    // Uniform values stay with the program, so the matrix is set once and not per frame;
    // glUseProgram must come first.
    if (mvp >= 0) glUniformMatrix4fv(mvp, 1, GL_FALSE, kMvpMatrixOrtho);
    p.self = group_of(p.program, "");
    p.output_size = glGetUniformLocation(p.program, "OutputSize");
    p.frame_count = glGetUniformLocation(p.program, "FrameCount");
    p.frame_direction = glGetUniformLocation(p.program, "FrameDirection");
    p.lut_tex_coord = glGetAttribLocation(p.program, "LUTTexCoord");
    p.vertex_coord = glGetAttribLocation(p.program, "VertexCoord");
    p.orig = group_of(p.program, "Orig");
    for (int k = 0; k < 7; k++) {
      char prefix[16];
      if (k == 0) snprintf(prefix, sizeof prefix, "Prev");
      else snprintf(prefix, sizeof prefix, "Prev%d", k);
      p.prev[k] = group_of(p.program, prefix);
      const Group& g = p.prev[k];
      // Any part of a group counts as use. If Prev3 is the highest found in any pass, the chain
      // keeps 4 earlier pictures.
      if ((g.texture >= 0 || g.input_size >= 0 || g.texture_size >= 0 || g.tex_coord >= 0) && k > highest_prev)
        highest_prev = k;
    }
    for (int k = 0; k < n; k++) {
      char prefix[24];
      snprintf(prefix, sizeof prefix, "%s%u", "Pass", (unsigned)k);
      p.pass_groups.push_back(group_of(p.program, prefix));
      snprintf(prefix, sizeof prefix, "%s%u", "PassPrev", (unsigned)k);
      p.pass_prev_groups.push_back(group_of(p.program, prefix));
    }
    for (const auto& t : sh->textures) p.lut_locations.push_back(glGetUniformLocation(p.program, t.desc.name.c_str()));
    for (const auto& q : sh->parameters) p.param_locations.push_back(glGetUniformLocation(p.program, q.name.c_str()));
  }
  glUseProgram(0);
  sh->history = highest_prev + 1;
  for (int i = 0; i < sh->history; i++) {
    // The first frames take their replacement textures from the last slots of the ring, so these
    // are made there. Width 0 marks them as holding no picture yet.
    GlTextureRecord& r = sh->ring[kGlslHistory - 1 - i];
    glGenTextures(1, &r.id);
    r.width = r.height = 0;
  }
  GLint outer_vao = 0;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &outer_vao);
  glGenVertexArrays(1, &sh->vao);
  glGenBuffers(1, &sh->vbo);
  glBindBuffer(GL_ARRAY_BUFFER, sh->vbo);
  glBufferData(GL_ARRAY_BUFFER, sizeof kTexCoords, kTexCoords, GL_STATIC_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray((GLuint)outer_vao);
  return sh;
}

int GlslShader_HistoryDepth(const GlslShader* sh) { return sh ? sh->history : 0; }

// Draws the input through the chain into the given rectangle of the framebuffer bound on entry.
// With history in use, `*input` comes back as another texture, which may still be empty (width 0),
// so the caller must not keep the old id.
void GlslShader_Render(GlslShader* sh, GlTextureRecord* input, int x, int y, int w, int h) {
  const int n = (int)sh->passes.size() - 1;
  sh->passes[0].texture = input->id;
  sh->passes[0].width = input->width;
  sh->passes[0].height = input->height;
  GLint window_fbo = 0, outer_vao = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &window_fbo);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &outer_vao);
  glBindVertexArray(sh->vao);
  glBindBuffer(GL_ARRAY_BUFFER, sh->vbo);
  for (int p = 1; p <= n; p++) {
    Pass& pass = sh->passes[p];
    const Pass& prev = sh->passes[p - 1];
    bool last = p == n;
    int ow, oh;
    GlslPassOutputSize(pass.desc, last, prev.width, prev.height, w, h, &ow, &oh);
    pass.width = (u16)ow;
    pass.height = (u16)oh;
    if (last) {
      glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_fbo);
      glViewport(x, y, w, h);
    } else {
      // Storage is set up again each frame, since the size depends on the input and the window.
      // When both formats are asked for, sRGB wins over float.
      glBindTexture(GL_TEXTURE_2D, pass.texture);
      if (pass.desc.srgb_framebuffer) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, ow, oh, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
        // Without this GL would write the shader's values unconverted; it is switched off again
        // after the draw.
        glEnable(GL_FRAMEBUFFER_SRGB);
      } else if (pass.desc.float_framebuffer) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, ow, oh, 0, GL_RGBA, GL_FLOAT, nullptr);
      } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, ow, oh, 0, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, nullptr);
      }
      // GL's default minifying filter needs mipmaps; without this setting the texture would count
      // as incomplete when sampled.
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glViewport(0, 0, ow, oh);
      glBindFramebuffer(GL_FRAMEBUFFER, pass.fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pass.texture, 0);
    }
    // A filter of 0 means that the preset gave none. GL_NEAREST itself is not 0, so an explicit
    // nearest still beats the user's setting.
    GLenum filter = pass.desc.filter ? pass.desc.filter
                    : (last && g_config.linear_filtering) ? GL_LINEAR
                                                          : GL_NEAREST;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, prev.texture);
    set_filter_and_wrap(filter, pass.desc.mipmap_input, pass.desc.wrap);
    if (pass.desc.mipmap_input) glGenerateMipmap(GL_TEXTURE_2D);

    glUseProgram(pass.program);
    int unit = 0;
    // Eight floats of 4 bytes: the byte offset of the flipped half of kTexCoords. Positions below
    // stay on the upright half in every pass.
    const int coords = last ? 32 : 0;
    bind_group(pass.self, &unit, prev.texture, prev.width, prev.height, coords);
    if (pass.lut_tex_coord >= 0) {
      glEnableVertexAttribArray((GLuint)pass.lut_tex_coord);
      glVertexAttribPointer((GLuint)pass.lut_tex_coord, 2, GL_FLOAT, GL_FALSE, 0, (const void*)(intptr_t)coords);
    }
    if (pass.vertex_coord >= 0) {
      glEnableVertexAttribArray((GLuint)pass.vertex_coord);
      glVertexAttribPointer((GLuint)pass.vertex_coord, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
    if (pass.output_size >= 0) glUniform2f(pass.output_size, (float)ow, (float)oh);
    if (pass.frame_count >= 0)
      glUniform1i(pass.frame_count,
                  (GLint)(pass.desc.frame_count_mod ? sh->frame_count % (u32)pass.desc.frame_count_mod : sh->frame_count));
    if (pass.frame_direction >= 0) glUniform1i(pass.frame_direction, 1);
    bind_group(pass.orig, &unit, sh->passes[0].texture, sh->passes[0].width, sh->passes[0].height, coords);
    for (int k = 0; k < 7 && k < sh->history; k++) {
      // k = 0 is the picture of the frame before: at frame 6 with history 2, Prev reads slot 5 and
      // Prev1 slot 4. Slots not filled yet have width 0 and are skipped.
      const GlTextureRecord& r = sh->ring[(sh->frame_count - 1 - (u32)k) % kGlslHistory];
      if (r.width) bind_group(pass.prev[k], &unit, r.id, r.width, r.height, coords);
    }
    for (size_t t = 0; t < sh->textures.size(); t++) {
      if (pass.lut_locations[t] < 0) continue;
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(GL_TEXTURE_2D, sh->textures[t].id);
      glUniform1i(pass.lut_locations[t], unit++);
    }
    // Earlier outputs go by two names: PassN counts from the start of the chain and PassPrevN back
    // from this pass. In pass 4, Pass1 is pass 1 and PassPrev1 is pass 3, its direct input.
    for (int j = 1; j < p; j++) {
      const Pass& src = sh->passes[j];
      bind_group(pass.pass_groups[(size_t)j], &unit, src.texture, src.width, src.height, coords);
      const Pass& back = sh->passes[p - j];
      bind_group(pass.pass_prev_groups[(size_t)j], &unit, back.texture, back.width, back.height, coords);
    }
    for (size_t q = 0; q < sh->parameters.size(); q++)
      if (pass.param_locations[q] >= 0) glUniform1f(pass.param_locations[q], sh->parameters[q].value);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    disable_group(pass.self);
    disable_group(pass.orig);
    for (auto& g : pass.prev) disable_group(g);
    for (auto& g : pass.pass_groups) disable_group(g);
    for (auto& g : pass.pass_prev_groups) disable_group(g);
    if (pass.lut_tex_coord >= 0) glDisableVertexAttribArray((GLuint)pass.lut_tex_coord);
    if (pass.vertex_coord >= 0) glDisableVertexAttribArray((GLuint)pass.vertex_coord);
    if (pass.desc.srgb_framebuffer) glDisable(GL_FRAMEBUFFER_SRGB);
    // The texture binding at the top of the next pass relies on unit 0 being active.
    glActiveTexture(GL_TEXTURE0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)window_fbo);
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray((GLuint)outer_vao);
  if (sh->history > 0) {
    // The ring keeps the input just drawn and gives the caller the texture that has grown too old.
    // With history 2 at frame 5, the picture goes into slot 5 and slot 3 is handed back, leaving 4
    // and 5 for frame 6. Clearing the slot leaves each texture with one owner, so
    // GlslShader_Destroy does not delete the caller's.
    sh->ring[sh->frame_count % kGlslHistory] = *input;
    u32 slot = (sh->frame_count - (u32)sh->history) % kGlslHistory;
    *input = sh->ring[slot];
    sh->ring[slot] = GlTextureRecord{};
  }
  sh->frame_count++;
}

void GlslShader_Destroy(GlslShader* sh) {
  if (!sh) return;
  for (auto& p : sh->passes) {
    // This texture is borrowed from the caller, who still owns it.
    if (&p == &sh->passes[0]) continue;
    if (p.program) glDeleteProgram(p.program);
    if (p.texture) glDeleteTextures(1, &p.texture);
    if (p.fbo) glDeleteFramebuffers(1, &p.fbo);
  }
  for (auto& t : sh->textures)
    if (t.id) glDeleteTextures(1, &t.id);
  for (auto& r : sh->ring)
    if (r.id) glDeleteTextures(1, &r.id);
  if (sh->vbo) glDeleteBuffers(1, &sh->vbo);
  if (sh->vao) glDeleteVertexArrays(1, &sh->vao);
  delete sh;
}
