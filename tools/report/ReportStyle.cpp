// Style and script of the session report.
#include "ReportStyle.h"

// Page::Head writes this into the style element and adds the chip colours after it. The hidden
// rule needs its !important: rows and controls set a display of their own, which would otherwise
// keep a filtered row visible. The nth-child rules and the grid columns count the seven cells that
// Page::Row and the table head write, so a cell added or moved there means changing them here too,
// including the narrow layout, which keeps the first five. Rows out of view are not rendered until
// scrolled to; 35px stands in for their height.
const char kReportCss[] = R"css(
:root{--ink:#1f2430;--soft:#5b6372;--line:#dde1e8;--band:#f4f6f9;--bad:#c62828;--badbg:#fdecea;--ok:#2e7d32}
*{box-sizing:border-box}
[hidden]{display:none!important}
body{margin:0;font:14px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;color:var(--ink);background:#fff}
main{max-width:1280px;margin:0 auto;padding:20px 24px 40px}
h1{font-size:22px;margin:0 0 2px}
h2{font-size:17px;margin:28px 0 8px;padding-bottom:4px;border-bottom:1px solid var(--line)}
h3{font-size:13px;margin:0 0 6px;font-weight:600}
code,pre,.mono{font-family:ui-monospace,"SFMono-Regular",Menlo,Consolas,"DejaVu Sans Mono",monospace;font-size:12.5px}
.file{color:var(--soft);margin:0 0 14px;word-break:break-all}
.facts{display:flex;flex-wrap:wrap;gap:10px;margin:0}
.facts div{background:var(--band);border:1px solid var(--line);border-radius:8px;padding:8px 14px;min-width:150px}
.facts dt{font-size:11.5px;text-transform:uppercase;letter-spacing:.04em;color:var(--soft)}
.facts dd{margin:2px 0 0;font-size:17px;font-weight:600}
.facts dd small{font-size:12px;font-weight:400;color:var(--soft)}
.facts .bad dd{color:var(--bad)}.facts .good dd{color:var(--ok)}
.classes{list-style:none;padding:0;margin:14px 0 0;display:flex;flex-wrap:wrap;gap:6px 18px}
.chip{display:inline-block;width:11px;height:11px;border-radius:3px;margin-right:6px;vertical-align:-1px}
.count{color:var(--soft);margin-left:4px}
.sub,.note{color:var(--soft);margin:4px 0 10px}
.note.left-out{background:#fff8e1;border:1px solid #f2d98b;border-radius:6px;padding:8px 12px;color:var(--ink)}
.damage-list{background:var(--badbg);border:1px solid #f3b8b3;border-radius:8px;padding:10px 14px 10px 30px;margin:0}
.damage-list li{margin:2px 0}.damage-list code{color:var(--bad);font-weight:600}
svg.chart{width:100%;height:auto;display:block;background:#fff;border:1px solid var(--line);border-radius:8px}
svg .grid line{stroke:#eef0f4}svg .axis{stroke:#9aa3b2;stroke-width:1}
svg .scale text{font-size:11px;fill:var(--soft);text-anchor:end}
svg .hit{fill:transparent}svg a:hover rect:not(.hit){opacity:.75}
svg rect.answer{opacity:.55}svg rect.damage{fill:var(--bad)}
svg .empty{font-size:14px;fill:var(--soft);text-anchor:middle}
svg.durations .label{font-size:12px;text-anchor:end;fill:var(--ink)}
svg.durations .value,svg.durations .note{font-size:11.5px;fill:var(--soft)}
svg.durations .max{fill:#c9d6ee}svg.durations .p95{fill:#7f9fd6}svg.durations .median{fill:#2f5aa8}
.legend{display:flex;flex-wrap:wrap;gap:6px 18px;margin:8px 0 0;color:var(--soft);font-size:12.5px}
.legend .dmg{background:var(--bad)}
#controls{display:flex;flex-wrap:wrap;align-items:center;gap:10px 18px;margin:0 0 10px}
#controls select,#controls input{font:inherit;padding:5px 8px;border:1px solid #c5cbd5;border-radius:6px}
#controls input{width:280px}#shown{color:var(--soft)}
.table{border:1px solid var(--line);border-radius:8px;overflow:hidden}
.row{display:grid;grid-template-columns:58px 62px minmax(120px,200px) 118px 118px 150px minmax(0,1fr);gap:0 12px;align-items:center;padding:6px 12px}
.row.head{background:var(--band);font-size:11.5px;text-transform:uppercase;letter-spacing:.04em;color:var(--soft);font-weight:600}
.x{border-top:1px solid var(--line);content-visibility:auto;contain-intrinsic-size:auto 35px}
.x>.row,.x>summary{list-style:none}
.x>summary{cursor:pointer}.x>summary::-webkit-details-marker{display:none}
.x>summary:hover{background:#f7f9fc}.x[open]>summary{background:#eef3fb}
.x.bad>summary,.x.bad.row{box-shadow:inset 3px 0 0 var(--bad)}
.row>:nth-child(-n+2){color:var(--soft);font-variant-numeric:tabular-nums}
.row>:nth-child(4),.row>:nth-child(5){font-variant-numeric:tabular-nums;white-space:nowrap}
.row small{color:var(--soft)}
.row>:nth-child(3),.row>:nth-child(7){white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.row>:nth-child(7){color:#384152;font-family:ui-monospace,Menlo,Consolas,monospace;font-size:12px}
.row.head>*{color:var(--soft);font:inherit}
summary>:first-child::before{content:"\25B8";display:inline-block;width:14px;color:#9aa3b2}
.x[open]>summary>:first-child::before{content:"\25BE"}
.row em,.badge{display:inline-block;font-style:normal;font-size:11px;padding:1px 7px;border-radius:10px;margin:1px 4px 1px 0;background:#e8ebf0;color:#384152;white-space:nowrap}
.row em.bad{background:var(--badbg);color:var(--bad);font-weight:600}.row em.crunch{background:#fff1dc;color:#8a4b00}
.row em.key{background:#e7f4ec;color:#1f6b3a}
.body{display:grid;grid-template-columns:minmax(0,1fr);gap:14px;padding:10px 14px 16px 70px;background:#fbfcfe;border-top:1px dashed var(--line)}
.side{min-width:0}.side h3 code{font-weight:400;color:var(--soft)}
table.items{border-collapse:collapse;width:100%;max-width:980px;table-layout:fixed}
table.items td{border-top:1px solid #edf0f4;padding:3px 6px;vertical-align:top;word-break:break-word}
table.items td.n{width:40px;color:var(--soft);text-align:right;font-variant-numeric:tabular-nums}
table.items td.k{width:64px;color:var(--soft)}
table.items tr.hdr td{background:#f3f0fa}
.str{font-family:ui-monospace,Menlo,Consolas,monospace;font-size:12.5px;white-space:pre-wrap}
.str.secret{background:#e7f4ec;border-radius:3px;padding:0 3px}
pre.hex{margin:3px 0 0;white-space:pre;overflow-x:auto;color:#384152}pre.hex .off{color:#9aa3b2}pre.hex .asc{color:#1f6b3a}
.len{color:var(--soft)}.cut{color:#8a4b00;font-size:12px}
.problem{color:var(--bad);background:var(--badbg);border-radius:4px;padding:4px 8px;margin:6px 0 0}
.missing{color:var(--soft);font-style:italic}
footer{color:var(--soft);font-size:12px;margin-top:28px}
@media (max-width:900px){.row{grid-template-columns:48px 50px 1fr 96px 96px}.row>:nth-child(n+6){display:none}.body{grid-template-columns:1fr;padding-left:14px}}
)css";

// Runs at the end of the body, when the rows and controls it looks up exist. The address has two
// forms: one with "=" sets the filter, "#x12" names a row. The order at the end matters: apply
// hides rows by the filter taken from the address, and openTarget then clears that filter if its
// row is hidden. Row texts are gathered at the first search only and kept, so rows must not change
// afterwards. Typing waits 200 ms when there are more than 5000 rows. replaceState fires no
// hashchange, so writing the address does not start another round.
const char kReportScript[] = R"js(
(function () {
  'use strict';
  var rows = Array.prototype.slice.call(document.querySelectorAll('#exchanges .x'));
  var texts = null;
  var select = document.getElementById('class-filter');
  var search = document.getElementById('search');
  var shown = document.getElementById('shown');
  document.getElementById('controls').hidden = false;

  // Thin spaces between groups of three digits, as in the rest of the page.
  function grouped(n) { return String(n).replace(/\B(?=(\d{3})+$)/g, '\u2009'); }

  function apply() {
    var wanted = select.value;
    var q = search.value.trim().toLowerCase();
    if (q && !texts) texts = rows.map(function (r) { return r.textContent.toLowerCase(); });
    var n = 0;
    for (var i = 0; i < rows.length; i++) {
      var r = rows[i];
      var show = (!wanted || r.getAttribute('data-class') === wanted) && (!q || texts[i].indexOf(q) >= 0);
      if (r.hidden === show) r.hidden = !show;
      if (show) n++;
    }
    shown.textContent = grouped(n) + ' of ' + grouped(rows.length) + ' exchanges shown';
  }

  function fromAddress() {
    var hash = location.hash.slice(1);
    if (hash.indexOf('=') < 0) return false;
    var params = new URLSearchParams(hash);
    var wanted = params.get('class') || '';
    var known = Array.prototype.some.call(select.options, function (o) { return o.value === wanted; });
    select.value = known ? wanted : '';
    search.value = params.get('q') || '';
    return true;
  }

  function toAddress() {
    var params = new URLSearchParams();
    if (select.value) params.set('class', select.value);
    if (search.value) params.set('q', search.value);
    var hash = params.toString();
    history.replaceState(null, '', hash ? '#' + hash : location.pathname + location.search);
  }

  // A chart bar links to its row: show it, open it.
  function openTarget() {
    var m = /^#x(\d+)$/.exec(location.hash);
    if (!m) return;
    var row = document.getElementById('x' + m[1]);
    if (!row) return;
    if (row.hidden) { select.value = ''; search.value = ''; apply(); }
    if (row.tagName === 'DETAILS') row.open = true;
    row.scrollIntoView({block: 'center'});
  }

  var pending = 0;
  search.addEventListener('input', function () {
    clearTimeout(pending);
    pending = setTimeout(function () { apply(); toAddress(); }, rows.length > 5000 ? 200 : 0);
  });
  select.addEventListener('change', function () { apply(); toAddress(); });
  window.addEventListener('hashchange', function () { if (fromAddress()) apply(); else openTarget(); });
  fromAddress();
  apply();
  openTarget();
})();
)js";
