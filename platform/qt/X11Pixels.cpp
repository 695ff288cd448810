// Pixels between the program and the X server: formats, uploads, pictures held and scaled by the server, reads of the
// root.
#include <xcb/render.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/qt/X11.h"
#include "platform/qt/X11Connection.h"
#include "platform/qt/X11Scaling.h"

namespace platform::qt::x11 {

namespace {

// Scales one channel given by mask to 8 bits.
std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  // A visual with no bits for this channel reads as 0 in it.
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  // Shifting to the mask's lowest set bit gives the channel's largest value: mask 0xF800 (five
  // bits of red at 16 bits per pixel) gives shift 11 and max 31.
  const std::uint32_t max = mask >> shift;
  const std::uint32_t value = (pixel & mask) >> shift;
  // Eight-bit channels pass unchanged; others scale to 0–255, rounding to nearest: with max 31,
  // value 31 gives (7905 + 15) / 31 = 255 and value 16 gives 4095 / 31 = 132.
  return max == 255 ? value : (value * 255u + max / 2) / max;
}

// Scales an 8-bit channel to the bits of mask and puts it there.
std::uint32_t ToChannel(std::uint32_t value, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const std::uint32_t max = mask >> shift;
  // Rounds to the nearest step of the channel: with mask 0xF800, value 255 gives (7905 + 127) /
  // 255 = 31 and value 128 gives 4095 / 255 = 16, shifted to 16 << 11.
  return ((value * max + 127u) / 255u) << shift;
}

// The RENDER picture format of each visual, asked once per connection: nothing when the server
// lacks RENDER 0.6 (transforms and filters). Later calls make no round trip.
const std::vector<std::pair<std::uint32_t, xcb_render_pictformat_t>>* RenderFormats(xcb_connection_t* connection) {
  // A single cached slot keyed by the connection pointer; a different connection clears it and
  // asks again.
  static xcb_connection_t* asked = nullptr;
  static bool usable = false;
  static std::vector<std::pair<std::uint32_t, xcb_render_pictformat_t>> formats;
  // A failure is cached as well: once asked, a server without usable RENDER gives nothing again
  // without a round trip.
  if (asked == connection) return usable ? &formats : nullptr;
  asked = connection;
  usable = false;
  formats.clear();
  const auto* extension = xcb_get_extension_data(connection, &xcb_render_id);
  if (extension == nullptr || !extension->present) return nullptr;
  // Sends the version this code speaks; the reply carries the server's, and any 0.x below 0.6 is
  // refused since the transforms and filters need it.
  Reply<xcb_render_query_version_reply_t> version(
      xcb_render_query_version_reply(connection, xcb_render_query_version(connection, 0, 11), nullptr));
  if (!version || (version->major_version == 0 && version->minor_version < 6)) return nullptr;
  Reply<xcb_render_query_pict_formats_reply_t> reply(
      xcb_render_query_pict_formats_reply(connection, xcb_render_query_pict_formats(connection), nullptr));
  if (!reply) return nullptr;
  // Flattens every screen, depth and visual into plain (visual, format) pairs for a linear search.
  for (auto screens = xcb_render_query_pict_formats_screens_iterator(reply.get()); screens.rem > 0;
       xcb_render_pictscreen_next(&screens))
    for (auto depths = xcb_render_pictscreen_depths_iterator(screens.data); depths.rem > 0;
         xcb_render_pictdepth_next(&depths))
      for (auto visuals = xcb_render_pictdepth_visuals_iterator(depths.data); visuals.rem > 0;
           xcb_render_pictvisual_next(&visuals))
        formats.emplace_back(visuals.data->visual, visuals.data->format);
  usable = true;
  return &formats;
}

// Gives 0 both when the visual has no format and when RENDER is unusable; callers take 0 as no
// format.
xcb_render_pictformat_t RenderFormat(xcb_connection_t* connection, std::uint32_t visual_id) {
  if (const auto* formats = RenderFormats(connection))
    for (const auto& [visual, format] : *formats)
      if (visual == visual_id) return format;
  return 0;
}

}  // namespace

