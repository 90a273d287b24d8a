#include "output/html_chart.hpp"

#include "base/xml_text.hpp"
#include "prices/dates.hpp"
#include "runner/evaluation.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zpk::host {

namespace {

using nlohmann::json;

// ---- the series as bytes -------------------------------------------------------------------------

std::string base64(const std::vector<unsigned char> &bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t group = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6) text += kDigits[group >> shift & 63];
    }
    if (i < bytes.size()) {
        const bool two = i + 1 < bytes.size();
        const std::uint32_t group = bytes[i] << 16 | (two ? bytes[i + 1] << 8 : 0);
        text += kDigits[group >> 18 & 63];
        text += kDigits[group >> 12 & 63];
        text += two ? kDigits[group >> 6 & 63] : '=';
        text += '=';
    }
    return text;
}

// Numbers as the little-endian bytes a browser's typed arrays read on every machine it runs on.
template <typename Number>
void appendLittleEndian(std::vector<unsigned char> &bytes, Number number) {
    unsigned char raw[sizeof number];
    std::memcpy(raw, &number, sizeof number);
    const std::uint16_t probe = 1;
    const bool little = *reinterpret_cast<const unsigned char *>(&probe) == 1;
    for (std::size_t i = 0; i < sizeof number; ++i) bytes.push_back(raw[little ? i : sizeof number - 1 - i]);
}

// The values of `span` as float32 in base64: `valueAt(bar)`, NaN where there is none.
template <typename ValueAt>
std::string floatsOf(BarSpan span, ValueAt valueAt) {
    std::vector<unsigned char> bytes;
    bytes.reserve(span.count() * 4);
    for (std::size_t bar = span.first; bar <= span.last; ++bar) appendLittleEndian(bytes, valueAt(bar));
    return base64(bytes);
}

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

std::string priceFloats(const PriceSeries &series, BarSpan span) {
    return floatsOf(span, [&](std::size_t bar) {
        const long long b = static_cast<long long>(bar);
        return series.firstValid <= b && b <= series.lastValid ? series.values[bar] : kNoValue;
    });
}

std::string seriesFloats(const ChartSeries &series, BarSpan span) {
    const SeriesView reported = reportedBars(*series.result);
    return floatsOf(span, [&](std::size_t bar) {
        const long long b = static_cast<long long>(bar);
        return reported.firstValid <= b && b <= reported.lastValid ? series.result->values[bar] : kNoValue;
    });
}

// ---- the dates -------------------------------------------------------------------------------------

// A bar's date and time as seconds since 1970-01-01 00:00 of the file's own clock, which the page
// hands the library as UTC so that the browser shows it unshifted. (Milliseconds within a second
// are not kept: the library's time scale counts whole seconds.)
long long clockSeconds(const Date &date) {
    return dayNumber(date) * 86400 + (date.hasTime() ? date.secondOfDay : 0);
}

struct BarTimes {
    long long base = 0;    // the first bar's clockSeconds
    long long unit = 1;    // seconds per offset: a day for daily bars, a second for intraday ones
    std::string offsets;   // int32 per bar, in base64
    bool intraday = false;
    bool seconds = false;  // some bar has a time that is not a whole minute
};

BarTimes barTimes(const PriceTable &prices, BarSpan span) {
    BarTimes times;
    times.base = clockSeconds(prices.dateOfBar(span.first));
    times.intraday = prices.dateOfBar(span.first).hasTime();
    times.unit = times.intraday ? 1 : 86400;
    std::vector<unsigned char> bytes;
    bytes.reserve(span.count() * 4);
    for (std::size_t bar = span.first; bar <= span.last; ++bar) {
        const Date &date = prices.dateOfBar(bar);
        if (date.hasTime() && date.secondOfDay % 60 != 0) times.seconds = true;
        appendLittleEndian(bytes, static_cast<std::int32_t>((clockSeconds(date) - times.base) / times.unit));
    }
    times.offsets = base64(bytes);
    return times;
}

