/*
 * Reads the GL renderer string from a throwaway EGL context on the application's display: the Xlib
 * display when GDK runs on X11, otherwise EGL's default display. A Display wrapper initialises EGL
 * and terminates it on every way out of gl_renderer. The context and the 1x1 pbuffer are destroyed
 * by hand before that happens. Any failure along the way gives an empty string.
 */
#include "desktop/gtk/gl_probe.h"

#include <EGL/egl.h>
#include <gdk/gdkx.h>

#include <array>

// Xlib defines Status as a macro.
#undef Status

namespace pel::desktop::gtk {
namespace {

// GL_RENDERER and the signature of glGetString, without linking a GL library for one call.
constexpr unsigned kGlRenderer = 0x1F01;
using GetString = const unsigned char* (*)(unsigned);

// An initialised EGL display, terminated when it goes.
class Display {
 public:
  explicit Display(EGLDisplay d) : d_(d) {
    // A failed eglInitialize turns the handle into EGL_NO_DISPLAY, so callers see the failure
    // through get() and the destructor does nothing.
    if (d_ != EGL_NO_DISPLAY && !eglInitialize(d_, nullptr, nullptr)) d_ = EGL_NO_DISPLAY;
  }
  ~Display() {
    if (d_ == EGL_NO_DISPLAY) return;
    // Unbinds first so nothing is current on this thread when EGL is terminated; eglReleaseThread
    // then drops this thread's EGL state.
    eglMakeCurrent(d_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(d_);
    eglReleaseThread();
  }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;
  EGLDisplay get() const { return d_; }

 private:
  EGLDisplay d_;
};

}  // namespace

std::string gl_renderer(GdkDisplay* display) {
  EGLNativeDisplayType native = EGL_DEFAULT_DISPLAY;
  if (display && GDK_IS_X11_DISPLAY(display)) {
    native = reinterpret_cast<EGLNativeDisplayType>(gdk_x11_display_get_xdisplay(display));
  }
  const Display egl(eglGetDisplay(native));
  if (egl.get() == EGL_NO_DISPLAY || !eglBindAPI(EGL_OPENGL_ES_API)) return "";
  const std::array<EGLint, 5> config_attrs{EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                           EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  // One matching config is enough; configs < 1 means the driver offered no ES2 pbuffer config.
  if (!eglChooseConfig(egl.get(), config_attrs.data(), &config, 1, &configs) || configs < 1) {
    return "";
  }
  const std::array<EGLint, 3> context_attrs{EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(egl.get(), config, EGL_NO_CONTEXT, context_attrs.data());
  if (context == EGL_NO_CONTEXT) return "";
  const std::array<EGLint, 5> surface_attrs{EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(egl.get(), config, surface_attrs.data());
  std::string renderer;
  // glGetString answers only with a context current, so the context is made current here and
  // unbound again before the teardown below.
  if (surface != EGL_NO_SURFACE && eglMakeCurrent(egl.get(), surface, surface, context)) {
    auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    const unsigned char* text = get_string ? get_string(kGlRenderer) : nullptr;
    if (text) renderer = reinterpret_cast<const char*>(text);
    eglMakeCurrent(egl.get(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (surface != EGL_NO_SURFACE) eglDestroySurface(egl.get(), surface);
  eglDestroyContext(egl.get(), context);
  return renderer;
}

}  // namespace pel::desktop::gtk