// True only with a connection and a RENDER that passed the version check.
bool ServerPicture::CanScale() {
  auto* connection = Connection();
  return connection != nullptr && RenderFormats(connection) != nullptr;
}

std::unique_ptr<ServerPicture> ServerPicture::ScaledFrom(const ServerPicture& source, int width, int height) {
  auto* connection = Connection();
  // Sizes are kept within what the 16-bit size fields of the requests carry.
  if (connection == nullptr || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return nullptr;
  const xcb_render_pictformat_t format = RenderFormat(connection, source.visual_);
  if (format == 0) return nullptr;
  // The new pixmap takes the source's depth and is made against the source's pixmap, so it lands
  // on the same screen.
  const xcb_pixmap_t pixmap = xcb_generate_id(connection);
  xcb_create_pixmap(connection, source.depth_, pixmap, source.pixmap_, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height));
  // Samples that land past the last row or column take the edge's pixel, not transparency.
  const std::uint32_t pad = XCB_RENDER_REPEAT_PAD;
  const xcb_render_picture_t from = xcb_generate_id(connection);
  // The source picture carries the pad repeat; the destination needs no attributes.
  xcb_render_create_picture(connection, from, source.pixmap_, format, XCB_RENDER_CP_REPEAT, &pad);
  const xcb_render_picture_t to = xcb_generate_id(connection);
  xcb_render_create_picture(connection, to, pixmap, format, 0, nullptr);
  // Each axis gets its own 16.16 step, so width and height scale independently.
  const NearestStep across = StepFor(source.width_, width);
  const NearestStep down = StepFor(source.height_, height);
  // Rows of the matrix map destination to source coordinates: x' = scale·x + offset, y' = scale·y
  // + offset, with 65536 as 1.0 in the last row.
  const xcb_render_transform_t transform{across.scale, 0, across.offset, 0, down.scale, down.offset, 0, 0, 65536};
  xcb_render_set_picture_transform(connection, from, transform);
  static constexpr char kNearest[] = "nearest";
  // The filter name goes without its terminating NUL, hence sizeof minus one.
  xcb_render_set_picture_filter(connection, from, sizeof kNearest - 1, kNearest, 0, nullptr);
  // SRC replaces the destination's pixels instead of blending, and no mask picture is used.
  xcb_render_composite(connection, XCB_RENDER_PICT_OP_SRC, from, XCB_NONE, to, 0, 0, 0, 0, 0, 0,
                       static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
  // The server has what it needs once the composite is queued; the pictures can go.
  xcb_render_free_picture(connection, from);
  xcb_render_free_picture(connection, to);
  // The returned object owns the pixmap; its destructor frees it.
  return std::unique_ptr<ServerPicture>(new ServerPicture(pixmap, width, height, source.depth_, source.visual_));
}

std::uint32_t PixelFormat::PixelOf(std::uint32_t rgb) const {
  // Covers every bit the depth holds; depth 32 is handled apart because 1u << 32 is undefined.
  const std::uint32_t depth_bits = depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1u;
  // Bits in the depth that no colour channel uses are set, so they read as opaque alpha: depth 32
  // with 0xFF0000/0xFF00/0xFF masks gives 0xFF000000, depth 24 gives 0.
  const std::uint32_t alpha = depth_bits & ~(red_mask | green_mask | blue_mask);
  // On that depth-32 layout, 0x336699 becomes 0xFF336699.
  return ToChannel((rgb >> 16) & 0xFFu, red_mask) | ToChannel((rgb >> 8) & 0xFFu, green_mask) |
         ToChannel(rgb & 0xFFu, blue_mask) | alpha;
}

bool PixelFormat::Plain() const {
  // This layout matches the program's 0xRRGGBB words, so upload and read skip per-channel scaling.
  return bits_per_pixel == 32 && lsb_first && red_mask == 0xFF0000u && green_mask == 0xFF00u && blue_mask == 0xFFu;
}

namespace {

// The format of pixels of depth under visual, as the server's setup describes them; nothing
// for a layout PixelFormat does not describe (a visual the screen lacks, an unusual size).
std::optional<PixelFormat> Describe(xcb_connection_t* connection, std::uint8_t depth, xcb_visualid_t visual_id,
                                    const xcb_visualtype_t** visual_out) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  // The visual is looked up on the default screen; a visual from elsewhere yields nothing.
  const xcb_visualtype_t* visual = FindVisual(DefaultScreen(connection), visual_id);
  if (visual == nullptr) return std::nullopt;
  PixelFormat format;
  format.depth = depth;
  format.visual = visual_id;
  // The setup's image byte order holds for every image on the connection.
  format.lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  // The setup lists the bits per pixel and scanline pad per depth; the entry for this depth
  // supplies both.
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
    if (formats.data->depth == depth) {
      format.bits_per_pixel = formats.data->bits_per_pixel;
      format.scanline_pad = formats.data->scanline_pad;
    }
  }
  // Only 16, 24 and 32 bits per pixel are handled; any other size, or a depth the setup does not
  // list, yields nothing.
  if (format.bits_per_pixel != 16 && format.bits_per_pixel != 24 && format.bits_per_pixel != 32) return std::nullopt;
  format.red_mask = visual->red_mask;
  format.green_mask = visual->green_mask;
  format.blue_mask = visual->blue_mask;
  // The visual is handed back only on success, which FormatOf relies on before reading its class.
  if (visual_out != nullptr) *visual_out = visual;
  return format;
}

