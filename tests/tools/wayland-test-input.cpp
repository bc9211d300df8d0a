// Test tool: input devices for a headless wlroots compositor, which has none of its own.
//   wayland-test-input hold        adds a virtual pointer and a virtual keyboard to the seat,
//                                  prints "ready" once the compositor has them, then takes one
//                                  command a line on standard input and prints "ok" once the
//                                  compositor has handled it:
//                                    move X Y WIDTH HEIGHT  the pointer to (X, Y) of a layout of
//                                                           that size (its top-left corner at 0, 0)
//                                    press N / release N    button N (1 left, 2 middle, 3 right)
//                                    key CODE...            presses and releases each key (Linux
//                                                           key codes: 1 is Escape, 30 is A)
//                                  It ends at the end of its input.
// The compositor's own pointer commands warp the pointer without the motion a held button drags
// with; these devices move it as a mouse does.
// Status 1 when the compositor offers no virtual devices.

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "tests/tools/wayland-protocols/virtual-keyboard.h"
#include "tests/tools/wayland-protocols/virtual-pointer.h"

namespace {

wl_seat* seat = nullptr;
zwlr_virtual_pointer_manager_v1* pointers = nullptr;
zwp_virtual_keyboard_manager_v1* keyboards = nullptr;

void onGlobal(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && seat == nullptr) {
    seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
    keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
        wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {onGlobal, onGlobalRemove};

// A keyboard with the default (US) keymap.
zwp_virtual_keyboard_v1* makeKeyboard() {
  xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  xkb_keymap* keymap = xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return nullptr;
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const std::size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) return nullptr;
  std::free(text);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
  zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboards, seat);
  zwp_virtual_keyboard_v1_keymap(keyboard, XKB_KEYMAP_FORMAT_TEXT_V1, fd, static_cast<uint32_t>(size));
  close(fd);
  return keyboard;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) return 1;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, nullptr);
  wl_display_roundtrip(display);
  if (seat == nullptr || pointers == nullptr || keyboards == nullptr) return 1;

  if (std::string(argv[1]) != "hold") return 2;
  zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointers, seat);
  zwp_virtual_keyboard_v1* keyboard = makeKeyboard();
  if (keyboard == nullptr) return 1;
  if (wl_display_roundtrip(display) < 0) return 1;
  std::puts("ready");
  std::fflush(stdout);

  uint32_t time = 1;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "move") {
      uint32_t x = 0, y = 0, width = 1, height = 1;
      words >> x >> y >> width >> height;
      zwlr_virtual_pointer_v1_motion_absolute(pointer, time++, x, y, width, height);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (command == "press" || command == "release") {
      int n = 1;
      words >> n;
      const uint32_t button = n == 1 ? BTN_LEFT : n == 2 ? BTN_MIDDLE : BTN_RIGHT;
      zwlr_virtual_pointer_v1_button(pointer, time++, button,
                                     command == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                        : WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (command == "key") {
      uint32_t code = 0;
      while (words >> code) {
        zwp_virtual_keyboard_v1_key(keyboard, time++, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(keyboard, time++, code, WL_KEYBOARD_KEY_STATE_RELEASED);
      }
    }
    if (wl_display_roundtrip(display) < 0) return 1;
    std::puts("ok");
    std::fflush(stdout);
  }
  return 0;
}
