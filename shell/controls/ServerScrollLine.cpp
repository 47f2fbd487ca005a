#include "shell/controls/ServerScrollLine.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace yoxa {

namespace {

// Coordinates and sizes of the X protocol are 16 bits.
constexpr int kMaxPixmapSide = 32767;
// The depth whose pixels are the toolkit's 32-bit RGB pictures as they are.
constexpr uint8_t kDepth = 24;
// The most bytes of a picture sent in one request, far below what servers take.
constexpr uint32_t kMaxPutBytes = 256 * 1024;

template <class T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;

xcb_connection_t* ApplicationConnection() {
  auto* application = qGuiApp;
  if (application == nullptr) return nullptr;
  auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

// Whether the server's pixels of window are the toolkit's RGB32 pictures
// byte for byte: depth 24 stored in 32 bits, true colour with red, green and
// blue in that order, the byte order of this machine.
bool TakesRgb32Pictures(xcb_connection_t* connection, xcb_window_t window) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  if (setup->image_byte_order !=
      (Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST)) {
    return false;
  }
  bool fits = false;
  for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format)) {
    if (format.data->depth == kDepth) fits = format.data->bits_per_pixel == 32 && format.data->scanline_pad == 32;
  }
  if (!fits) return false;
  const auto geometryAsked = xcb_get_geometry(connection, window);
  const auto attributesAsked = xcb_get_window_attributes(connection, window);
  // Errors are answered here, not left to the toolkit's log: a window just
  // gone only means the toolkit paints.
  xcb_generic_error_t* error = nullptr;
  const TReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, geometryAsked, &error),
                                                  &std::free);
  std::free(error);
  error = nullptr;
  const TReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(connection, attributesAsked, &error), &std::free);
  std::free(error);
  if (!geometry || !attributes || geometry->depth != kDepth) return false;
  for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen)) {
    for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem; xcb_depth_next(&depth)) {
      if (depth.data->depth != kDepth) continue;
      for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem; xcb_visualtype_next(&visual)) {
        if (visual.data->visual_id != attributes->visual) continue;
        return visual.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual.data->red_mask == 0xff0000 &&
               visual.data->green_mask == 0x00ff00 && visual.data->blue_mask == 0x0000ff;
      }
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<TServerScrollLine> TServerScrollLine::For(QWindow& window) {
  xcb_connection_t* connection = ApplicationConnection();
  if (connection == nullptr) return nullptr;
  return std::unique_ptr<TServerScrollLine>(new TServerScrollLine(window, connection));
}

TServerScrollLine::TServerScrollLine(QWindow& window, xcb_connection_t* connection)
    : Window_(window), Connection_(connection) {}

TServerScrollLine::~TServerScrollLine() {
  // After the application the connection is closed, and the server freed
  // what it held for it.
  if (ApplicationConnection() == Connection_) Release();
}

void TServerScrollLine::Release() {
  for (uint32_t* pixmap : {&Cells_, &Back_}) {
    if (*pixmap != 0) xcb_free_pixmap(Connection_, *pixmap);
    *pixmap = 0;
  }
  if (Gc_ != 0) xcb_free_gc(Connection_, Gc_);
  Gc_ = 0;
  Look_ = TScrollLineLook();
  CellLeft_.clear();
  BackSize_ = QSize();
  Prepared_ = 0;
  Usable_ = false;
}