// The root window's format, worked out once per connection from the setup alone.
const std::optional<PixelFormat>& RootFormat(xcb_connection_t* connection) {
  // Cached per connection like the RENDER formats, a failed description included.
  static xcb_connection_t* asked = nullptr;
  static std::optional<PixelFormat> format;
  if (asked != connection) {
    asked = connection;
    const xcb_screen_t* screen = DefaultScreen(connection);
    format = Describe(connection, screen->root_depth, screen->root_visual, nullptr);
  }
  return format;
}

}  // namespace

std::optional<PixelFormat> FormatOf(std::uint32_t window) {
  auto* connection = Connection();
  if (connection == nullptr || window == 0) return std::nullopt;
  // Two round trips: the geometry gives the window's depth, the attributes its visual.
  Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
  Reply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
  if (!geometry || !attributes) return std::nullopt;
  const xcb_visualtype_t* visual = nullptr;
  auto format = Describe(connection, geometry->depth, attributes->visual, &visual);
  // Only TrueColor visuals have the fixed channel masks PixelOf and Channel assume.
  if (!format || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return std::nullopt;
  return format;
}

// Pixels are width × height 0xRRGGBB words, row after row.
std::unique_ptr<ServerPicture> ServerPicture::Upload(const PixelFormat& format, std::uint32_t drawable,
                                                     const std::uint32_t* pixels, int width, int height) {
  auto* connection = Connection();
  if (connection == nullptr || drawable == 0 || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF ||
      format.bits_per_pixel == 0)
    return nullptr;
  const xcb_pixmap_t pixmap = xcb_generate_id(connection);
  xcb_create_pixmap(connection, format.depth, pixmap, drawable, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height));
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  xcb_create_gc(connection, gc, pixmap, 0, nullptr);
  // 2, 3 or 4 bytes per pixel, as Describe allows.
  const int bytes = format.bits_per_pixel / 8;
  // The scanline pad in bytes, at least one.
  const std::size_t pad = static_cast<std::size_t>(std::max(8, format.scanline_pad) / 8);
  // Row length rounded up to the pad: 10 pixels of 3 bytes with a 32-bit pad give 30 bytes rounded
  // up to 32.
  const std::size_t stride = (static_cast<std::size_t>(width) * bytes + pad - 1) / pad * pad;
  // Each request must stay under the server's limit (in 4-byte units); send rows in strips.
  const std::uint64_t limit = std::uint64_t{xcb_get_maximum_request_length(connection)} * 4u;
  // 64 bytes are left for the request's own fields and the strip is kept between 1 and 256 rows: a
  // limit of 262140 bytes with 4000-byte rows gives 262076 / 4000 = 65 rows.
  const int strip = static_cast<int>(std::clamp<std::uint64_t>((limit - 64) / stride, 1, 256));
  const bool plain = format.Plain();
  // With all three channels 0 only the unused bits stay set.
  const std::uint32_t opaque = format.PixelOf(0);  // the alpha bits, where there are any
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < height; y += strip) {
    const int count = std::min(strip, height - y);
    // Zeroed so the padding at each row's end goes out as zeros.
    rows.assign(stride * static_cast<std::size_t>(count), 0);
    for (int r = 0; r < count; ++r) {
      const std::uint32_t* from = pixels + static_cast<std::size_t>(y + r) * width;
      std::uint8_t* to = rows.data() + stride * static_cast<std::size_t>(r);
      if (plain) {
        for (int x = 0; x < width; ++x) {
          // Keeps the colour bits and sets the alpha bits, then writes the word in the program's
          // byte order.
          const std::uint32_t pixel = (from[x] & 0xFFFFFFu) | opaque;
          std::memcpy(to + static_cast<std::size_t>(x) * 4, &pixel, 4);
        }
        continue;
      }
      // Other layouts convert each pixel, then write its low byte first or last as the server's
      // byte order asks.
      for (int x = 0; x < width; ++x, to += bytes) {
        const std::uint32_t pixel = format.PixelOf(from[x]);
        for (int b = 0; b < bytes; ++b)
          to[format.lsb_first ? b : bytes - 1 - b] = static_cast<std::uint8_t>(pixel >> (8 * b));
      }
    }
    // Each strip lands at its first row, with no left pad.
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(width),
                  static_cast<std::uint16_t>(count), 0, static_cast<std::int16_t>(y), 0, format.depth,
                  static_cast<std::uint32_t>(rows.size()), rows.data());
  }
  // The GC is only needed for the puts; the pixmap stays with the returned picture.
  xcb_free_gc(connection, gc);
  return std::unique_ptr<ServerPicture>(new ServerPicture(pixmap, width, height, format.depth, format.visual));
}

