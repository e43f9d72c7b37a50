// The SDL back end: SDL's 2D renderer (any of its render drivers, or its
// software renderer) streams each frame through one texture into the place
// the choice computes.
#pragma once
#include "host/present/renderer.h"

extern const RendererFuncs kSdlRendererFuncs;

bool SdlRenderer_Init(SDL_Window* window);
void SdlRenderer_Destroy();
void SdlRenderer_GetOutputSize(int* width, int* height);
void SdlRenderer_BeginDraw(int width, int height, u8** pixels, int* pitch);
void SdlRenderer_EndDraw();
void SdlRenderer_Reconfigure();
