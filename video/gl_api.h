// The OpenGL entry points the renderer calls, loaded through SDL. Nothing links
// the GL library itself: every function is reached through its p_ pointer.
#pragma once
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <SDL.h>
#include <SDL_opengl.h>

// Entry points without which the renderer cannot run. The core 1.x functions
// are listed too: on this platform they come through the same loader.
#define VANDREL_GL_REQUIRED(X)                                                                               \
    X(glCreateShader) X(glShaderSource) X(glCompileShader) X(glGetShaderiv) X(glGetShaderInfoLog)          \
    X(glDeleteShader) X(glCreateProgram) X(glAttachShader) X(glLinkProgram) X(glGetProgramiv)              \
    X(glGetProgramInfoLog) X(glUseProgram) X(glGetUniformLocation) X(glUniform1i) X(glUniform1f)           \
    X(glUniform2i) X(glUniform4i) X(glUniform2f) X(glUniform4f) X(glBlendColor) X(glBlendFuncSeparate)     \
    X(glBlendEquationSeparate) X(glGenVertexArrays) X(glBindVertexArray) X(glActiveTexture) X(glGenBuffers) \
    X(glBindBuffer) X(glBufferData) X(glVertexAttribPointer) X(glEnableVertexAttribArray)                 \
    X(glBindFragDataLocationIndexed) X(glGenFramebuffers) X(glBindFramebuffer) X(glDeleteFramebuffers)     \
    X(glFramebufferTexture2D) X(glCheckFramebufferStatus) X(glBlitFramebuffer) X(glGenRenderbuffers)       \
    X(glDeleteRenderbuffers) X(glBindRenderbuffer) X(glRenderbufferStorage) X(glFramebufferRenderbuffer)   \
    X(glGetString) X(glGetError) X(glEnable) X(glDisable) X(glViewport) X(glScissor) X(glClear)            \
    X(glClearColor) X(glClearStencil) X(glColorMask) X(glStencilFunc) X(glStencilOp) X(glStencilMask)      \
    X(glGenTextures) X(glDeleteTextures) X(glBindTexture) X(glTexImage2D) X(glTexSubImage2D)              \
    X(glTexParameteri) X(glPixelStorei) X(glReadPixels) X(glDrawArrays) X(glFinish) X(glLineWidth)         \
    X(glBufferSubData) X(glClearBufferuiv) X(glDeleteBuffers) X(glDeleteVertexArrays) X(glDeleteProgram)

// Timer queries, used only when present.
#define VANDREL_GL_OPTIONAL(X)                                                                   \
    X(glGenQueries) X(glDeleteQueries) X(glBeginQuery) X(glEndQuery) X(glGetQueryObjectui64v) \
    X(glGetQueryObjectiv) X(glQueryCounter)

#define VANDREL_GL_DECLARE(name) extern decltype(&::name) p_##name;
VANDREL_GL_REQUIRED(VANDREL_GL_DECLARE)
VANDREL_GL_OPTIONAL(VANDREL_GL_DECLARE)
#undef VANDREL_GL_DECLARE

// Loads every entry point for the current context. Returns 0 and names the
// first missing required one in *missing when one cannot be had.
int gl_api_load(const char** missing);

// Test hook: an entry point the next load pretends not to find (null: none).
void gl_api_hide_for_test(const char* name);
