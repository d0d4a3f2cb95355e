// The printer-driver kit: printer devices that keep the drawing as a display list and, when they
// close, render it in bands of a bounded raster for a raster language, or hand it whole to a vector
// language, and send the result to a file or a port; and the operations that configure a plot and
// report how it ended.
#include <algorithm>
#include <climits>
#include <functional>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "bgiprt.h"
#include "device.h"
#include "driver_file.h"
#include "graphics.h"
#include "kit_settings.h"
#include "output.h"
#include "print_reporter.h"
#include "printer_catalogue.h"

namespace {

// The largest driver file read.
constexpr std::streamsize kLongestDriverFile = 64 * 1024;

struct Status {
  int code = BGIPRT_NO_STATUS;
  long objects = 0;
  long raster_k = 0;
  unsigned passes = 0;
  std::string explanation;
};

struct KitState {
  // The settings the bgiprt_set_* operations fill in, the caller's; none before use_printer_kit.
  KitSettings* settings = nullptr;
  bool cancelled = false;
  bool device_open = false;
  Status status;
  // The explanation of the status last read.
  std::string explanation_read;
};

KitState& kit() {
  static KitState state;
  return state;
}

KitSettings* settings() { return kit().settings; }

// The encoder of a page and how it is fed: in bands of a multiple of its rows, or the drawing whole.
struct RasterJob {
  std::unique_ptr<RasterEncoder> encoder;
  int band_rows_multiple;
};
using PageEncoder = std::variant<RasterJob, std::unique_ptr<VectorEncoder>>;

PageEncoder encoder_for(const DriverMode& mode) {
  const PrinterLanguageEntry& language = printer_language(mode.language);
  if (const auto* raster = std::get_if<RasterLanguage>(&language.encoder)) {
    return RasterJob{raster->make(mode.model), std::max(raster->band_rows_multiple, 1)};
  }
  return std::get<VectorLanguage>(language.encoder).make(mode.model);
}

// The rows a primitive can touch, so that a band skips what lies wholly outside it.
void rows_of(const Primitive& primitive, int& top, int& bottom) {
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, Segment>) {
          top = std::min(p.y1, p.y2) - 1;
          bottom = std::max(p.y1, p.y2) + 1;
        } else if constexpr (std::is_same_v<T, Polyline>) {
          top = INT_MAX, bottom = INT_MIN;
          for (const Point& point : p.points) top = std::min(top, point.y), bottom = std::max(bottom, point.y);
        } else if constexpr (std::is_same_v<T, Circle>) {
          const long long reach = static_cast<long long>(p.radius) * p.x_aspect / std::max(p.y_aspect, 1) + 2;
          top = static_cast<int>(std::max<long long>(INT_MIN / 2, p.y - reach));
          bottom = static_cast<int>(std::min<long long>(INT_MAX / 2, p.y + reach));
        } else if constexpr (std::is_same_v<T, Bar>) {
          top = std::min(p.top, p.bottom);
          bottom = std::max(p.top, p.bottom);
        } else {
          top = p.y;
          bottom = p.y + 8 * std::max(p.magnification, 1);
        }
      },
      primitive);
}

// The stages a print shows its progress in.
constexpr const char* kRasterizing = "Rasterizing";
constexpr const char* kPrinting = "Printing (<ESC> exits)";

// Shows how far the print has come through a reporter, when there is one, and takes it away when
// the print ends.
class Progress {
 public:
  explicit Progress(PrintReporter* reporter) : reporter_(reporter) {}
  void show(const char* stage, long done, long whole) {
    if (!reporter_) return;
    reporter_->show_progress(stage, whole > 0 ? done * 100 / whole : 100);
    used_ = true;
  }
  ~Progress() {
    if (used_) reporter_->clear_progress();
  }

 private:
  PrintReporter* reporter_;
  bool used_ = false;
};

class PrinterDevice : public GraphicsDevice {
 public:
  PrinterDevice(PageFormat page, PageEncoder encoder, const QueueDocument& queue_document, Destination destination,
                std::string job_title, bool graph_shown, std::size_t band_bytes, PrintReporter* reporter,
                std::function<bool(const struct stat&)> never_written)
      : page_(page),
        encoder_(std::move(encoder)),
        queue_document_(queue_document),
        destination_(std::move(destination)),
        job_title_(std::move(job_title)),
        graph_shown_(graph_shown),
        band_bytes_(band_bytes),
        reporter_(reporter),
        never_written_(std::move(never_written)) {
    kit().device_open = true;
    kit().cancelled = false;
  }
  ~PrinterDevice() override { kit().device_open = false; }

