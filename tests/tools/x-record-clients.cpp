// x-record-clients: a tiny X client for end-to-end tests that asks the X server which processes it
// is recording for.
//
// Usage: x-record-clients
//
//   Prints, one per line, the process id of every client of $DISPLAY that owns an enabled RECORD
//   context: from the moment its context is enabled, the server passes every recorded event on to
//   that process, whether or not the process has read it yet. Exit status 0; 2 when there is no
//   display or it lacks the RECORD or X-Resource extension (version 1.2, for process ids).
//
// Everything here is the server's own view (its client table and resources), so a test can tell a
// watcher is in place without looking into the process.

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/record.h>

#include <cstdio>
#include <set>

namespace {

int ignore_errors(Display*, XErrorEvent*) { return 0; }

pid_t pid_of(Display* dpy, XID client_base) {
  XResClientIdSpec wanted{client_base, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  pid_t pid = -1;
  if (XResQueryClientIds(dpy, 1, &wanted, &count, &ids) == Success) {
    for (long i = 0; i < count && pid < 0; ++i) pid = XResGetClientPid(&ids[i]);
    XResClientIdsDestroy(count, ids);
  }
  return pid;
}

// True when CLIENT owns a RECORD context that is enabled. Every resource of the client is asked
// about (the server does not filter by this type); the others answer with an error.
bool records(Display* dpy, const XResClient& client) {
  // Base 0 is the server itself, and as a client argument would mean every client.
  if (client.resource_base == 0) return false;
  XResResourceIdSpec every{None, None};
  long count = 0;
  XResResourceSizeValue* sizes = nullptr;
  if (XResQueryResourceBytes(dpy, client.resource_base, 1, &every, &count, &sizes) != Success) return false;
  bool enabled = false;
  for (long i = 0; i < count && !enabled; ++i) {
    const auto& [resource, bytes, ref_count, use_count] = sizes[i].size;  // which resource, its sizes
    const XID id = resource.resource;
    if ((id & ~client.resource_mask) != client.resource_base) continue;
    XRecordState* state = nullptr;
    if (XRecordGetContext(dpy, id, &state) && state != nullptr) {
      enabled = state->enabled;
      XRecordFreeState(state);
    }
  }
  XResResourceSizeValuesDestroy(count, sizes);
  return enabled;
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (dpy == nullptr) {
    std::fputs("x-record-clients: cannot open display\n", stderr);
    return 2;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XResQueryExtension(dpy, &event_base, &error_base) || !XResQueryVersion(dpy, &major, &minor) ||
      major < 1 || (major == 1 && minor < 2) || !XRecordQueryVersion(dpy, &major, &minor)) {
    std::fputs("x-record-clients: the server lacks RECORD or X-Resource 1.2\n", stderr);
    return 2;
  }
  XSetErrorHandler(ignore_errors);  // a client may go away between two questions
  std::set<pid_t> pids;
  int count = 0;
  XResClient* clients = nullptr;
  // (This call answers in Xlib's way, non-zero for success; the version 1.2 calls answer Success.)
  if (XResQueryClients(dpy, &count, &clients) != 0) {
    for (int i = 0; i < count; ++i) {
      if (records(dpy, clients[i])) pids.insert(pid_of(dpy, clients[i].resource_base));
    }
    XFree(clients);
  }
  for (const pid_t pid : pids) std::printf("%d\n", static_cast<int>(pid));
  XCloseDisplay(dpy);
  return 0;
}
