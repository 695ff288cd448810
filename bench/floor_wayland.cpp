// The benchmark's Wayland reference client: a black full-screen surface and four desktops as subsurfaces, moved once
// per tick, one commit per tick; no toolkit.
//
// Usage: floor_wayland WIDTH HEIGHT   (the output's size in pixels); runs until killed.
// The floor a compositor can reach for the game's play phase: the base is one black pixel
// stretched over the screen, each desktop one opaque buffer drawn once; a tick sets the moved
// desktops' positions and commits the base, nothing else.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/FloorMoves.h"
#include "viewporter-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// The five globals main needs; after the first roundtrip it stops if any of them is still null.
struct Globals {
  wl_compositor* compositor = nullptr;
  wl_subcompositor* subcompositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wp_viewporter* viewporter = nullptr;
};

// Binds each global this client uses as the registry announces it and ignores the rest; the
// compositor is bound at version 4 because wl_surface_damage_buffer needs it.
void Global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  auto& g = *static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    g.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0)
    g.subcompositor = static_cast<wl_subcompositor*>(wl_registry_bind(registry, name, &wl_subcompositor_interface, 1));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0)
    g.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
    g.wm_base = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  else if (std::strcmp(interface, wp_viewporter_interface.name) == 0)
    g.viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
}
// Removal of a global is ignored, but the listener must still supply the entry.
void GlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry{Global, GlobalRemove};

// Answers the compositor's ping, so the window is not taken for unresponsive.
void Ping(void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBase{Ping};

struct Shell {
  bool configured = false;
};
// Acknowledges each configure; main waits for the first before attaching any buffer, since
// xdg-shell forbids a buffer on an unconfigured surface.
void SurfaceConfigure(void* data, xdg_surface* surface, std::uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<Shell*>(data)->configured = true;
}
const xdg_surface_listener kSurface{SurfaceConfigure};
// The suggested size is ignored: the window's size comes from the command line.
void ToplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
// Closing the window ends the process, the only way out besides being killed.
void ToplevelClose(void*, xdg_toplevel*) { std::exit(0); }
const xdg_toplevel_listener kToplevel{ToplevelConfigure, ToplevelClose};

// An XRGB buffer in shared memory, filled by fill(x, y).
template <class Fill>
wl_buffer* MakeBuffer(wl_shm* shm, int width, int height, Fill fill) {
  // Four bytes a pixel: a 240 x 135 desktop (1920 x 1080 screen) gives a stride of 960 and 129600
  // bytes.
  const int stride = width * 4;
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  const int fd = memfd_create("floor-wayland", MFD_CLOEXEC);
  // A failure here returns null, which the caller then attaches as no buffer.
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return nullptr;
  void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) return nullptr;
  auto* pixels = static_cast<std::uint32_t*>(map);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x] = fill(x, y);
  // The buffer keeps the shared memory alive, so the pool and the descriptor can go at once.
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// An opaque region lets the compositor skip drawing whatever lies under the surface.
void DeclareOpaque(wl_compositor* compositor, wl_surface* surface, int width, int height) {
  wl_region* region = wl_compositor_create_region(compositor);
  wl_region_add(region, 0, 0, width, height);
  wl_surface_set_opaque_region(surface, region);
  wl_region_destroy(region);
}

