#include "output/chart_file.hpp"

#include "base/input_error.hpp"
#include "base/path_text.hpp"
#include "output/chart_library.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#if ZPK_CHART_RENDERER
#include <dlfcn.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>
#endif

namespace zpk::host {

namespace {

constexpr bool kRenders = ZPK_CHART_RENDERER != 0;

std::string lowerExtensionOf(const std::string &path) {
    const std::string name = fileNameOf(path);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

#if ZPK_CHART_RENDERER

// librsvg and cairo, loaded when a chart is first rendered rather than linked: they and the dozens
// of libraries beneath them cost a process milliseconds of start and megabytes of memory, which
// every run and scan would pay for the few that write a PNG or a PDF. Opened for the rendering and
// closed after it; the libraries stay mapped (their type systems are not made to be unloaded).
class RenderingLibrary {
public:
    RenderingLibrary() : handle_(dlopen(ZPK_RSVG_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) {
        if (!handle_) {
            const char *why = dlerror();
            throw InputError(std::string("cannot draw the chart: ") + (why ? why : "cannot load " ZPK_RSVG_LIBRARY));
        }
    }
    RenderingLibrary(const RenderingLibrary &) = delete;
    RenderingLibrary &operator=(const RenderingLibrary &) = delete;
    ~RenderingLibrary() { dlclose(handle_); }

    // The function `name`, of the type its header declares.
    template <typename Function>
    Function *function(const char *name) const {
        void *address = dlsym(handle_, name);
        if (!address) throw InputError(std::string("cannot draw the chart: ") + ZPK_RSVG_LIBRARY + " lacks " + name);
        return reinterpret_cast<Function *>(address);
    }

private:
    void *handle_;
};

#define ZPK_RENDERING_FUNCTION(name) decltype(&::name) name = library.function<decltype(::name)>(#name)

// The functions of librsvg, cairo and GLib that the rendering calls.
struct RenderingFunctions {
    explicit RenderingFunctions(const RenderingLibrary &library) : library(library) {}

    const RenderingLibrary &library;
    ZPK_RENDERING_FUNCTION(rsvg_handle_new_from_data);
    ZPK_RENDERING_FUNCTION(rsvg_handle_get_intrinsic_size_in_pixels);
    ZPK_RENDERING_FUNCTION(rsvg_handle_render_document);
    ZPK_RENDERING_FUNCTION(g_object_unref);
    ZPK_RENDERING_FUNCTION(g_error_free);
    ZPK_RENDERING_FUNCTION(cairo_create);
    ZPK_RENDERING_FUNCTION(cairo_destroy);
    ZPK_RENDERING_FUNCTION(cairo_status);
    ZPK_RENDERING_FUNCTION(cairo_status_to_string);
    ZPK_RENDERING_FUNCTION(cairo_image_surface_create);
    ZPK_RENDERING_FUNCTION(cairo_pdf_surface_create_for_stream);
    ZPK_RENDERING_FUNCTION(cairo_surface_write_to_png_stream);
    ZPK_RENDERING_FUNCTION(cairo_surface_finish);
    ZPK_RENDERING_FUNCTION(cairo_surface_status);
    ZPK_RENDERING_FUNCTION(cairo_surface_destroy);
};

#undef ZPK_RENDERING_FUNCTION

using Handle = std::unique_ptr<RsvgHandle, void (*)(gpointer)>;
using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t *)>;
using Context = std::unique_ptr<cairo_t, void (*)(cairo_t *)>;
using Error = std::unique_ptr<GError, void (*)(GError *)>;

[[noreturn]] void refuse(const RenderingFunctions &f, const std::string &what, GError *error) {
    const Error owned(error, f.g_error_free);
    throw InputError("cannot draw the chart: " + what + (owned ? std::string(": ") + owned->message : std::string()));
}

// cairo hands the encoded file over in pieces; they are gathered in memory so that the file is
// written whole, like every file zpkhost writes.
cairo_status_t appendBytes(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

Handle parsedSvg(const RenderingFunctions &f, const std::string &svg) {
    GError *error = nullptr;
    Handle handle(f.rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(svg.data()), svg.size(), &error),
                  f.g_object_unref);
    if (!handle) refuse(f, "the SVG document is not readable", error);
    return handle;
}

void drawOn(const RenderingFunctions &f, cairo_surface_t *surface, RsvgHandle *handle, double width, double height) {
    const Context context(f.cairo_create(surface), f.cairo_destroy);
    const RsvgRectangle viewport{0.0, 0.0, width, height};
    GError *error = nullptr;
    if (!f.rsvg_handle_render_document(handle, context.get(), &viewport, &error)) refuse(f, "rendering failed", error);
    if (f.cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
        refuse(f, f.cairo_status_to_string(f.cairo_status(context.get())), nullptr);
    }
}

std::string renderedChart(const std::string &svg, ChartFormat format) {
    const RenderingLibrary library;
    const RenderingFunctions f(library);
    const Handle handle = parsedSvg(f, svg);
    double width = 0.0;
    double height = 0.0;
    if (!f.rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || width < 1.0 || height < 1.0) {
        refuse(f, "the SVG document has no size in pixels", nullptr);
    }
    std::string bytes;
    if (format == ChartFormat::Png) {
        const Surface surface(f.cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width + 0.5),
                                                           static_cast<int>(height + 0.5)),
                              f.cairo_surface_destroy);
        drawOn(f, surface.get(), handle.get(), width, height);
        if (f.cairo_surface_write_to_png_stream(surface.get(), appendBytes, &bytes) != CAIRO_STATUS_SUCCESS) {
            refuse(f, "the PNG encoder failed", nullptr);
        }
    } else {
        // One SVG pixel is one PDF point: the page keeps the picture's proportions and its text
        // stays text.
        const Surface surface(f.cairo_pdf_surface_create_for_stream(appendBytes, &bytes, width, height),
                              f.cairo_surface_destroy);
        drawOn(f, surface.get(), handle.get(), width, height);
        f.cairo_surface_finish(surface.get());
        if (f.cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) refuse(f, "the PDF writer failed", nullptr);
    }
    return bytes;
}

#endif

}  // namespace

