// zpkhost run --chart page.html in Debian's headless chromium, driven by playwright-core: the page
// opens from disk with no console error and no request, draws every pane of the static chart, its
// crosshair legend says what `zpkhost run` prints for the bar under the mouse, and the wheel and a
// double-click zoom and fit. Each case leaves a screenshot in ZPK_SCREENSHOTS.
//
// ctest runs it (label browser) with ZPK_HOST, ZPK_PLAYWRIGHT (the unpacked npm package),
// ZPK_CHROMIUM, ZPK_PRICES (examples/prices.csv), ZPK_WORK and ZPK_SCREENSHOTS set.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run this test through ctest`);
  return value;
};
const host = env('ZPK_HOST');
const { chromium } = createRequire(import.meta.url)(env('ZPK_PLAYWRIGHT'));
const work = env('ZPK_WORK');
const screenshots = env('ZPK_SCREENSHOTS');
mkdirSync(work, { recursive: true });
mkdirSync(screenshots, { recursive: true });

// The run every case looks at: 2018's bars, an overlay whose first 19 bars are empty, a channel
// over the prices, the volumes below them, the cycle period's average in a pane of its own and a
// +1/-1 signal below it.
const formulas = ['MyMov(close, 20, Exponential)', 'ChannelHigh(close, 1, 0)',
                  'MyMov(BrevanePeriod(close), 10, Exponential)', 'AmbrelFunc'];
const runArgs = ['run', '--prices', env('ZPK_PRICES'), '-m', 'Brevane', '-m', 'ZENOBAR', '-m', 'Ambrel',
                 ...formulas, '--range', ':2018-12-31'];
const expectedPanes = [['Prices', formulas[0], formulas[1]], ['Volume'], [formulas[2]], [formulas[3]]];

// What zpkhost run prints for each bar: the CSV's rows by date, each formula's text as printed.
function printedRows() {
  const lines = execFileSync(host, runArgs, { encoding: 'utf8' }).trim().split('\n');
  const rows = new Map();
  for (const line of lines.slice(1)) {
    const [date, ...values] = line.split(',');
    rows.set(date, values);
  }
  return rows;
}

let browser, page, rows;
const problems = [];
const requests = [];
const pagePath = join(work, 'chart.html');
const svgPath = join(work, 'chart.svg');

before(async () => {
  execFileSync(host, [...runArgs, '--chart', pagePath]);
  execFileSync(host, [...runArgs, '--chart', svgPath]);
  rows = printedRows();
  // A time zone far from UTC: the page must show the file's dates and times unshifted all the same.
  browser = await chromium.launch({ executablePath: env('ZPK_CHROMIUM'), args: ['--no-sandbox'],
                                    env: { ...process.env, TZ: 'Pacific/Auckland' } });
  page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  page.on('pageerror', (error) => problems.push(String(error)));
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(pathToFileURL(pagePath).href);
  await page.waitForFunction(() => window.zpkChartReady === true, null, { timeout: 10000 });
});

after(async () => { await browser?.close(); });

const shot = (name) => page.screenshot({ path: join(screenshots, `${name}.png`) });

// The legend of each pane: the labels of its entries, and their values' texts by label.
const legends = () => page.evaluate(() => [...document.querySelectorAll('.legend')].map((legend) => ({
  labels: [...legend.querySelectorAll('.entry')].map((entry) => entry.dataset.label),
  values: Object.fromEntries([...legend.querySelectorAll('.entry')].map((entry) =>
    [entry.dataset.label, entry.querySelector('.value').textContent])),
  date: legend.querySelector('.date')?.textContent,
})));

// Where bar `index` (from 0) is on the screen, halfway down the price pane.
const pointAtBar = (index) => page.evaluate((bar) => {
  const { chart, times } = window.zpkChart;
  const box = document.getElementById('chart').getBoundingClientRect();
  const x = chart.timeScale().timeToCoordinate(times[bar < 0 ? times.length + bar : bar]);
  return { x: box.left + x, y: box.top + chart.panes()[0].getHeight() / 2 };
}, index);

