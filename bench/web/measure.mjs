// The page's cost beside its peer, the plainest page that shows the same
// pictures (peer.html): headless Chromium without a GPU, the intro at
// period speed in its animation, CPU time of all the browser's processes.
//
//   node bench/web/measure.mjs [--site build-web] [--seconds 6] [--rounds 3] [--sizes 1920x1080,1280x960] [--page index.html]
//
// BY_KIND=1 also prints the CPU of each kind of process (renderer, gpu-process, ...).
//
// Prints, for each window size, each page's share of a core, its display
// refreshes against the 70 a second the machine's clock asks for, and the
// ratio of the page's CPU to the peer's.
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");

function options(argv) {
  const result = { site: path.join(root, "build-web"), seconds: 6, rounds: 3, sizes: "1920x1080,1280x960" };
  for (let i = 0; i < argv.length; i += 2) result[argv[i].replace(/^--/, "")] = argv[i + 1];
  return result;
}

const Types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };

// The page's folder, and the peer next to it.
async function serve(site) {
  const server = http.createServer((request, response) => {
    const name = new URL(request.url, "http://host").pathname.slice(1) || "index.html";
    const file = name === "peer.html" ? path.join(here, "peer.html") : path.join(site, path.basename(name));
    fs.readFile(file, (error, data) => {
      if (error) return response.writeHead(404).end();
      response.writeHead(200, { "content-type": Types[path.extname(file)] || "application/octet-stream" });
      response.end(data);
    });
  });
  await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}/` };
}

// Clock ticks of CPU used so far by pid and every process below it.
function treeTicks(pid) {
  const parents = new Map(), ticks = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parents.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch { /* gone */ }
  }
  let total = 0;
  const kinds = {};
  for (const [candidate, used] of ticks) {
    for (let p = candidate; p > 1; p = parents.get(p) ?? 0) {
      if (p === pid) {
        total += used;
        if (process.env.BY_KIND) {
          let kind = "browser";
          try { kind = (fs.readFileSync(`/proc/${candidate}/cmdline`, "utf8").match(/--type=([a-z-]+)/) || [, "browser"])[1]; } catch {}
          kinds[kind] = (kinds[kind] || 0) + used;
        }
        break;
      }
    }
  }
  if (process.env.BY_KIND) treeTicks.kinds = kinds;
  return total;
}

function chromiumPath() {
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      try {
        fs.accessSync(path.join(folder, name), fs.constants.X_OK);
        return path.join(folder, name);
      } catch { /* next */ }
    }
  }
  return null;
}

async function measure(chromium, executablePath, url, width, height, seconds) {
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", `--window-size=${width},${height}`];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  // A server, to know the browser's process.
  const server = await chromium.launchServer({ executablePath, args });
  const browser = await chromium.connect(server.wsEndpoint());
  try {
    const page = await browser.newPage({ viewport: { width, height } });
    await page.goto(url);
    await page.waitForFunction(() => window.zelmot && zelmot.mode === 0x13 && zelmot.frame >= 30,
                               null, { timeout: 60000, polling: 50 });
    const pid = server.process().pid;
    const before = { ticks: treeTicks(pid), ...await page.evaluate(() => ({
      refreshes: zelmot.refreshes, presented: zelmot.presented, now: performance.now() })) };
    await page.waitForTimeout(seconds * 1000);
    const kindsBefore = treeTicks.kinds;
    const after = { ticks: treeTicks(pid), ...await page.evaluate(() => ({
      refreshes: zelmot.refreshes, presented: zelmot.presented, now: performance.now(), mode: zelmot.mode })) };
    const elapsed = (after.now - before.now) / 1000;
    if (process.env.BY_KIND) console.log(url, Object.entries(treeTicks.kinds).map(([k, v]) => k + " " + ((v - (kindsBefore[k] || 0)) / elapsed).toFixed(0) + "%").join(", "));
    return {
      cpu: (after.ticks - before.ticks) / ClockTicks / elapsed,
      refreshes: after.refreshes - before.refreshes,
      presented: after.presented - before.presented,
      expected: Math.round(elapsed * 70),
      stillAnimating: after.mode === 0x13,
    };
  } finally {
    await browser.close();
    await server.close();
  }
}

// /proc's unit of CPU time (USER_HZ): 100 on Linux everywhere.
const ClockTicks = 100;

// The one-file page opened from disk: milliseconds to its first screen.
async function firstScreen(chromium, executablePath, file) {
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking"];
  if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
  const browser = await chromium.launch({ executablePath, args });
  try {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(file).href);
    const seen = await page.waitForFunction(() => window.zelmot && zelmot.firstScreenMs, null, { timeout: 60000 });
    return seen.jsonValue();
  } finally {
    await browser.close();
  }
}

const median = values => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const opts = options(process.argv.slice(2));
  let chromium;
  try {
    ({ chromium } = await import(path.join(root, "tests", "web", "node_modules", "playwright-core", "index.mjs")));
  } catch {
    console.log("playwright-core is not installed (npm ci in tests/web): no web benchmark");
    return;
  }
  const executablePath = chromiumPath();
  if (!executablePath) {
    console.log("no chromium on PATH: no web benchmark");
    return;
  }
  if (!fs.existsSync(path.join(opts.site, "zelmot.wasm"))) {
    console.log(`no page in ${opts.site} (make web): no web benchmark`);
    return;
  }
  const { server, base } = await serve(path.resolve(opts.site));
  try {
    console.log(`headless ${path.basename(executablePath)} --disable-gpu, period speed, ${opts.seconds} s a round, ` +
                `median of ${opts.rounds} rounds; CPU of all its processes, 100 % = one core`);
    console.log("size        page                  CPU    refreshes shown / due     ratio");
    for (const size of opts.sizes.split(",")) {
      const [width, height] = size.split("x").map(Number);
      const results = { page: [], peer: [] };
      for (let round = 0; round < Number(opts.rounds); ++round) {
        for (const [name, file] of [["page", opts.page || "index.html"], ["peer", "peer.html"]]) {
          results[name].push(await measure(chromium, executablePath, base + file, width, height, Number(opts.seconds)));
        }
      }
      const cpu = {};
      for (const name of ["page", "peer"]) {
        const runs = results[name];
        cpu[name] = median(runs.map(r => r.cpu));
        const shown = median(runs.map(r => r.presented)), due = median(runs.map(r => r.expected));
        const refreshes = median(runs.map(r => r.refreshes));
        const label = name === "page" ? "index.html" : "peer.html";
        console.log(`${size.padEnd(11)} ${label.padEnd(18)} ${(cpu[name] * 100).toFixed(0).padStart(5)} %` +
                    `    ${String(refreshes).padStart(4)} (${shown} drawn) / ${due}` +
                    (name === "page" ? "" : `    ${(cpu.page / cpu.peer).toFixed(2)}x`) +
                    (runs.every(r => r.stillAnimating) ? "" : "   (the animation ended!)"));
      }
    }
    const file = path.join(path.resolve(opts.site), "zelmot.html");
    if (fs.existsSync(file)) {
      const times = [];
      for (let round = 0; round < 5; ++round) times.push(await firstScreen(chromium, executablePath, file));
      console.log(`zelmot.html: ${(fs.statSync(file).size / 1024).toFixed(0)} KiB, first screen opened from disk ` +
                  `${median(times).toFixed(0)} ms (median of 5)`);
    }
  } finally {
    server.close();
  }
}

main().catch(error => {
  console.error(error);
  process.exit(1);
});
