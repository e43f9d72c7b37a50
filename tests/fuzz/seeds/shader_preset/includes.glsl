#version 130
#pragma parameter gamma "Gamma" 2.2 1.0 3.0 0.1
#include "inc.glsl"
#include "./shader.glsl"
#if defined(VERTEX)
void main() {}
#endif