const visibleBars = () => page.evaluate(() => {
  const range = window.zpkChart.chart.timeScale().getVisibleLogicalRange();
  return range.to - range.from;
});
// Every bar is in view: the visible range reaches from the first to the last.
// (The page fits again once the new range is drawn: a slow machine may take some frames.)
const assertShowsAll = async (what) => {
  await page.waitForFunction(() => {
    const range = window.zpkChart.chart.timeScale().getVisibleLogicalRange();
    return range.from <= 0 && range.to >= 259;
  }, null, { timeout: 3000 }).catch(() => {});
  const range = await page.evaluate(() => window.zpkChart.chart.timeScale().getVisibleLogicalRange());
  assert.ok(range.from <= 0 && range.to >= 259, `${what}: bars ${range.from} to ${range.to} in view`);
};

test('the page opens from disk with no console error and no request but its own', async () => {
  await shot('opened');
  assert.deepEqual(problems, []);
  assert.deepEqual(requests, [pathToFileURL(pagePath).href]);
  // The static chart's title, as its SVG writes it.
  const svgTitle = readFileSync(svgPath, 'utf8').match(/font-weight="bold"[^>]*>([^<]*)</)[1];
  assert.equal(svgTitle, 'prices.csv  ·  2018-01-02 to 2018-12-31  ·  260 bars');
  assert.equal(await page.locator('h1').textContent(), svgTitle);
  assert.equal(await page.title(), svgTitle.replace(/ +/g, ' '));
  await assertShowsAll('at first');
});

test("the panes are the static chart's, and each has drawn pixels", async () => {
  const panes = (await legends()).map((legend) => legend.labels);
  assert.deepEqual(panes, expectedPanes);
  // The SVG chart of the same run frames one plot per pane.
  const frames = readFileSync(svgPath, 'utf8').match(/<rect [^>]*stroke="#c9cdd3"/g) ?? [];
  assert.equal(frames.length, panes.length);
  const inked = await page.evaluate(() => window.zpkChart.chart.panes().map((pane) => {
    let count = 0;
    for (const canvas of pane.getHTMLElement().querySelectorAll('canvas')) {
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      for (let i = 0; i < pixels.length; i += 4) {
        if (pixels[i + 3] > 0 && (pixels[i] < 200 || pixels[i + 1] < 200 || pixels[i + 2] < 200)) ++count;
      }
    }
    return count;
  }));
  assert.equal(inked.length, expectedPanes.length);
  for (const [pane, count] of inked.entries()) assert.ok(count > 200, `pane ${pane} has ${count} drawn pixels`);
});

test('at the last bar the legend says what zpkhost run prints for it', async () => {
  const at = await pointAtBar(-1);
  await page.mouse.move(at.x, at.y);
  await page.waitForTimeout(100);
  await shot('last-bar');
  const shown = await legends();
  assert.equal(shown[0].date, '2018-12-31');
  const printed = rows.get('2018-12-31');
  const values = Object.assign({}, ...shown.map((legend) => legend.values));
  assert.deepEqual(formulas.map((formula) => values[formula]), printed);
  assert.match(values.Prices, /^O \S+  H \S+  L \S+  C \S+$/);
  // The volume as the file gives it.
  const fileRow = readFileSync(env('ZPK_PRICES'), 'utf8').split('\n').find((line) => line.startsWith('2018-12-31,'));
  assert.equal(values.Volume, fileRow.split(',')[5]);
});

test("at a bar before a call's first value the legend shows that call empty", async () => {
  const at = await pointAtBar(5);
  await page.mouse.move(at.x, at.y);
  await page.waitForTimeout(100);
  await shot('early-bar');
  const shown = await legends();
  const printed = rows.get(shown[0].date);
  assert.ok(printed, `no printed row for ${shown[0].date}`);
  const values = Object.assign({}, ...shown.map((legend) => legend.values));
  assert.equal(values[formulas[0]], '');
  assert.deepEqual(formulas.map((formula) => values[formula]), printed);
});

test('the wheel zooms in and a double-click shows everything again', async () => {
  const all = await visibleBars();
  await assertShowsAll('at first');
  const at = await pointAtBar(-40);
  await page.mouse.move(at.x, at.y);
  for (let i = 0; i < 5; ++i) await page.mouse.wheel(0, -300);
  await page.waitForTimeout(200);
  await shot('zoomed');
  const zoomed = await visibleBars();
  assert.ok(zoomed < all * 0.8, `the wheel left ${zoomed} of ${all} bars in view`);
  await page.mouse.dblclick(at.x, at.y);
  await page.waitForTimeout(200);
  await shot('fitted');
  await assertShowsAll('after the double-click');
});