// ---- the page ----------------------------------------------------------------------------------------

bool hasBars(const PriceTable &prices) {
    return prices.open.present && prices.high.present && prices.low.present;
}

json chartData(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series, const std::string &title) {
    const BarTimes times = barTimes(prices, span);
    json data;
    data["title"] = title;
    data["bars"] = span.count();
    data["intraday"] = times.intraday;
    data["seconds"] = times.seconds;
    data["timeBase"] = times.base;
    data["timeUnit"] = times.unit;
    data["times"] = times.offsets;
    json priceData;
    priceData["close"] = priceFloats(prices.close, span);
    if (hasBars(prices)) {
        priceData["open"] = priceFloats(prices.open, span);
        priceData["high"] = priceFloats(prices.high, span);
        priceData["low"] = priceFloats(prices.low, span);
    }
    priceData["up"] = kUpColour;
    priceData["down"] = kDownColour;
    priceData["colour"] = kCloseColour;
    data["prices"] = priceData;
    data["series"] = json::array();
    for (std::size_t s = 0; s < series.size(); ++s) {
        data["series"].push_back({{"label", series[s].label},
                                  {"colour", seriesColour(s)},
                                  {"values", seriesFloats(series[s], span)}});
    }
    data["panes"] = json::array();
    for (const ChartPane &pane : chartPanes(prices, series)) {
        data["panes"].push_back(
            {{"prices", pane.prices}, {"signal", pane.signal}, {"series", pane.series}, {"unseen", pane.unseen}});
    }
    return data;
}

// JSON inside a <script> element: no "<" may appear in it, or a label holding "</script>" would end
// the element. In JSON a "<" stands only inside strings, where \u003c says the same.
std::string scriptSafe(const std::string &jsonText) {
    std::string text;
    text.reserve(jsonText.size());
    for (char c : jsonText) {
        if (c == '<') {
            text += "\\u003c";
        } else {
            text += c;
        }
    }
    return text;
}

// Text inside a <script> element, which ends at the first "</script": written "<\/script" there,
// which a script reads the same (and a license read as text shows almost so).
std::string rawText(const std::string &text) {
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        safe += text[i];
        if (text[i] == '<' && i + 1 < text.size() && text[i + 1] == '/') safe += '\\';
    }
    return safe;
}

