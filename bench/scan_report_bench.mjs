// The scan report of many securities in Debian's headless chromium: the page's size, the time from
// asking for it to its table and first chart ready, and the time a sort of every row by a column
// takes (medians). scripts/bench-chart-page.sh writes the report and runs this.
//
//   node bench/scan_report_bench.mjs PLAYWRIGHT_DIR CHROMIUM REPORT.html ROWS [REPETITIONS]
import { createRequire } from 'node:module';
import { statSync } from 'node:fs';
import { pathToFileURL } from 'node:url';

const [playwright, executablePath, reportPath, rowsText, repetitionsText] = process.argv.slice(2);
const repetitions = Number(repetitionsText ?? 3);
const { chromium } = createRequire(import.meta.url)(playwright);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const browser = await chromium.launch({ executablePath, args: ['--no-sandbox'] });
const loads = [], sorts = [];
for (let run = 0; run < repetitions; ++run) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  await page.goto(pathToFileURL(reportPath).href, { timeout: 120000 });
  await page.waitForFunction(() => window.zpkScan !== undefined && window.zpkChartReady === true, null,
                             { timeout: 120000, polling: 20 });
  loads.push(await page.evaluate(() => window.zpkChartReadyAt));
  // A sort by the second formula's column, timed to the rows drawn in their new order.
  sorts.push(await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    document.querySelectorAll('th')[2].click();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
  })));
  await page.close();
}
await browser.close();

const size = statSync(reportPath).size;
console.log(`scan report of ${Number(rowsText).toLocaleString('en-US')} rows: ${(size / 1e6).toFixed(2)} MB`);
console.log(`ready with its first chart in ${median(loads).toFixed(0)} ms (median of ${repetitions}: ${loads.map((t) => t.toFixed(0)).join(', ')})`);
console.log(`sort of every row by a column drawn in ${median(sorts).toFixed(0)} ms (${sorts.map((t) => t.toFixed(0)).join(', ')})`);
