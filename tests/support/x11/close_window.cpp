// Test helper: asks every visible top-level window of a process to close, the way a window
// manager's close button does (a WM_DELETE_WINDOW client message), and prints how many it asked.
// Usage: close-window <pid>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(
          c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool viewable(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_get_window_attributes_reply_t> attrs(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
  return attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
}

void ask_to_close(xcb_connection_t* c, xcb_window_t w, xcb_atom_t protocols,
                  xcb_atom_t delete_window) {
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = w;
  ev.type = protocols;
  ev.data.data32[0] = delete_window;
  ev.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
  xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto pid = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) return 1;
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t net_wm_pid = atom(c, "_NET_WM_PID");
  const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
  const xcb_atom_t delete_window = atom(c, "WM_DELETE_WINDOW");

  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr),
                                     &std::free);
  if (!tree) return 1;
  std::vector<xcb_window_t> asked;
  xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    const xcb_window_t w = children[i];
    if (!viewable(c, w)) continue;
    Reply<xcb_get_property_reply_t> prop(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1),
                               nullptr),
        &std::free);
    if (!prop || xcb_get_property_value_length(prop.get()) != 4) continue;
    if (*static_cast<uint32_t*>(xcb_get_property_value(prop.get())) != pid) continue;
    ask_to_close(c, w, protocols, delete_window);
    asked.push_back(w);
  }
  const int sent = static_cast<int>(asked.size());
  // A round trip before hanging up: the X server drops the requests of a client that is gone
  // before it has read them, and a busy server (a web view painting its first frames) may not
  // have read the close requests yet. A window manager stays connected, so its requests arrive.
  Reply<xcb_get_input_focus_reply_t> synced(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
  xcb_disconnect(c);
  std::printf("%d\n", sent);
  return sent > 0 ? 0 : 1;
}