  int max_x() const override { return page_.width - 1; }
  int max_y() const override { return page_.height - 1; }
  int max_colour() const override { return page_.colours - 1; }
  // A pixel's width over its height: the inverse of the two resolutions' ratio.
  void aspect_ratio(int& x_aspect, int& y_aspect) const override {
    x_aspect = static_cast<int>(10000LL * page_.y_dpi / page_.x_dpi);
    y_aspect = 10000;
  }
  void draw(const Primitive& primitive) override { drawing_.push_back(primitive); }

  int close() override {
    Status& status = kit().status;
    status = Status{BGIPRT_OK, static_cast<long>(drawing_.size()), 0, 0, {}};
    if (kit().cancelled) return grOk;
    status.code = print(status);
    return grOk;
  }

 private:
  int print(Status& status) {
    Output output([this] { return escape_pressed(); }, never_written_);
    if (int code = output.open(destination_, job_title_, queue_document_); code != BGIPRT_OK) {
      status.explanation = output.explanation();
      return code;
    }
    if (int code = output.wait_until_ready(reporter_); code != BGIPRT_OK) return code;
    // Nothing is written over a graph held on the screen.
    Progress progress(graph_shown_ ? nullptr : reporter_);
    if (auto* raster = std::get_if<RasterJob>(&encoder_)) {
      raster->encoder->begin(page_, output);
      send_bands(*raster, output, progress, status);
      end_page(*raster->encoder, output);
    } else {
      VectorEncoder& vector = *std::get<std::unique_ptr<VectorEncoder>>(encoder_);
      vector.begin(page_, output);
      progress.show(kPrinting, 0, 1);
      vector.drawing(drawing_, output);
      end_page(vector, output);
    }
    // Every byte of the page has gone to the output, unless the print failed or was aborted on
    // the way: the whole page is printed.
    if (!output.failed()) progress.show(kPrinting, 1, 1);
    return output.finish(reporter_);
  }

  // Esc while printing aborts; with no reporter a print is never aborted.
  bool escape_pressed() const { return reporter_ && reporter_->escape_pressed(); }

  // An Esc pressed by now aborts the page; a page not aborted or failed is ended.
  template <typename Encoder>
  void end_page(Encoder& encoder, Output& output) const {
    if (!output.failed() && escape_pressed()) output.abort();
    if (!output.failed()) encoder.end(output);
  }

  void send_bands(RasterJob& job, Output& output, Progress& progress, Status& status) {
    const int multiple = job.band_rows_multiple;
    int rows = static_cast<int>(band_bytes_ / static_cast<std::size_t>(std::max(page_.width, 1)));
    rows = std::max(multiple, rows / multiple * multiple);
    status.raster_k = static_cast<long>((static_cast<std::size_t>(rows) * page_.width + 1023) / 1024);
    for (int top = 0; top < page_.height && !output.failed(); top += rows) {
      progress.show(kRasterizing, top, page_.height);
      Raster band(page_.width, page_.height, top, rows);
      for (const Primitive& primitive : drawing_) {
        int first = 0, last = 0;
        rows_of(primitive, first, last);
        if (last >= top && first < top + rows) band.draw(primitive);
      }
      ++status.passes;
      progress.show(kPrinting, top, page_.height);
      job.encoder->band(band, output);
      if (escape_pressed()) output.abort();
    }
  }

  PageFormat page_;
  PageEncoder encoder_;
  QueueDocument queue_document_;
  Destination destination_;
  std::string job_title_;
  bool graph_shown_;
  std::size_t band_bytes_;
  PrintReporter* reporter_;
  std::function<bool(const struct stat&)> never_written_;
  std::vector<Primitive> drawing_;
};

// The driver files that loaded, by path: a driver once loaded stays loaded for the run and its file
// is not read again, so that the print uses the driver its test load checked, even when the file
// has gone or changed since.
std::map<std::string, std::string>& loaded_drivers() {
  static std::map<std::string, std::string> drivers;
  return drivers;
}

std::string driver_file_path(const std::string& name, const std::string& path) {
  std::string file = path;
  if (!file.empty() && file.back() != '/') file += '/';
  return file + name + ".BGI";
}

std::optional<std::string> driver_text(const std::string& name, const std::string& file, int& result) {
  if (const char* image = registered_driver_image(name)) return std::string(image);
  if (auto loaded = loaded_drivers().find(file); loaded != loaded_drivers().end()) return loaded->second;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    result = grFileNotFound;
    return std::nullopt;
  }
  std::string text(static_cast<std::size_t>(kLongestDriverFile) + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (static_cast<std::streamsize>(text.size()) > kLongestDriverFile) {
    result = grInvalidDriver;
    return std::nullopt;
  }
  return text;
}