const char *const kStyle = R"css(
html, body { margin: 0; height: 100%; font: 13px/1.35 system-ui, -apple-system, "Segoe UI", sans-serif; color: #1d2127; background: #fff; }
body { display: flex; flex-direction: column; }
header { display: flex; align-items: center; gap: 16px; padding: 8px 14px 6px; }
h1 { font-size: 15px; margin: 0; flex: 1; white-space: pre; }
nav button { font: inherit; padding: 2px 9px; margin-left: 4px; border: 1px solid #c9cdd3; background: #f6f7f9; border-radius: 3px; cursor: pointer; }
nav button:hover { background: #ebedf0; }
#chart-box { position: relative; flex: 1; min-height: 300px; margin: 0 6px; }
#chart { position: absolute; inset: 0; }
.legend { position: absolute; left: 8px; z-index: 3; pointer-events: none; background: rgba(255,255,255,0.82); padding: 2px 5px; border-radius: 3px; }
.legend .entry { margin-right: 14px; white-space: nowrap; }
.legend .swatch { display: inline-block; width: 16px; height: 3px; vertical-align: middle; margin-right: 5px; }
.legend .date { font-weight: 600; margin-right: 14px; }
footer { font-size: 11px; color: #6b717a; padding: 4px 14px 8px; }
)css";

// The page's own code: it decodes the series, builds the panes and their series in the library, and
// keeps the legends at the bar under the crosshair (the last bar when there is none).
const char *const kPageScript = R"js(
(function () {
  'use strict';
  const data = JSON.parse(document.getElementById('zpk-chart-data').textContent);
  const L = LightweightCharts;

  function bufferOf(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes.buffer;
  }
  const floats = (base64) => new Float32Array(bufferOf(base64));
  const offsets = new Int32Array(bufferOf(data.times));
  const count = offsets.length;
  const times = new Float64Array(count);
  for (let i = 0; i < count; ++i) times[i] = data.timeBase + offsets[i] * data.timeUnit;

  // A float32 as zpkhost run writes it: the fewest significant digits (1 to 9) that read back as the
  // same float, written plainly or with an exponent (1e+10), whichever is shorter, plainly on a tie.
  function valueText(v) {
    if (Number.isNaN(v)) return 'nan';
    if (!Number.isFinite(v)) return v > 0 ? 'inf' : '-inf';
    if (v === 0) return Object.is(v, -0) ? '-0' : '0';
    let digitsWanted = 1;
    while (digitsWanted < 9 && Math.fround(Number(v.toPrecision(digitsWanted))) !== v) ++digitsWanted;
    const [mantissa, exponentText] = v.toExponential(digitsWanted - 1).split('e');
    const sign = v < 0 ? '-' : '';
    const digits = mantissa.replace('-', '').replace('.', '');
    const exponent = Number(exponentText);
    const scientific = sign + digits[0] + (digits.length > 1 ? '.' + digits.slice(1) : '') + 'e' +
      (exponent < 0 ? '-' : '+') + String(Math.abs(exponent)).padStart(2, '0');
    let plain;
    if (exponent >= digits.length - 1) plain = digits + '0'.repeat(exponent - digits.length + 1);
    else if (exponent >= 0) plain = digits.slice(0, exponent + 1) + '.' + digits.slice(exponent + 1);
    else plain = '0.' + '0'.repeat(-exponent - 1) + digits;
    plain = sign + plain;
    return plain.length <= scientific.length ? plain : scientific;
  }
  // An axis mark: six significant digits at most, no trailing zeros.
  function markText(v) {
    if (v === 0) return '0';
    const text = Math.abs(v) >= 1e6 || Math.abs(v) < 1e-4 ? v.toPrecision(4) : String(Number(v.toPrecision(6)));
    return text;
  }
  // The file's date and time, as it gives them: the page's times are its clock counted as UTC.
  function timeText(time) {
    const iso = new Date(time * 1000).toISOString();
    if (!data.intraday) return iso.slice(0, 10);
    return iso.slice(0, 10) + ' ' + iso.slice(11, data.seconds ? 19 : 16);
  }

  const chart = L.createChart(document.getElementById('chart'), {
    autoSize: true,
    layout: { background: { color: '#ffffff' }, textColor: '#4a4f57', fontSize: 11,
              attributionLogo: false, panes: { separatorColor: '#c9cdd3', enableResize: true } },
    grid: { vertLines: { color: '#ebedf0' }, horzLines: { color: '#ebedf0' } },
    rightPriceScale: { borderColor: '#c9cdd3' },
    timeScale: { borderColor: '#c9cdd3', timeVisible: data.intraday, secondsVisible: data.seconds },
    localization: { timeFormatter: timeText, priceFormatter: markText },
    crosshair: { mode: L.CrosshairMode.Normal },
  });
  const format = { type: 'custom', formatter: markText, minMove: 1e-9 };
  const common = { priceLineVisible: false, lastValueVisible: false, priceFormat: format };

  function lineData(values) {
    const points = new Array(count);
    for (let i = 0; i < count; ++i) {
      points[i] = Number.isNaN(values[i]) ? { time: times[i] } : { time: times[i], value: values[i] };
    }
    return points;
  }

  // The prices, and every series in its pane; legends[pane] lists what that pane's legend shows.
  const prices = { close: floats(data.prices.close) };
  const bars = data.prices.open !== undefined;
  if (bars) for (const name of ['open', 'high', 'low']) prices[name] = floats(data.prices[name]);
  const values = data.series.map((s) => floats(s.values));
  const legends = [];
  data.panes.forEach((pane, index) => {
    const entries = [];
    if (pane.prices) {
      if (bars) {
        const series = chart.addSeries(L.BarSeries, Object.assign({ upColor: data.prices.up, downColor: data.prices.down,
                                                                     thinBars: true }, common), index);
        const points = new Array(count);
        for (let i = 0; i < count; ++i) {
          const o = prices.open[i], h = prices.high[i], l = prices.low[i], c = prices.close[i];
          points[i] = [o, h, l, c].some(Number.isNaN) ? { time: times[i] } : { time: times[i], open: o, high: h, low: l, close: c };
        }
        series.setData(points);
        entries.push({ label: 'Prices', colour: data.prices.up, values: prices.open, parts: [['O', prices.open], ['H', prices.high],
                                                                                            ['L', prices.low], ['C', prices.close]] });
      } else {
        const series = chart.addSeries(L.LineSeries, Object.assign({ color: data.prices.colour, lineWidth: 1 }, common), index);
        series.setData(lineData(prices.close));
        entries.push({ label: 'Close', colour: data.prices.colour, values: prices.close });
      }
    }
    for (const s of pane.series) {
      const spec = data.series[s];
      if (pane.signal) {
        const series = chart.addSeries(L.HistogramSeries, Object.assign({ base: 0 }, common), index);
        const points = lineData(values[s]);
        for (const point of points) {
          if (point.value !== undefined) point.color = point.value >= 0 ? data.prices.up : data.prices.down;
        }
        series.setData(points);
        entries.push({ label: spec.label, colour: data.prices.up, values: values[s] });
      } else {
        const series = chart.addSeries(L.LineSeries, Object.assign({ color: spec.colour, lineWidth: 2 }, common), index);
        series.setData(lineData(values[s]));
        entries.push({ label: spec.label, colour: spec.colour, values: values[s] });
      }
    }
    for (const s of pane.unseen) entries.push({ label: data.series[s].label, colour: '#c9cdd3', values: null });
    legends.push(entries);
  });

  if (data.logarithmic) chart.priceScale('right', 0).applyOptions({ mode: L.PriceScaleMode.Logarithmic });

  // Pane heights in the proportions of the static chart: the prices 400, a signal 96, others 130.
  chart.panes().forEach((pane, index) => {
    const spec = data.panes[index];
    pane.setStretchFactor(spec.prices ? 400 : spec.signal ? 96 : 130);
  });

  // ---- legends ----
  const box = document.getElementById('chart-box');
  const legendBoxes = legends.map((entries, pane) => {
    const element = document.createElement('div');
    element.className = 'legend';
    element.dataset.pane = String(pane);
    if (pane === 0) {
      const date = document.createElement('span');
      date.className = 'date';
      element.appendChild(date);
    }
    for (const entry of entries) {
      const item = document.createElement('span');
      item.className = 'entry';
      item.dataset.label = entry.label;
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = entry.colour;
      const name = document.createElement('span');
      name.className = 'name';
      name.textContent = entry.parts ? '' : entry.label + ' ';
      const value = document.createElement('span');
      value.className = 'value';
      item.append(swatch, name, value);
      element.appendChild(item);
      entry.valueElement = value;
    }
    box.appendChild(element);
    return element;
  });

  function showBar(bar) {
    legendBoxes[0].querySelector('.date').textContent = timeText(times[bar]);
    legends.forEach((entries) => {
      for (const entry of entries) {
        if (entry.parts) {
          entry.valueElement.textContent = entry.parts.map(([name, series]) =>
            Number.isNaN(series[bar]) ? name + ' ' : name + ' ' + valueText(series[bar])).join('  ');
        } else if (entry.values === null) {
          entry.valueElement.textContent = '(no bar computed)';
        } else {
          entry.valueElement.textContent = Number.isNaN(entry.values[bar]) ? '' : valueText(entry.values[bar]);
        }
      }
    });
  }
  function placeLegends() {
    let top = 0;
    chart.panes().forEach((pane, index) => {
      legendBoxes[index].style.top = (top + 4) + 'px';
      top += pane.getHeight() + 1;  // the separator between panes
    });
  }
  // The bar at `time`, or the one before it.
  function barAt(time) {
    let low = 0, high = count - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (times[middle] <= time) low = middle; else high = middle - 1;
    }
    return low;
  }
  chart.subscribeCrosshairMove((param) => {
    showBar(param.time === undefined ? count - 1 : barAt(param.time));
  });

  // ---- zoom ----
  // Every bar from the first to the last, on every pane's whole range of values. Done again once
  // the library has drawn the new range: its value axes may then be wider or narrower, which
  // would leave the first bars out of view.
  function fitAll() {
    const fit = () => {
      chart.timeScale().setVisibleLogicalRange({ from: 0, to: count - 1 });
      chart.panes().forEach((pane, index) => chart.priceScale('right', index).setAutoScale(true));
    };
    fit();
    requestAnimationFrame(() => requestAnimationFrame(fit));
  }
  function showLast(days) {
    const from = times[count - 1] - days * 86400;
    const first = Math.min(barAt(from) + (times[barAt(from)] < from ? 1 : 0), count - 1);
    chart.timeScale().setVisibleLogicalRange({ from: first - 0.5, to: count - 0.5 });
  }
  document.querySelectorAll('nav button').forEach((button) => {
    button.addEventListener('click', () => {
      const days = Number(button.dataset.days);
      if (days > 0) showLast(days); else fitAll();
    });
  });
  document.getElementById('chart').addEventListener('dblclick', fitAll);

  new ResizeObserver(() => requestAnimationFrame(placeLegends)).observe(box);
  fitAll();
  showBar(count - 1);
  requestAnimationFrame(() => {
    placeLegends();
    requestAnimationFrame(() => { window.zpkChartReady = true; });
  });
  // For the page's tests and for anyone scripting it: the chart and the bars' times.
  window.zpkChart = { chart, times, valueText, timeText };
})();
)js";

}  // namespace