std::unique_ptr<ServerPicture> ServerPicture::FromRoot(const PixelFormat& format, int left, int top, int width,
                                                       int height) {
  auto* connection = Connection();
  if (connection == nullptr || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return nullptr;
  const xcb_screen_t* screen = DefaultScreen(connection);
  // The copy below needs the pixmap and the root at one depth.
  if (screen->root_depth != format.depth) return nullptr;
  const xcb_pixmap_t pixmap = xcb_generate_id(connection);
  xcb_create_pixmap(connection, format.depth, pixmap, screen->root, static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height));
  // Every window's pixels as the screen shows them, not only the root's own.
  const xcb_gcontext_t gc = xcb_generate_id(connection);
  // Foreground PixelOf(0) is black with any alpha bits set; the subwindow mode makes the copy take
  // child windows as well.
  const std::uint32_t values[] = {format.PixelOf(0), XCB_SUBWINDOW_MODE_INCLUDE_INFERIORS};
  xcb_create_gc(connection, gc, pixmap, XCB_GC_FOREGROUND | XCB_GC_SUBWINDOW_MODE, values);
  const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
  // The whole pixmap is filled first, so any part beyond the screen is opaque black.
  xcb_poly_fill_rectangle(connection, pixmap, gc, 1, &all);
  // Clipped to the screen: left −10 with width 100 on a 1920-pixel screen copies columns 0–89 to
  // pixmap column 10 onward.
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min(left + width, int{screen->width_in_pixels});
  const int y1 = std::min(top + height, int{screen->height_in_pixels});
  if (x1 > x0 && y1 > y0)
    xcb_copy_area(connection, screen->root, pixmap, gc, static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                  static_cast<std::int16_t>(x0 - left), static_cast<std::int16_t>(y0 - top),
                  static_cast<std::uint16_t>(x1 - x0), static_cast<std::uint16_t>(y1 - y0));
  xcb_free_gc(connection, gc);
  // The picture is tagged with the root's visual, as its pixels come from there.
  return std::unique_ptr<ServerPicture>(new ServerPicture(pixmap, width, height, format.depth, screen->root_visual));
}