// Wraps about every 49.7 days; the tick loop compares by signed difference, so the wrap does not
// stall it.
std::uint32_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: floor_wayland WIDTH HEIGHT\n");
    return 2;
  }
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "floor_wayland: no Wayland display\n");
    return 1;
  }
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &g);
  // After this roundtrip, every global the compositor announced at connection has passed through
  // Global.
  wl_display_roundtrip(display);
  if (!g.compositor || !g.subcompositor || !g.shm || !g.wm_base || !g.viewporter) {
    std::fprintf(stderr, "floor_wayland: the compositor lacks a global this client needs\n");
    return 1;
  }
  xdg_wm_base_add_listener(g.wm_base, &kWmBase, nullptr);

  // The base: one black pixel, stretched over the screen.
  wl_surface* base = wl_compositor_create_surface(g.compositor);
  Shell shell;
  xdg_surface* shell_surface = xdg_wm_base_get_xdg_surface(g.wm_base, base);
  xdg_surface_add_listener(shell_surface, &kSurface, &shell);
  xdg_toplevel* toplevel = xdg_surface_get_toplevel(shell_surface);
  xdg_toplevel_add_listener(toplevel, &kToplevel, nullptr);
  xdg_toplevel_set_title(toplevel, "floor-wayland");
  xdg_toplevel_set_fullscreen(toplevel, nullptr);
  // The window is the screen, wherever a desktop stands beyond its edge for a tick.
  xdg_surface_set_window_geometry(shell_surface, 0, 0, width, height);
  wl_surface_commit(base);
  while (!shell.configured)
    if (wl_display_dispatch(display) < 0) return 1;
  // Stretches the 1 x 1 buffer to the whole output.
  wp_viewport* viewport = wp_viewporter_get_viewport(g.viewporter, base);
  wp_viewport_set_destination(viewport, width, height);
  wl_buffer* black = MakeBuffer(g.shm, 1, 1, [](int, int) { return 0xFF000000u; });
  DeclareOpaque(g.compositor, base, width, height);

  floor_bench::Desktops desktops(width, height);
  wl_subsurface* subsurfaces[4];
  for (int i = 0; i < 4; ++i) {
    wl_surface* surface = wl_compositor_create_surface(g.compositor);
    subsurfaces[i] = wl_subcompositor_get_subsurface(g.subcompositor, surface, base);
    // Desync lets each desktop's own commit show at once; its position still waits for the
    // parent's commit.
    wl_subsurface_set_desync(subsurfaces[i]);
    // All four start where the intro leaves them: on 1920 x 1080, at 840, 469.
    wl_subsurface_set_position(subsurfaces[i], desktops.At(i).left, desktops.At(i).top);
    const int w = desktops.Width(), h = desktops.Height();
    wl_buffer* look = MakeBuffer(g.shm, w, h, [&](int x, int y) { return floor_bench::DesktopPixel(i, x, y, w, h); });
    DeclareOpaque(g.compositor, surface, w, h);
    wl_surface_attach(surface, look, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, w, h);
    // Each desktop's buffer is committed once here and never drawn again.
    wl_surface_commit(surface);
  }
  wl_surface_attach(base, black, 0, 0);
  // Damage is in buffer pixels, so the one-pixel buffer needs only 1 x 1.
  wl_surface_damage_buffer(base, 0, 0, 1, 1);
  // This commit also applies the four starting positions.
  wl_surface_commit(base);
  wl_display_flush(display);

  // One tick every 50 ms: the moved desktops' positions, one commit of their parent.
  std::uint32_t next = NowMs() + floor_bench::kTickMs;
  for (;;) {
    const std::uint32_t now = NowMs();
    // Signed difference: with next 5 and now 4294967290 it is 11, so the loop still waits.
    if (static_cast<std::int32_t>(next - now) <= 0) {
      desktops.Tick(now, [&](int i, const floor_bench::Place& at) {
        wl_subsurface_set_position(subsurfaces[i], at.left, at.top);
      });
      // One parent commit applies every position set in this tick at once.
      wl_surface_commit(base);
      wl_display_flush(display);
      next += floor_bench::kTickMs;
      // A late loop runs the missed ticks back to back, each moving next on by 50 ms.
      continue;
    }
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    wl_display_flush(display);
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    // Sleeps until the next tick at most, waking early only for events.
    if (poll(&fd, 1, static_cast<int>(next - now)) > 0) {
      if (wl_display_read_events(display) < 0) return 1;
    } else {
      // A prepared read must be either done or cancelled before the next prepare.
      wl_display_cancel_read(display);
    }
    // Runs the handlers for what was read, such as ping or close; a broken connection ends the
    // program.
    if (wl_display_dispatch_pending(display) < 0) return 1;
  }
}