test('the range buttons show the last month and all', async () => {
  await page.getByRole('button', { name: '1M' }).click();
  await page.waitForTimeout(100);
  await shot('last-month');
  const month = await visibleBars();
  assert.ok(month >= 19 && month <= 25, `the last month shows ${month} bars`);
  await page.getByRole('button', { name: 'All' }).click();
  await page.waitForTimeout(100);
  await assertShowsAll('after All');
});

// A file of 60,000 daily bars with one spike: the library is given each pixel column's extremes,
// the spike in the price bar that stands for it, and finer bars once a zoom settles; the legend still reads every bar.
test('a long file keeps its spike and refines on zoom', async () => {
  const bars = 60000, spike = 31234;
  const lines = ['Date,Open,High,Low,Close'];
  let price = 100, day = Date.UTC(1800, 0, 1);
  for (let bar = 0; bar < bars; ++bar, day += 86400000) {
    const open = price;
    price = Math.max(1, price + Math.sin(bar / 97) * 0.8 + Math.cos(bar / 13) * 0.5);
    const high = bar === spike ? 5000 : Math.max(open, price) + 0.5;
    lines.push(`${new Date(day).toISOString().slice(0, 10)},${open.toFixed(2)},${high.toFixed(2)},` +
               `${(Math.min(open, price) - 0.5).toFixed(2)},${price.toFixed(2)}`);
  }
  const pricesPath = join(work, 'long.csv');
  const longPage = join(work, 'long.html');
  writeFileSync(pricesPath, lines.join('\n') + '\n');
  const longArgs = ['run', '--prices', pricesPath, '-m', 'ZENOBAR', 'MyMov(close, 20, Exponential)'];
  const printed = execFileSync(host, longArgs, { encoding: 'utf8', maxBuffer: 1 << 26 }).trim().split('\n');
  execFileSync(host, [...longArgs, '--chart', longPage], { stdio: 'ignore' });

  const long = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  long.on('pageerror', (error) => errors.push(String(error)));
  await long.goto(pathToFileURL(longPage).href);
  await long.waitForFunction(() => window.zpkChartReady === true, null, { timeout: 30000 });
  await long.screenshot({ path: join(screenshots, 'long.png') });
  const given = await long.evaluate(() => window.zpkChart.shownBars().length);
  assert.ok(given < bars / 2, `the library was given ${given} of ${bars} bars`);
  // The price bar that stands for the spike's reaches up to it.
  const highest = await long.evaluate(() => Math.max(...window.zpkChart.chart.panes()[0].getSeries()[0].data()
    .map((bar) => bar.high ?? -Infinity)));
  assert.equal(highest, 5000);
  const legend = await long.evaluate(() => document.querySelector('.entry[data-label="MyMov(close, 20, Exponential)"] .value').textContent);
  assert.equal(legend, printed[printed.length - 1].split(',')[1]);

  await long.mouse.move(900, 300);
  for (let notch = 0; notch < 10; ++notch) await long.mouse.wheel(0, -300);
  // Refined, and no refinement left waiting for the view to settle (on a loaded machine the
  // notches come slowly, and the first refinement may be of a view the later ones narrowed).
  const refined = (before) => window.zpkChart.shownBars().length !== before && window.zpkChart.settled();
  await long.waitForFunction(refined, given, { timeout: 10000 });
  await long.waitForTimeout(200);
  await long.waitForFunction(refined, given, { timeout: 10000 });
  await long.screenshot({ path: join(screenshots, 'long-zoomed.png') });
  const view = await long.evaluate(() => {
    const { chart } = window.zpkChart;
    const shown = window.zpkChart.shownBars();
    const range = chart.timeScale().getVisibleLogicalRange();
    const first = shown[Math.max(0, Math.floor(range.from))], last = shown[Math.min(shown.length - 1, Math.ceil(range.to))];
    return { first, last, inView: shown.filter((bar) => bar >= first && bar <= last).length };
  });
  // Finer than the whole: more bars given in view than pixel columns allow for the whole span.
  assert.ok(view.last - view.first < bars * 0.75, `the zoom left bars ${view.first} to ${view.last} in view`);
  assert.ok(view.inView > 1000, `only ${view.inView} bars given in view after the zoom`);
  assert.deepEqual(errors, []);
  await long.close();
});