ServerPicture::~ServerPicture() {
  // A window whose background it is keeps the server's copy alive.
  if (auto* connection = Connection()) xcb_free_pixmap(connection, pixmap_);
}

// Gives width × height 0xRRGGBB words, row after row.
std::optional<ScreenPixels> ReadRoot(int left, int top, int width, int height) {
  auto* connection = Connection();
  if (connection == nullptr || width <= 0 || height <= 0) return std::nullopt;
  const xcb_screen_t* screen = DefaultScreen(connection);
  ScreenPixels result;
  result.width = width;
  result.height = height;
  result.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  // Whatever lies beyond the root stays black.
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = std::min(left + width, int{screen->width_in_pixels});
  const int y1 = std::min(top + height, int{screen->height_in_pixels});
  // When nothing overlaps the screen the result is all black, without even working out the root's
  // format.
  if (x1 <= x0 || y1 <= y0) return result;

  const auto& format = RootFormat(connection);
  // A root format Describe cannot handle means no read at all.
  if (!format) return std::nullopt;
  const bool plain = format->Plain();

  // Strips keep each reply well under any server limit on a large screen.
  const int strip = std::max(1, (4 << 20) / std::max(1, (x1 - x0) * 4));
  for (int y = y0; y < y1; y += strip) {
    const int rows = std::min(strip, y1 - y);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_image_reply_t> reply(
        xcb_get_image_reply(connection,
                            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                          static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y),
                                          static_cast<std::uint16_t>(x1 - x0), static_cast<std::uint16_t>(rows), ~0u),
                            &error));
    // The error is allocated by the library and freed here; either failure gives up the whole
    // read.
    if (error != nullptr || !reply) {
      std::free(error);
      return std::nullopt;
    }
    const auto* data = xcb_get_image_data(reply.get());
    const int row_bits = (x1 - x0) * format->bits_per_pixel;
    // Row length rounded up to the scanline pad in bits, then made bytes: 1920 pixels at 32 bits
    // with a 32-bit pad give 7680.
    const int stride = (row_bits + format->scanline_pad - 1) / format->scanline_pad * format->scanline_pad / 8;
    // A reply shorter than the strip asked for counts as a failure instead of being read past its
    // end.
    if (xcb_get_image_data_length(reply.get()) < stride * rows) return std::nullopt;
    const int bytes = format->bits_per_pixel / 8;
    for (int r = 0; r < rows; ++r) {
      const std::uint8_t* source = data + static_cast<std::ptrdiff_t>(r) * stride;
      // Places the strip in the result relative to the requested top-left, so clipped parts stay
      // black.
      std::uint32_t* target = result.pixels.data() + static_cast<std::size_t>(y + r - top) * width + (x0 - left);
      for (int c = 0; c < x1 - x0; ++c, source += bytes) {
        std::uint32_t pixel = 0;
        for (int b = 0; b < bytes; ++b) {
          // Gathers the pixel's bytes into a word in the server's byte order.
          const int index = format->lsb_first ? b : bytes - 1 - b;
          pixel |= std::uint32_t{source[index]} << (8 * b);
        }
        // The plain layout only drops the alpha byte; others scale each channel back to 8 bits.
        target[c] = plain ? (pixel & 0xFFFFFFu)
                          : (Channel(pixel, format->red_mask) << 16) | (Channel(pixel, format->green_mask) << 8) |
                                Channel(pixel, format->blue_mask);
      }
    }
  }
  return result;
}

}  // namespace platform::qt::x11
