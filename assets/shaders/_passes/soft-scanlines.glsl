// One pass of the soft-scanlines preset: each console line keeps its colour
// in its middle and darkens towards its upper and lower edges (by the square
// of the distance), with a little softening between neighbouring columns.
#pragma parameter LINE_DEPTH "Scanline depth" 0.35 0.0 1.0 0.05
#pragma parameter SOFTEN "Horizontal softening" 0.25 0.0 1.0 0.05

#if defined(VERTEX)
in vec4 VertexCoord;
in vec4 TexCoord;
out vec2 uv;
uniform mat4 MVPMatrix;

void main() {
  gl_Position = MVPMatrix * VertexCoord;
  uv = TexCoord.xy;
}

#elif defined(FRAGMENT)
in vec2 uv;
out vec4 FragColor;
uniform sampler2D Texture;
uniform vec2 TextureSize;
#ifdef PARAMETER_UNIFORM
uniform float LINE_DEPTH;
uniform float SOFTEN;
#else
#define LINE_DEPTH 0.35
#define SOFTEN 0.25
#endif

void main() {
  vec2 column = vec2(1.0 / TextureSize.x, 0.0);
  vec3 centre = texture(Texture, uv).rgb;
  vec3 sides = 0.5 * (texture(Texture, uv - column).rgb + texture(Texture, uv + column).rgb);
  vec3 colour = mix(centre, sides, 0.5 * SOFTEN);
  float offset = fract(uv.y * TextureSize.y) - 0.5;  // -0.5 .. 0.5 across one console line
  float shade = 1.0 - LINE_DEPTH * 4.0 * offset * offset;
  FragColor = vec4(colour * shade, 1.0);
}
#endif
