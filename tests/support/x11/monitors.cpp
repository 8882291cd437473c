// Test helper: splits the X screen into RandR monitors, as a desktop with several displays has,
// until it is told to stop (SIGTERM or SIGINT); then it removes them again. The first monitor
// takes over the screen's own output, so the server lists exactly the monitors given.
// Usage: monitors <W>x<H>+<X>+<Y>[*] ...   (a trailing * marks the primary monitor)
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Spec {
  int w = 0, h = 0, x = 0, y = 0;
  bool primary = false;
};

bool parse(const char* text, Spec& s) {
  char mark = 0;
  const int n = std::sscanf(text, "%dx%d+%d+%d%c", &s.w, &s.h, &s.x, &s.y, &mark);
  s.primary = n == 5 && mark == '*';
  return n >= 4 && s.w > 0 && s.h > 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Spec> specs;
  for (int i = 1; i < argc; ++i) {
    Spec s;
    if (!parse(argv[i], s)) {
      std::fprintf(stderr, "monitors: cannot read %s\n", argv[i]);
      return 2;
    }
    specs.push_back(s);
  }
  // The stop signals are taken by sigwait below, not by handlers.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  const Window root = DefaultRootWindow(d);
  XRRScreenResources* res = XRRGetScreenResources(d, root);
  std::vector<Atom> names;
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const std::string name = "PELUNDRA-TEST-" + std::to_string(i);
    const bool takes_output = i == 0 && res && res->noutput > 0;
    XRRMonitorInfo* m = XRRAllocateMonitor(d, takes_output ? 1 : 0);
    if (takes_output) m->outputs[0] = res->outputs[0];
    m->name = XInternAtom(d, name.c_str(), False);
    m->primary = specs[i].primary;
    m->automatic = False;
    m->x = specs[i].x;
    m->y = specs[i].y;
    m->width = specs[i].w;
    m->height = specs[i].h;
    m->mwidth = specs[i].w / 4;
    m->mheight = specs[i].h / 4;
    XRRSetMonitor(d, root, m);
    names.push_back(m->name);
    XRRFreeMonitors(m);
  }
  if (res) XRRFreeScreenResources(res);
  XSync(d, False);
  std::printf("ready\n");
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop_signals, &received);
  for (Atom name : names) XRRDeleteMonitor(d, root, name);
  XSync(d, False);
  XCloseDisplay(d);
  return 0;
}
