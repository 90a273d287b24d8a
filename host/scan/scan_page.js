// The scan report's own code, after the chart page's (zpkDrawChart): the table of every row,
// sorted by the column whose head is clicked (again: the other way) as zpkhost scan --sort orders
// it, filtered by the text typed, and the chart of the row chosen. zpkhost embeds this file into
// every report it writes (host/scan/scan_page.cpp).
(function () {
  'use strict';
  const report = JSON.parse(document.getElementById('zpk-scan-data').textContent);
  const charts = JSON.parse(document.getElementById('zpk-scan-charts').textContent);
  const table = document.getElementById('rows');
  const body = table.tBodies[0];
  const view = document.getElementById('chart-view');
  const columns = ['Symbol', 'Date', ...report.formulas, 'Error'];
  const errorColumn = columns.length - 1;

  const cell = (text) => { const td = document.createElement('td'); td.textContent = text; return td; };
  const rows = report.rows.map((row) => {
    const element = document.createElement('tr');
    element.append(cell(row.symbol), cell(row.date), ...row.values.map((value) => cell(value.text)), cell(row.error));
    if (row.error) element.classList.add('failed');
    if (row.chart !== null) {
      element.classList.add('charted');
      element.tabIndex = 0;
      element.addEventListener('click', () => show(entry));
      element.addEventListener('keydown', (event) => { if (event.key === 'Enter') show(entry); });
    }
    const entry = { row, element };
    return entry;
  });

  // The order of zpkhost scan --sort: by a formula, rows with a value before those without, values
  // largest first (smallest when ascending), ties by symbol; by another column, its text. Rows that
  // could not be scanned come last, by symbol, whatever the column.
  const bySymbol = (a, b) => (a.row.symbol < b.row.symbol ? -1 : a.row.symbol > b.row.symbol ? 1 : 0);
  function compare(a, b, column, ascending) {
    if (!!a.row.error !== !!b.row.error) return a.row.error ? 1 : -1;
    if (a.row.error && column !== errorColumn) return bySymbol(a, b);
    if (column >= 2 && column < errorColumn) {
      const x = a.row.values[column - 2].number, y = b.row.values[column - 2].number;
      if ((x === null) !== (y === null)) return x === null ? 1 : -1;
      if (x !== null && x !== y) return (x < y ? -1 : 1) * (ascending ? 1 : -1);
      return bySymbol(a, b);
    }
    const text = (entry) => (column === 0 ? entry.row.symbol : column === 1 ? entry.row.date : entry.row.error);
    const order = text(a) < text(b) ? -1 : text(a) > text(b) ? 1 : 0;
    return (order || bySymbol(a, b)) * (ascending ? 1 : -1);
  }

  let sorted = rows;
  const heads = columns.map((name, column) => {
    const head = document.createElement('th');
    head.textContent = name;
    head.addEventListener('click', () => sortBy(column));
    return head;
  });
  table.tHead.appendChild(document.createElement('tr')).append(...heads);

  // Sorts by `column` (0 the symbol, 2 the first formula); a formula largest first at the first
  // click, a text A to Z, the other way at the next.
  function sortBy(column, ascending) {
    const current = heads[column].getAttribute('aria-sort');
    if (ascending === undefined) {
      ascending = current ? current === 'descending' : !(column >= 2 && column < errorColumn);
    }
    heads.forEach((head) => head.removeAttribute('aria-sort'));
    heads[column].setAttribute('aria-sort', ascending ? 'ascending' : 'descending');
    sorted = [...rows].sort((a, b) => compare(a, b, column, ascending));
    render();
  }

  const filter = document.getElementById('filter');
  function render() {
    const words = filter.value.trim().toLowerCase();
    body.replaceChildren(...sorted.filter((entry) => !words || entry.element.textContent.toLowerCase().includes(words))
      .map((entry) => entry.element));
  }
  filter.addEventListener('input', render);

  let drawn = null;
  function show(entry) {
    rows.forEach((other) => other.element.classList.toggle('chosen', other === entry));
    view.hidden = false;
    if (drawn) drawn.remove();
    const data = charts[entry.row.chart];
    view.querySelector('h1').textContent = data.title;
    drawn = zpkDrawChart(data, view);
  }

  render();
  const first = rows.find((entry) => entry.row.chart !== null);
  if (first) show(first);
  // For the report's tests: the symbols in the table's order, sorting and choosing a row.
  window.zpkScan = {
    symbols: () => [...body.rows].map((row) => row.cells[0].textContent),
    sortBy,
    choose: (symbol) => show(rows.find((entry) => entry.row.symbol === symbol)),
  };
})();
