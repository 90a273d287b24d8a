#include "output/chart_file.hpp"

#include "base/input_error.hpp"
#include "base/path_text.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#if ZPK_CHART_RENDERER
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

struct HandleRelease {
    void operator()(RsvgHandle *handle) const { g_object_unref(handle); }
};
struct SurfaceRelease {
    void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
    void operator()(cairo_t *context) const { cairo_destroy(context); }
};
struct ErrorRelease {
    void operator()(GError *error) const { g_error_free(error); }
};
using Handle = std::unique_ptr<RsvgHandle, HandleRelease>;
using Surface = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using Context = std::unique_ptr<cairo_t, ContextRelease>;
using Error = std::unique_ptr<GError, ErrorRelease>;

[[noreturn]] void refuse(const std::string &what, GError *error) {
    const Error owned(error);
    throw InputError("cannot draw the chart: " + what + (owned ? std::string(": ") + owned->message : std::string()));
}

// cairo hands the encoded file over in pieces; they are gathered in memory so that the file is
// written whole, like every file zpkhost writes.
cairo_status_t appendBytes(void *closure, const unsigned char *data, unsigned int length) {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

Handle parsedSvg(const std::string &svg) {
    GError *error = nullptr;
    Handle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8 *>(svg.data()), svg.size(), &error));
    if (!handle) refuse("the SVG document is not readable", error);
    return handle;
}

void drawOn(cairo_surface_t *surface, RsvgHandle *handle, double width, double height) {
    const Context context(cairo_create(surface));
    const RsvgRectangle viewport{0.0, 0.0, width, height};
    GError *error = nullptr;
    if (!rsvg_handle_render_document(handle, context.get(), &viewport, &error)) refuse("rendering failed", error);
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
        refuse(cairo_status_to_string(cairo_status(context.get())), nullptr);
    }
}

std::string renderedChart(const std::string &svg, ChartFormat format) {
    const Handle handle = parsedSvg(svg);
    double width = 0.0;
    double height = 0.0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height) || width < 1.0 || height < 1.0) {
        refuse("the SVG document has no size in pixels", nullptr);
    }
    std::string bytes;
    if (format == ChartFormat::Png) {
        const Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width + 0.5),
                                                         static_cast<int>(height + 0.5)));
        drawOn(surface.get(), handle.get(), width, height);
        if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &bytes) != CAIRO_STATUS_SUCCESS) {
            refuse("the PNG encoder failed", nullptr);
        }
    } else {
        // One SVG pixel is one PDF point: the page keeps the picture's proportions and its text
        // stays text.
        const Surface surface(cairo_pdf_surface_create_for_stream(appendBytes, &bytes, width, height));
        drawOn(surface.get(), handle.get(), width, height);
        cairo_surface_finish(surface.get());
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) refuse("the PDF writer failed", nullptr);
    }
    return bytes;
}

#endif

}  // namespace

std::string chartExtensions() { return kRenders ? ".svg, .png or .pdf" : ".svg"; }

ChartFormat chartFormatOf(const std::string &path) {
    const std::string extension = lowerExtensionOf(path);
    if (extension == ".svg") return ChartFormat::Svg;
    const bool raster = extension == ".png";
    if (raster || extension == ".pdf") {
        if (!kRenders) {
            throw InputError("--chart '" + path + "': this zpkhost writes SVG charts only (.svg); it was built "
                             "without librsvg and cairo");
        }
        return raster ? ChartFormat::Png : ChartFormat::Pdf;
    }
    throw InputError("--chart '" + path + "': the file name must end in " + chartExtensions() +
                     ", the format the chart is written in");
}

std::string chartFileBytes(const std::string &svg, ChartFormat format) {
    if (format == ChartFormat::Svg) return svg;
#if ZPK_CHART_RENDERER
    return renderedChart(svg, format);
#else
    throw InputError("this zpkhost writes SVG charts only");
#endif
}

}  // namespace zpk::host