// Five-minute bars: the legend and the time axis give the file's times of day, in its own clock.
test('intraday bars show the times of day the file gives', async () => {
  const pricesPath = join(env('ZPK_PRICES'), '..', 'securities', 'FX5M.csv');
  const intradayPage = join(work, 'intraday.html');
  const args = ['run', '--prices', pricesPath, '-m', 'ZENOBAR', 'MyMov(close, 5, Simple)'];
  const printed = execFileSync(host, args, { encoding: 'utf8' }).trim().split('\n');
  execFileSync(host, [...args, '--chart', intradayPage], { stdio: 'ignore' });
  const intraday = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await intraday.goto(pathToFileURL(intradayPage).href);
  await intraday.waitForFunction(() => window.zpkChartReady === true, null, { timeout: 10000 });
  await intraday.screenshot({ path: join(screenshots, 'intraday.png') });
  const shown = await intraday.evaluate(() => ({
    date: document.querySelector('.legend .date').textContent,
    value: document.querySelector('.entry[data-label="MyMov(close, 5, Simple)"] .value').textContent,
    zone: Intl.DateTimeFormat().resolvedOptions().timeZone,
  }));
  assert.equal(shown.zone, 'Pacific/Auckland');
  const [date, value] = printed[printed.length - 1].split(',');
  assert.equal(shown.date, date.slice(0, 16));  // 2025-08-29 15:55
  assert.equal(shown.value, value);
  await intraday.close();
});

// zpkhost scan --report: every row in a table that sorts as --sort does and filters by text, the
// errors in their rows, and the chart of the row chosen.
test('the scan report sorts as zpkhost scan --sort and opens a row\'s chart', async () => {
  const folder = join(env('ZPK_PRICES'), '..', 'securities');
  const formulas = ['close > ChannelHigh(high, 1, 0)', 'close - MyMov(close, 20, Simple)'];
  const scan = (...more) => {
    try {
      return execFileSync(host, ['scan', '--prices', folder, '-m', 'Brevane', '-m', 'ZENOBAR', ...formulas, ...more],
                          { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    } catch (error) {
      return error.stdout;  // exit status 1: some securities could not be scanned
    }
  };
  const symbolsOf = (csv) => csv.trim().split('\n').slice(1).map((line) => line.split(',')[0]);
  const reportPath = join(work, 'scan.html');
  const printed = scan('--report', reportPath);
  const report = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const errors = [];
  report.on('pageerror', (error) => errors.push(String(error)));
  report.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  await report.goto(pathToFileURL(reportPath).href);
  await report.waitForFunction(() => window.zpkScan !== undefined && window.zpkChartReady === true, null, { timeout: 10000 });
  assert.deepEqual(await report.evaluate(() => window.zpkScan.symbols()), symbolsOf(printed));

  await report.getByRole('columnheader', { name: formulas[1] }).click();
  assert.deepEqual(await report.evaluate(() => window.zpkScan.symbols()), symbolsOf(scan('--sort', '2')));
  await report.getByRole('columnheader', { name: formulas[1] }).click();
  assert.deepEqual(await report.evaluate(() => window.zpkScan.symbols()), symbolsOf(scan('--sort', '2', '--ascending')));
  await report.screenshot({ path: join(screenshots, 'scan-sorted.png') });

  // The rows that could not be scanned say why, in their rows.
  const globex = await report.getByRole('row', { name: /GLOBEX/ }).textContent();
  assert.match(globex, /the price file has no High column/);
  await report.getByRole('searchbox').fill('glob');
  assert.deepEqual(await report.evaluate(() => window.zpkScan.symbols()), ['GLOBEX']);
  await report.getByRole('searchbox').fill('');

  await report.getByRole('row', { name: /^BRAU/ }).click();
  await report.waitForTimeout(300);
  await report.screenshot({ path: join(screenshots, 'scan-chart.png') });
  const chart = await report.evaluate(() => ({
    title: document.querySelector('#chart-view h1').textContent,
    value: document.querySelector('.entry[data-label="close - MyMov(close, 20, Simple)"] .value').textContent,
    panes: window.zpkChart.chart.panes().length,
  }));
  assert.match(chart.title, /^BRAU  ·  .* to 2025-08-29  ·  440 bars$/);
  const brau = printed.trim().split('\n').find((line) => line.startsWith('BRAU,'));
  assert.equal(chart.value, brau.split(',')[3]);
  assert.equal(chart.panes, 4);  // the prices, their volumes, the breakout's signal and the difference
  assert.deepEqual(errors, []);
  await report.close();
});