std::string chartExtensions() {
    std::string extensions = kRenders ? ".svg, .png" : ".svg";
    if (buildsHtmlCharts()) extensions += kRenders ? ", .pdf or .html" : " or .html";
    else extensions += kRenders ? " or .pdf" : "";
    return extensions;
}

bool namesPage(const std::string &path) {
    const std::string extension = lowerExtensionOf(path);
    return extension == ".html" || extension == ".htm";
}

ChartFormat chartFormatOf(const std::string &path) {
    const std::string extension = lowerExtensionOf(path);
    if (extension == ".svg") return ChartFormat::Svg;
    if (namesPage(path)) {
        if (!buildsHtmlCharts()) throw InputError("--chart '" + path + "': " + htmlChartsMissingText());
        return ChartFormat::Html;
    }
    const bool raster = extension == ".png";
    if (raster || extension == ".pdf") {
        if (!kRenders) {
            throw InputError("--chart '" + path + "': this zpkhost writes no PNG or PDF charts (" + chartExtensions() +
                             " only); it was built without librsvg and cairo");
        }
        return raster ? ChartFormat::Png : ChartFormat::Pdf;
    }
    throw InputError("--chart '" + path + "': the file name must end in " + chartExtensions() +
                     ", the format the chart is written in");
}

std::string chartFileBytes(const std::string &svg, ChartFormat format) {
    if (format == ChartFormat::Svg || format == ChartFormat::Html) return svg;
#if ZPK_CHART_RENDERER
    return renderedChart(svg, format);
#else
    throw InputError("this zpkhost writes SVG charts only");
#endif
}

}  // namespace zpk::host