bool TServerScrollLine::Prepare() {
  if (Window_.handle() == nullptr) return false;
  const auto window = static_cast<xcb_window_t>(Window_.winId());
  if (window == Prepared_) return Usable_;
  // A new native window (the old one was destroyed with its container's).
  Release();
  Prepared_ = window;
  Usable_ = TakesRgb32Pictures(Connection_, window);
  if (Usable_) {
    Gc_ = xcb_generate_id(Connection_);
    // No GraphicsExpose or NoExpose event after each copy: they would wake
    // the client to say nothing.
    const uint32_t noExposures = 0;
    xcb_create_gc(Connection_, Gc_, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
  }
  return Usable_;
}

bool TServerScrollLine::DrawCells(const TScrollLineLook& look, const TPaintItem& paintItem) {
  Look_ = TScrollLineLook();
  int width = 0, height = 0;
  CellLeft_.clear();
  for (const QSize& cell : look.Cells) {
    CellLeft_.push_back(width);
    width += cell.width();
    height = std::max(height, cell.height());
  }
  const int scale = look.Scale;
  if (width <= 0 || height <= 0 || width > kMaxPixmapSide / scale || height > kMaxPixmapSide / scale) return false;
  QImage cells(width * scale, height * scale, QImage::Format_RGB32);
  cells.setDevicePixelRatio(scale);
  {
    QPainter painter(&cells);
    painter.fillRect(QRect(0, 0, width, height), look.Background);
    for (std::size_t i = 0; i < look.Cells.size(); ++i) {
      paintItem(painter, static_cast<int>(i), QRect(QPoint(CellLeft_[i], 0), look.Cells[i]));
    }
  }
  // The background's pixel as the toolkit's fill makes it.
  QImage background(1, 1, QImage::Format_RGB32);
  {
    QPainter painter(&background);
    painter.fillRect(QRect(0, 0, 1, 1), look.Background);
  }
  BackgroundPixel_ = background.pixel(0, 0) & 0xffffffu;
  xcb_change_gc(Connection_, Gc_, XCB_GC_FOREGROUND, &BackgroundPixel_);

  if (Cells_ != 0) xcb_free_pixmap(Connection_, Cells_);
  Cells_ = xcb_generate_id(Connection_);
  xcb_create_pixmap(Connection_, kDepth, Cells_, Prepared_, static_cast<uint16_t>(cells.width()),
                    static_cast<uint16_t>(cells.height()));
  const auto stride = static_cast<uint32_t>(cells.bytesPerLine());
  const uint32_t maxBytes = std::min(kMaxPutBytes, xcb_get_maximum_request_length(Connection_) * 4 - 64);
  const int band = std::max(1, static_cast<int>(maxBytes / stride));
  for (int top = 0; top < cells.height(); top += band) {
    const int rows = std::min(band, cells.height() - top);
    xcb_put_image(Connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, Cells_, Gc_, static_cast<uint16_t>(cells.width()),
                  static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top), 0, kDepth, stride * rows,
                  cells.constScanLine(top));
  }
  Look_ = look;
  return true;
}

bool TServerScrollLine::Show(const TScrollLineLook& look, const TPaintItem& paintItem,
                             const std::vector<TScrollLineBox>& boxes, QSize size) {
  const int scale = look.Scale;
  if (scale < 1 || look.Background.alpha() != 255 || size.isEmpty() || size.width() > kMaxPixmapSide / scale ||
      size.height() > kMaxPixmapSide / scale || !Prepare()) {
    return false;
  }
  if (Cells_ == 0 || !(look == Look_)) {
    if (!DrawCells(look, paintItem)) return false;
  }
  const QSize device = size * scale;
  if (device != BackSize_) {
    if (Back_ != 0) xcb_free_pixmap(Connection_, Back_);
    Back_ = xcb_generate_id(Connection_);
    xcb_create_pixmap(Connection_, kDepth, Back_, Prepared_, static_cast<uint16_t>(device.width()),
                      static_cast<uint16_t>(device.height()));
    BackSize_ = device;
  }
  const xcb_rectangle_t whole{0, 0, static_cast<uint16_t>(device.width()), static_cast<uint16_t>(device.height())};
  xcb_poly_fill_rectangle(Connection_, Back_, Gc_, 1, &whole);
  const QRect area(QPoint(0, 0), size);
  for (const TScrollLineBox& box : boxes) {
    const QRect shown = box.Box & area;
    if (shown.isEmpty() || box.Item < 0 || static_cast<std::size_t>(box.Item) >= CellLeft_.size()) continue;
    const QPoint from =
        QPoint(CellLeft_[static_cast<std::size_t>(box.Item)], 0) + (shown.topLeft() - box.Box.topLeft());
    xcb_copy_area(Connection_, Cells_, Back_, Gc_, static_cast<int16_t>(from.x() * scale),
                  static_cast<int16_t>(from.y() * scale), static_cast<int16_t>(shown.x() * scale),
                  static_cast<int16_t>(shown.y() * scale), static_cast<uint16_t>(shown.width() * scale),
                  static_cast<uint16_t>(shown.height() * scale));
  }
  xcb_copy_area(Connection_, Back_, Prepared_, Gc_, 0, 0, 0, 0, whole.width, whole.height);
  // Sent now, with nothing to wait for: the server draws it in its own time.
  xcb_flush(Connection_);
  return true;
}

}  // namespace yoxa