std::string renderHtmlChart(const PriceTable &prices, BarSpan span, const std::vector<ChartSeries> &series,
                            const std::string &title, const ChartLibrary &library, bool logarithmicPrices) {
    json chart = chartData(prices, span, series, title);
    chart["logarithmic"] = logarithmicPrices;
    const std::string data = scriptSafe(chart.dump());
    std::string page;
    page.reserve(library.script.size() + library.license.size() + data.size() + 16384);
    page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
    page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
    page += "<title>" + xmlEscaped(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    page += "<header><h1>" + xmlEscaped(title) + "</h1>\n<nav>";
    page += "<button data-days=\"31\">1M</button><button data-days=\"183\">6M</button>"
            "<button data-days=\"366\">1Y</button><button data-days=\"0\">All</button></nav></header>\n";
    page += "<div id=\"chart-box\"><div id=\"chart\"></div></div>\n";
    page += "<footer>Wheel to zoom, drag to pan, double-click to see everything. Drawn with lightweight-charts " +
            xmlEscaped(library.version) +
            " (Apache License 2.0, whose text this page carries in its source).</footer>\n";
    // The license's text as the library's package gives it, in an element no browser runs or shows.
    page += "<script type=\"text/plain\" id=\"lightweight-charts-license\">\n" + rawText(library.license) + "</script>\n";
    page += "<script>\n" + rawText(library.script) + "\n</script>\n";
    page += "<script type=\"application/json\" id=\"zpk-chart-data\">" + data + "</script>\n";
    page += "<script>" + std::string(kPageScript) + "</script>\n</body>\n</html>\n";
    return page;
}

}  // namespace zpk::host