std::unique_ptr<GraphicsDevice> open_printer(const std::string& name, int mode, const std::string& path, int& result) {
  const std::string file = driver_file_path(name, path);
  std::optional<std::string> text = driver_text(name, file, result);
  if (!text) return nullptr;
  std::optional<DriverDescription> driver = read_driver_file(*text, name);
  if (!driver) {
    result = grInvalidDriver;
    return nullptr;
  }
  if (!registered_driver_image(name)) loaded_drivers()[file] = *text;
  const int base_mode = mode & kModeNumberBits;
  const DriverMode* chosen = nullptr;
  for (const DriverMode& m : driver->modes) {
    if (m.number == base_mode) chosen = &m;
  }
  if (!chosen || mode < 0 || (mode & ~(kModeNumberBits | kPortBits | kGraphShownBit))) {
    result = grInvalidMode;
    return nullptr;
  }
  PageFormat page = chosen->page;
  const KitSettings& pending = *settings();
  Destination destination = port_of_mode(mode, pending.ports);
  if (chosen->language == PrinterLanguage::pcx) {
    // The picture's size and colours come from the PCX settings; 16-bit coordinates bound it.
    if (!pending.pcx || pending.pcx->width > 32767 || pending.pcx->height > 32767) {
      result = grInvalidMode;
      return nullptr;
    }
    page.width = static_cast<int>(pending.pcx->width);
    page.height = static_cast<int>(pending.pcx->height);
    page.colours = static_cast<int>(pending.pcx->colours);
  }
  if (!pending.output_file.empty()) destination = {Destination::Kind::file, pending.output_file};
  if (pending.output_descriptor >= 0) destination = {Destination::Kind::descriptor, "", pending.output_descriptor};
  result = grOk;
  return std::make_unique<PrinterDevice>(page, encoder_for(*chosen), printer_language(chosen->language).queue_document,
                                         destination, pending.job_title,
                                         (mode & kGraphShownBit) != 0, pending.band_bytes, pending.reporter,
                                         pending.never_written);
}

}  // namespace

void use_printer_kit(KitSettings& settings) {
  kit().settings = &settings;
  set_user_driver_loader(open_printer);
}

void stop_using_printer_kit() {
  kit().settings = nullptr;
  set_user_driver_loader(nullptr);
}

void set_print_reporter(PrintReporter* reporter) {
  if (settings()) settings()->reporter = reporter;
}

void forget_loaded_printer_drivers() { loaded_drivers().clear(); }

void bgiprt_clear_config() {
  if (!settings()) return;
  settings()->output_file.clear();
  settings()->output_descriptor = -1;
  settings()->pcx.reset();
}

int bgiprt_set_output_file(const char* name) {
  if (!settings() || !name || !*name) return 0;
  settings()->output_file = name;
  settings()->output_descriptor = -1;
  return 1;
}

int bgiprt_set_output_descriptor(int fd) {
  if (!settings() || fd < 0) return 0;
  settings()->output_file.clear();
  settings()->output_descriptor = fd;
  return 1;
}

int bgiprt_set_pcx_output(unsigned width, unsigned height, unsigned colours, const char* name) {
  if (!settings() || (colours != 2 && colours != 16 && colours != 256) || width == 0 || height == 0 || !name ||
      !*name) {
    return 0;
  }
  bgiprt_clear_config();
  settings()->pcx = PcxSettings{width, height, colours};
  settings()->output_file = name;
  return 1;
}

int bgiprt_cancel_plot() {
  if (!kit().device_open) return 0;
  kit().cancelled = true;
  return 1;
}

int bgiprt_read_status(long* objects_plotted, long* raster_buffer_k, unsigned* raster_passes) {
  Status status = kit().status;
  kit().status = Status{};
  kit().explanation_read = status.explanation;
  *objects_plotted = status.objects;
  *raster_buffer_k = status.raster_k;
  *raster_passes = status.passes;
  return status.code;
}

const char* bgiprt_status_explanation() { return kit().explanation_read.c_str(); }

const char* bgiprt_status_text(int status) {
  switch (status) {
    case BGIPRT_NO_STATUS: return "BGIPRT: No status available";
    case BGIPRT_OK: return "BGIPRT: Normal completion";
    case BGIPRT_NO_MEMORY: return "BGIPRT: Insufficient memory";
    case BGIPRT_WRITE_ERROR: return "BGIPRT: File write error";
    case BGIPRT_OPEN_ERROR: return "BGIPRT: File open error";
    case BGIPRT_NO_PAPER: return "BGIPRT: Printer has no paper";
    case BGIPRT_IO_ERROR: return "BGIPRT: Printer i/o error";
    case BGIPRT_OFFLINE: return "BGIPRT: Printer is offline";
    case BGIPRT_ABORTED: return "BGIPRT: User aborted plot";
    default: return "BGIPRT: Unknown condition";
  }
}
