// zpk._zpk.Chart: formulas evaluated on prices and drawn by the host's own chart code, the SVG
// picture and its PNG and PDF renderings as `zpkhost run --chart` writes them, and the interactive
// page drawn by lightweight-charts from the folder the package carries it in.
#include "python_host.hpp"

#include "base/input_error.hpp"
#include "output/bar_span.hpp"
#include "output/chart.hpp"
#include "output/chart_file.hpp"
#include "output/chart_library.hpp"
#include "output/html_chart.hpp"

#include <pybind11/stl.h>

namespace zpk::python {

namespace {

// The evaluations a chart draws, made once: every drawing of it reads them, none changes them.
struct Chart {
    std::shared_ptr<const host::PriceTable> prices;
    std::vector<std::string> formulas;
    std::vector<host::PanePlacement> placements;
    std::vector<host::Evaluation> evaluations;
    std::string title;

    std::vector<host::ChartSeries> series() const {
        std::vector<host::ChartSeries> drawn;
        for (std::size_t c = 0; c < formulas.size(); ++c) {
            drawn.push_back(host::ChartSeries{formulas[c], &evaluations[c].result, placements[c]});
        }
        return drawn;
    }
};

// "auto", "price" or "own": the pane a formula is drawn in, as zpkhost run's --pane N=price|own.
host::PanePlacement placementOf(const std::string &pane) {
    if (pane == "auto") return host::PanePlacement::Automatic;
    if (pane == "price") return host::PanePlacement::Prices;
    if (pane == "own") return host::PanePlacement::OwnPane;
    raiseValueError("panes= takes 'auto', 'price' or 'own' for a formula, not '" + pane + "'");
}

std::shared_ptr<const Chart> chartOf(const std::vector<Library> &libraries, const PriceData &prices,
                                     const std::vector<std::string> &formulas, const std::vector<std::string> &panes,
                                     const std::string &pricesName, bool skip) {
    if (panes.size() != formulas.size()) raiseValueError("panes= needs one pane for each formula");
    auto chart = std::make_shared<Chart>();
    chart->prices = prices.table;
    chart->formulas = formulas;
    for (const std::string &pane : panes) chart->placements.push_back(placementOf(pane));
    for (const std::string &formula : formulas) chart->evaluations.push_back(evaluationOf(libraries, prices, formula, skip));
    chart->title = host::chartTitle(pricesName, *prices.table, host::allBars(*prices.table));
    return chart;
}

// The drawing the extension of `path` asks for (.svg, .png, .pdf, .html), the page with the
// library read from `libraryFolder`. ValueError for another extension or a format this build
// cannot write, OSError for the library's files missing from the folder.
py::bytes chartBytes(const Chart &chart, const std::string &path, const std::string &libraryFolder) {
    std::string bytes, refused;
    bool fileProblem = false;
    {
        py::gil_scoped_release released;
        try {
            const host::ChartFormat format = host::chartFormatOf(path);
            const host::BarSpan span = host::allBars(*chart.prices);
            if (format == host::ChartFormat::Html) {
                fileProblem = true;
                const host::ChartLibrary library = host::readChartLibraryIn(libraryFolder);
                fileProblem = false;
                bytes = host::renderHtmlChart(*chart.prices, span, chart.series(), chart.title, library);
            } else {
                bytes = host::chartFileBytes(host::renderChart(*chart.prices, span, chart.series(), chart.title), format);
            }
        } catch (const host::InputError &e) {
            refused = e.what();
        }
    }
    if (!refused.empty()) {
        if (fileProblem && host::buildsHtmlCharts()) raiseOSError(refused);
        raiseValueError(refused);
    }
    return py::bytes(bytes);
}

}  // namespace

void addChart(py::module_ &m) {
    py::class_<Chart, std::shared_ptr<Chart>>(m, "Chart")
        .def_property_readonly("title", [](const Chart &c) { return c.title; })
        .def_property_readonly("formulas", [](const Chart &c) { return c.formulas; })
        .def_property_readonly("pane_count", [](const Chart &c) { return host::chartPanes(*c.prices, c.series()).size(); })
        .def("drawing", &chartBytes, py::arg("path"), py::arg("library_folder"));
    m.def(
        "make_chart",
        [](const std::vector<Library> &libraries, const PriceData &prices, const std::vector<std::string> &formulas,
           const std::vector<std::string> &panes, const std::string &pricesName, bool skip) {
            return std::const_pointer_cast<Chart>(chartOf(libraries, prices, formulas, panes, pricesName, skip));
        },
        py::arg("libraries"), py::arg("prices"), py::arg("formulas"), py::arg("panes"), py::arg("prices_name"),
        py::arg("skip") = false);
    m.def("builds_html_charts", &host::buildsHtmlCharts);
    m.def("chart_extensions", &host::chartExtensions);
}

}  // namespace zpk::python
