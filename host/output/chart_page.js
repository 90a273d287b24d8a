// The interactive chart page's own code, run in the browser after lightweight-charts: it decodes
// the series zpkhost wrote into the page, builds the panes and their series in the library, and
// keeps each pane's legend at the bar under the crosshair (the last bar when there is none).
// zpkhost embeds this file into every page it writes (host/output/html_chart.cpp).
// zpkDrawChart(data, view): the chart of `data` (the JSON zpkhost wrote for it) in `view`, an element
// holding nav buttons, a .chart-box and its .chart. The page's first chart is drawn at once from
// #zpk-chart-data, where it has one; a page of several (the scan report) draws each on demand.
// Returns { chart, remove() }; window.zpkChart is the last drawn, with its bars' times.
function zpkDrawChart(data, view) {
  'use strict';
  const L = LightweightCharts;

  // The bytes of blob number `blob`, decoded by the browser where it can.
  function bufferOf(blob) {
    const text = document.getElementById('zpk-blob-' + blob).textContent;
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text).buffer;
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  }
  const floats = (blob) => new Float32Array(bufferOf(blob));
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
  // An axis mark: six significant digits at most, no trailing zeros; millions and more as the
  // static chart writes them (2.5M, 1.25B).
  function markText(v) {
    if (v === 0) return '0';
    for (const [size, suffix] of [[1e12, 'T'], [1e9, 'B'], [1e6, 'M']]) {
      if (Math.abs(v) >= size) return String(Number((v / size).toPrecision(4))) + suffix;
    }
    return Math.abs(v) < 1e-4 ? v.toPrecision(4) : String(Number(v.toPrecision(6)));
  }
  // The file's date and time, as it gives them: the page's times are its clock counted as UTC.
  function timeText(time) {
    const iso = new Date(time * 1000).toISOString();
    if (!data.intraday) return iso.slice(0, 10);
    return iso.slice(0, 10) + ' ' + iso.slice(11, data.seconds ? 19 : 16);
  }

  const chart = L.createChart(view.querySelector('.chart'), {
    autoSize: true,
    layout: { background: { color: '#ffffff' }, textColor: '#4a4f57', fontSize: 11,
              attributionLogo: false, panes: { separatorColor: '#c9cdd3', enableResize: true } },
    grid: { vertLines: { color: '#ebedf0' }, horzLines: { color: '#ebedf0' } },
    rightPriceScale: { borderColor: '#c9cdd3' },
    // Several shown bars to a pixel where a column's extremes are given for a long span.
    timeScale: { borderColor: '#c9cdd3', timeVisible: data.intraday, secondsVisible: data.seconds, minBarSpacing: 0.01 },
    localization: { timeFormatter: timeText, priceFormatter: markText },
    crosshair: { mode: L.CrosshairMode.Normal },
  });
  const format = { type: 'custom', formatter: markText, minMove: 1e-9 };
  const common = { priceLineVisible: false, lastValueVisible: false, priceFormat: format };

  // The prices, and every series in its pane; legends[pane] lists what that pane's legend shows,
  // feeds what each library series is given.
  const prices = { close: floats(data.prices.close) };
  const bars = data.prices.open !== undefined;
  if (bars) for (const name of ['open', 'high', 'low']) prices[name] = floats(data.prices[name]);
  const values = data.series.map((s) => floats(s.values));
  const legends = [];
  const lines = [];  // the calls' lines, drawn thinner where bars outnumber pixels (see fitLineWidth)
  // { series, point(bar, next), columnar }: the library's series and its point at a shown bar; a
  // columnar one (the price bars, the volumes) has a point at the first bar of each pixel column
  // alone, standing for the bars up to the next column's (next), and nothing at the others.
  const feeds = [];
  const valuePoint = (array) => (bar) => Number.isNaN(array[bar]) ? { time: times[bar] } : { time: times[bar], value: array[bar] };
  data.panes.forEach((pane, index) => {
    const entries = [];
    if (pane.prices) {
      if (bars) {
        const series = chart.addSeries(L.BarSeries, Object.assign({ upColor: data.prices.up, downColor: data.prices.down,
                                                                     thinBars: true }, common), index);
        // A bar stands for the bars of its pixel column: the first open, the highest high, the
        // lowest low and the last close of them.
        feeds.push({ series, columnar: true, point: (bar, next) => {
          let high = -Infinity, low = Infinity;
          for (let b = bar; b < next; ++b) {
            if (prices.high[b] > high) high = prices.high[b];
            if (prices.low[b] < low) low = prices.low[b];
          }
          const open = prices.open[bar], close = prices.close[next - 1];
          return [open, high, low, close].some((v) => Number.isNaN(v) || !Number.isFinite(v))
            ? { time: times[bar] } : { time: times[bar], open, high, low, close };
        } });
        entries.push({ label: 'Prices', colour: data.prices.up, values: prices.open, parts: [['O', prices.open], ['H', prices.high],
                                                                                            ['L', prices.low], ['C', prices.close]] });
      } else {
        const series = chart.addSeries(L.LineSeries, Object.assign({ color: data.prices.colour, lineWidth: 1 }, common), index);
        feeds.push({ series, point: valuePoint(prices.close) });
        entries.push({ label: 'Close', colour: data.prices.colour, values: prices.close });
      }
    }
    if (pane.volume) {
      const volume = floats(data.prices.volume);
      const series = chart.addSeries(L.HistogramSeries, Object.assign({ base: 0, color: data.prices.volumeColour }, common), index);
      // A column stands for the bars of its pixel column: the most traded of them.
      feeds.push({ series, columnar: true, point: (bar, next) => {
        let most = -Infinity;
        for (let b = bar; b < next; ++b) if (volume[b] > most) most = volume[b];  // NaN is never more
        return Number.isFinite(most) ? { time: times[bar], value: most } : { time: times[bar] };
      } });
      entries.push({ label: 'Volume', colour: data.prices.volumeColour, values: volume });
    }
    for (const s of pane.series) {
      const spec = data.series[s];
      if (pane.signal) {
        const series = chart.addSeries(L.HistogramSeries, Object.assign({ base: 0 }, common), index);
        const plain = valuePoint(values[s]);
        feeds.push({ series, point: (bar) => {
          const point = plain(bar);
          if (point.value !== undefined) point.color = point.value >= 0 ? data.prices.up : data.prices.down;
          return point;
        } });
        entries.push({ label: spec.label, colour: data.prices.up, values: values[s] });
      } else {
        const series = chart.addSeries(L.LineSeries, Object.assign({ color: spec.colour, lineWidth: 2 }, common), index);
        feeds.push({ series, point: valuePoint(values[s]) });
        lines.push(series);
        entries.push({ label: spec.label, colour: spec.colour, values: values[s] });
      }
    }
    for (const s of pane.unseen) entries.push({ label: data.series[s].label, colour: '#c9cdd3', values: null });
    legends.push(entries);
  });

  // ---- the bars the library is given ----
  // Up to kWholeBars bars, all of them. Beyond, the library could not stay responsive: it is given
  // the bars that keep what each pixel column shows (for every line, a column's first and last bar
  // and the bars of its lowest and highest value; one price bar and one volume for the column),
  // over the whole span at the resolution of the whole, and over the bars in view at the resolution
  // of the zoom, refined whenever a zoom or pan settles. A pick is { bars, starts }: the bars given
  // and, among them, those that begin a pixel column.
  const kWholeBars = 20000;
  // Price bars and volumes need none of their own: a column's bar takes the extremes of its bars.
  // A close line and each series keep theirs.
  const extremeSources = (bars ? [] : [prices.close]).concat(values);
  function pickBars(from, to, columns, picked) {
    const span = to - from + 1;
    if (span <= columns * 4) {
      for (let bar = from; bar <= to; ++bar) {
        picked.bars.push(bar);
        picked.starts.push(bar);
      }
      return;
    }
    const chosen = [];
    for (let column = 0; column < columns; ++column) {
      const first = from + Math.floor(column * span / columns);
      const last = from + Math.floor((column + 1) * span / columns) - 1;
      if (last < first) continue;
      chosen.length = 0;
      chosen.push(first, last);
      for (const array of extremeSources) {
        let lowest = -1, highest = -1;
        for (let bar = first; bar <= last; ++bar) {
          const v = array[bar];
          if (Number.isNaN(v)) continue;
          if (lowest < 0 || v < array[lowest]) lowest = bar;
          if (highest < 0 || v > array[highest]) highest = bar;
        }
        if (lowest >= 0) chosen.push(lowest, highest);
      }
      chosen.sort((a, b) => a - b);
      for (let i = 0; i < chosen.length; ++i) if (i === 0 || chosen[i] !== chosen[i - 1]) picked.bars.push(chosen[i]);
      picked.starts.push(first);
    }
  }
  // The bars of `pick` that `keep` keeps.
  const partOf = (pick, keep) => ({ bars: pick.bars.filter(keep), starts: pick.starts.filter(keep) });
  const columns = () => Math.max(200, Math.round(chart.timeScale().width() || 1000));
  let shown = [];     // the bars given to the library, in order: logical index i is bar shown[i]
  let detail = null;  // { from, to, span }: the bars given at the zoom's resolution
  let overview = null;
  function give({ bars, starts }) {
    shown = bars;
    for (const feed of feeds) {
      const points = new Array(bars.length);
      let start = 0;  // the next column's first bar in starts
      for (let i = 0; i < bars.length; ++i) {
        const bar = bars[i];
        if (!feed.columnar) {
          points[i] = feed.point(bar);
        } else if (starts[start] === bar) {
          ++start;
          points[i] = feed.point(bar, start < starts.length ? starts[start] : count);
        } else {
          points[i] = { time: times[bar] };
        }
      }
      feed.series.setData(points);
    }
  }
  const noBars = () => ({ bars: [], starts: [] });
  // The logical index of `bar` among those shown (the one before it when it is not shown).
  function indexOf(bar) {
    let low = 0, high = shown.length - 1;
    while (low < high) {
      const middle = (low + high + 1) >> 1;
      if (shown[middle] <= bar) low = middle; else high = middle - 1;
    }
    return low;
  }
  function showBars(from, to) {
    chart.timeScale().setVisibleLogicalRange({ from: indexOf(from), to: indexOf(to) });
  }
  // Whole series for small files; for large ones, the overview with the bars `from` to `to` (the
  // view and as much again on each side) at the zoom's resolution.
  function refine(from, to) {
    if (count <= kWholeBars) return;
    const span = to - from + 1;
    if (!overview) {
      overview = noBars();
      pickBars(0, count - 1, columns(), overview);
    }
    // The overview holds views of three quarters of the bars and more; a finer view holds while the
    // bars in view stay within it and zoom by less than a factor of two.
    const whole = span * 4 >= count * 3;
    if (whole && detail.span === count) return;
    if (!whole && detail.span !== count && from >= detail.from && to <= detail.to && span * 2 > detail.span &&
        span <= detail.span) {
      return;
    }
    let picked;
    if (whole) {
      detail = { from: 0, to: count - 1, span: count };
      picked = overview;
    } else {
      const low = Math.max(0, from - span), high = Math.min(count - 1, to + span);
      detail = { from: low, to: high, span };
      const before = partOf(overview, (bar) => bar < low), after = partOf(overview, (bar) => bar > high);
      const within = noBars();
      pickBars(low, high, Math.round(columns() * (high - low + 1) / span), within);
      picked = { bars: [...before.bars, ...within.bars, ...after.bars],
                 starts: [...before.starts, ...within.starts, ...after.starts] };
    }
    give(picked);
    showBars(from, to);
  }
  // Lines two pixels wide while each bar has a pixel or more, one pixel where more points than
  // pixels are drawn: there a wide line is a blur, and the browser's drawing of it without a
  // graphics processor takes several frames where a thin one takes one (scripts/bench-chart-page.sh).
  let lineWidth = 2;
  function fitLineWidth(range) {
    const width = range.to - range.from > chart.timeScale().width() ? 1 : 2;
    if (width === lineWidth) return;
    lineWidth = width;
    for (const series of lines) series.applyOptions({ lineWidth });
  }
  // The bars in view when a zoom or pan settles, taken as each change comes (the bars given may
  // change before the wait is over).
  let refining = 0;
  let waiting = false;  // a refinement is due once the view settles
  chart.timeScale().subscribeVisibleLogicalRangeChange((range) => {
    if (range) fitLineWidth(range);
    if (!range || count <= kWholeBars) return;
    const at = (index) => shown[Math.max(0, Math.min(shown.length - 1, index))];
    const from = at(Math.floor(range.from)), to = at(Math.ceil(range.to));
    clearTimeout(refining);
    waiting = true;
    refining = setTimeout(() => {
      waiting = false;
      refine(from, to);
    }, 60);
  });
  if (count <= kWholeBars) {
    const every = Array.from({ length: count }, (_, bar) => bar);
    give({ bars: every, starts: every });
  } else {
    overview = noBars();
    pickBars(0, count - 1, columns(), overview);
    detail = { from: 0, to: count - 1, span: count };
    give(overview);
  }

  if (data.logarithmic) chart.priceScale('right', 0).applyOptions({ mode: L.PriceScaleMode.Logarithmic });

  // Pane heights in the proportions of the static chart: the prices 400, the volumes and a signal
  // 96, others 130.
  chart.panes().forEach((pane, index) => {
    const spec = data.panes[index];
    pane.setStretchFactor(spec.prices ? 400 : spec.volume || spec.signal ? 96 : 130);
  });

  // ---- legends ----
  const box = view.querySelector('.chart-box');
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
      chart.timeScale().setVisibleLogicalRange({ from: 0, to: shown.length - 1 });
      chart.panes().forEach((pane, index) => chart.priceScale('right', index).setAutoScale(true));
    };
    fit();
    requestAnimationFrame(() => requestAnimationFrame(fit));
  }
  function showLast(days) {
    const from = times[count - 1] - days * 86400;
    const first = Math.min(barAt(from) + (times[barAt(from)] < from ? 1 : 0), count - 1);
    refine(first, count - 1);
    chart.timeScale().setVisibleLogicalRange({ from: indexOf(first) - 0.5, to: shown.length - 0.5 });
  }
  view.querySelectorAll('nav button').forEach((button) => {
    button.addEventListener('click', () => {
      const days = Number(button.dataset.days);
      if (days > 0) showLast(days); else fitAll();
    });
  });
  view.querySelector('.chart').addEventListener('dblclick', fitAll);

  const resizing = new ResizeObserver(() => requestAnimationFrame(placeLegends));
  resizing.observe(box);
  showBar(count - 1);
  // Every bar in view once the chart has its size (before, the library keeps its own first view).
  requestAnimationFrame(() => {
    fitAll();
    placeLegends();
    requestAnimationFrame(() => requestAnimationFrame(() => {
      window.zpkChartReadyAt = performance.now();  // milliseconds since the page was asked for
      window.zpkChartReady = true;
    }));
  });
  // For the page's tests and for anyone scripting it: the chart and the bars' times.
  // settled(): no refinement is waiting for the view to settle.
  window.zpkChart = { chart, times, valueText, timeText, shownBars: () => shown, settled: () => !waiting };
  return {
    chart,
    remove() {
      resizing.disconnect();
      clearTimeout(refining);
      chart.remove();
      for (const legend of legendBoxes) legend.remove();
    },
  };
}

(function () {
  const data = document.getElementById('zpk-chart-data');
  if (data) zpkDrawChart(JSON.parse(data.textContent), document.body);
})();
