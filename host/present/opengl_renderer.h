// The OpenGL 3.3 core back end: uploads each frame into one texture and draws
// it as a screen quad, directly or through a GLSL shader preset; writes
// window screenshots as BMP files and flashes the window after each one.
#pragma once
#include "host/present/renderer.h"

extern const RendererFuncs kOpenGLRendererFuncs;

typedef RendererViewportHook OpenGLViewportHook;

// Asks SDL for a 3.3 core context and installs the back end into `table`.
void OpenGLRenderer_Create(RendererFuncs* table);
void velmora_opengl_set_viewport(OpenGLViewportHook hook);
void velmora_opengl_set_vsync(int interval);
void OpenGLRenderer_RequestScreenshot();
// Path of the last screenshot written (empty when none), for callers and tests.
const char* OpenGLRenderer_LastScreenshot();

bool OpenGLRenderer_Init(SDL_Window* window);
void OpenGLRenderer_Destroy();
void OpenGLRenderer_GetOutputSize(int* width, int* height);
void OpenGLRenderer_BeginDraw(int width, int height, u8** pixels, int* pitch);
void OpenGLRenderer_EndDraw();
void OpenGLRenderer_Reconfigure();
