// The interactive chart of a large file in Debian's headless chromium: the page's size per bar, the
// time from asking for the page to its chart ready (drawn, every bar in view), and the time a wheel
// zoom takes to be drawn (the two frames after the library moved its range) and to be refined (the bars at the zoom's
// resolution given to the library), and the longest frame of a pan by dragging.
// scripts/bench-chart-page.sh writes the page and runs this.
//
//   node bench/chart_page_bench.mjs PLAYWRIGHT_DIR CHROMIUM PAGE.html BARS [REPETITIONS]
import { createRequire } from 'node:module';
import { statSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [playwright, executablePath, pagePath, barsText, repetitionsText] = process.argv.slice(2);
const bars = Number(barsText);
const repetitions = Number(repetitionsText ?? 3);
const { chromium } = createRequire(import.meta.url)(playwright);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const browser = await chromium.launch({ executablePath, args: ['--no-sandbox'] });
const loads = [], zooms = [], refinements = [], pans = [];
for (let run = 0; run < repetitions; ++run) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.goto(pathToFileURL(pagePath).href, { timeout: 120000 });
  await page.waitForFunction(() => window.zpkChartReady === true, null, { timeout: 120000, polling: 20 });
  loads.push(await page.evaluate(() => window.zpkChartReadyAt));
  await page.mouse.move(640, 300);
  // A wheel zoom as the mouse gives it, timed by the page's own clock.
  await page.evaluate(() => {
    window.zpkBench = { points: window.zpkChart.shownBars().length, range: null };
    window.zpkChart.chart.timeScale().subscribeVisibleLogicalRangeChange(() => {
      if (window.zpkBench.range === null) {
        window.zpkBench.range = performance.now();
        requestAnimationFrame(() => requestAnimationFrame(() => { window.zpkBench.drawn = performance.now(); }));
      }
      if (window.zpkChart.shownBars().length !== window.zpkBench.points && !window.zpkBench.refining) {
        window.zpkBench.refining = true;
        requestAnimationFrame(() => { window.zpkBench.refined = performance.now(); });
      }
    });
  });
  // Six notches: the view narrows to about half, which the overview alone no longer draws finely.
  for (let notch = 0; notch < 6; ++notch) await page.mouse.wheel(0, -300);
  await page.waitForFunction(() => window.zpkBench.drawn !== undefined, null, { timeout: 30000, polling: 5 });
  await page.waitForFunction(() => window.zpkBench.refined !== undefined, null, { timeout: 30000, polling: 5 });
  // From the library's first move of its range: to two frames later, and to the finer bars drawn.
  const [drawn, refined] = await page.evaluate(() => [window.zpkBench.drawn - window.zpkBench.range,
                                                     window.zpkBench.refined - window.zpkBench.range]);
  zooms.push(drawn);
  refinements.push(refined);
  // A pan: the mouse drags the view along in ten steps; the longest frame while it moves.
  await page.waitForFunction(() => window.zpkChart.settled(), null, { timeout: 30000, polling: 5 });
  await page.evaluate(() => {
    window.zpkFrames = { intervals: [], done: false };
    let last = performance.now();
    const tick = (now) => {
      window.zpkFrames.intervals.push(now - last);
      last = now;
      if (!window.zpkFrames.done) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
  await page.mouse.down();
  for (let step = 1; step <= 10; ++step) await page.mouse.move(640 - step * 30, 300);
  await page.mouse.up();
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  pans.push(await page.evaluate(() => {
    window.zpkFrames.done = true;
    return Math.max(...window.zpkFrames.intervals.slice(1));
  }));
  await page.close();
}
await browser.close();

const size = statSync(pagePath).size;
console.log(`chart page of ${bars.toLocaleString('en-US')} bars: ${(size / 1e6).toFixed(1)} MB, ${(size / bars).toFixed(1)} bytes per bar`);
console.log(`ready in ${median(loads).toFixed(0)} ms (median of ${repetitions}: ${loads.map((t) => t.toFixed(0)).join(', ')})`);
console.log(`wheel zoom drawn in ${median(zooms).toFixed(0)} ms, refined in ${median(refinements).toFixed(0)} ms ` +
            `(medians; drawn ${zooms.map((t) => t.toFixed(0)).join(', ')}; refined ${refinements.map((t) => t.toFixed(0)).join(', ')})`);
console.log(`pan: longest frame ${median(pans).toFixed(0)} ms (median; ${pans.map((t) => t.toFixed(0)).join(', ')})`);
