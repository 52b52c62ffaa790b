// The web page in headless Chromium, against the desktop program.
//
//   node page_test.mjs CASE --site DIR --program ZELMOT --trailer BIN [--chromium PATH]
//                     [--assets ZELMOT-ASSETS] [--dos IMAGE]
//
// CASE: snapshots, file, canvas, keys, settings, touch, replay, capture,
// access, hidden; maker, maker-downloads, maker-refusals, maker-access
// (zelmot-maker.html against zelmot-assets fit and the DOS image it
// carries).  Exits 77 (skipped) when playwright-core is not installed
// (npm ci in tests/web), or for the maker's cases without the maker.  Every wait is for something the page shows, with
// a deadline only a hang reaches.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const Skip = 77;
const here = path.dirname(fileURLToPath(import.meta.url));

function fail(message) {
  console.error("FAIL: " + message);
  process.exitCode = 1;
}

function check(condition, message) {
  if (!condition) fail(message);
  return condition;
}

function options(argv) {
  const result = { case: argv[0] };
  for (let i = 1; i < argv.length; i += 2) result[argv[i].replace(/^--/, "")] = argv[i + 1];
  for (const name of ["site", "program", "trailer"]) {
    if (!result[name]) throw new Error("missing --" + name);
  }
  return result;
}

// The chromium on PATH (or named by --chromium / CHROMIUM); never a download.
function findChromium(given) {
  if (given) return given;
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch { /* next */ }
    }
  }
  return null;
}

const Types = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };

// The page's folder over http on 127.0.0.1.
async function serve(folder) {
  const server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, "http://host").pathname);
    if (name.endsWith("/")) name += "index.html";
    const file = path.join(folder, path.normalize(name));
    if (!file.startsWith(folder + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    fs.readFile(file, (error, data) => {
      if (error) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { "content-type": Types[path.extname(file)] || "application/octet-stream" });
      response.end(data);
    });
  });
  await new Promise(resolve => server.listen(0, "127.0.0.1", resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}/` };
}

// The desktop program, headless, with the same trailer: its snapshot files
// and how many times it read port 60h.
function runNative(program, trailer, environment, pictures = false) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "zelmot-native-"));
  fs.writeFileSync(path.join(folder, "zelmot.exe"),
                   Buffer.concat([fs.readFileSync(program), fs.readFileSync(trailer)]), { mode: 0o755 });
  const run = spawnSync("./zelmot.exe", [], {
    cwd: folder,
    env: { ...process.env, ZELMOT_VIDEO: "none", ZELMOT_SNAPSHOT_DIR: "snapshots", ZELMOT_TRACE: "trace.jsonl",
           ...environment },
    timeout: 600000,
  });
  const snapshots = {};
  // The machine state; the desktop's pictures (.png) have no page counterpart.
  for (const name of fs.readdirSync(path.join(folder, "snapshots")).filter(n => pictures || !n.endsWith(".png"))) {
    snapshots[name] = fs.readFileSync(path.join(folder, "snapshots", name));
  }
  const polls = fs.readFileSync(path.join(folder, "trace.jsonl"), "utf8").split("\n")
    .filter(line => line.includes('"ev":"poll"')).length;
  fs.rmSync(folder, { recursive: true, force: true });
  return { status: run.status, snapshots, polls };
}

const Deadline = 60000;

async function waitFor(page, predicate, argument, what, timeout = Deadline) {
  try {
    await page.waitForFunction(predicate, argument, { timeout, polling: 20 });
    return true;
  } catch {
    fail("timed out waiting for " + what + "; page says: " +
         await page.evaluate(() => document.getElementById("status").textContent));
    return false;
  }
}

// Run through to the end with scripted Esc at max speed: every snapshot the
// page took matches the desktop's byte for byte.
async function snapshotsCase(page, base, opts, address = base) {
  const settings = { speed: "max", keys: "esc@200", snapshot_at: "1,60,230,exit" };
  await page.goto(address + "?" + new URLSearchParams(settings));
  if (!await waitFor(page, () => window.zelmot && window.zelmot.ended, null, "the end")) return;
  const web = await page.evaluate(() => ({
    exitCode: zelmot.exitCode, mode: zelmot.mode, frame: zelmot.frame,
    snapshots: Object.fromEntries(Object.entries(zelmot.snapshots).map(([k, v]) => [k, Array.from(v)])),
    status: document.getElementById("status").textContent,
    hintHidden: document.getElementById("hint").hidden,
  }));
  const native = runNative(opts.program, opts.trailer,
                           { ZELMOT_SPEED: "max", ZELMOT_KEYS: "esc@200", ZELMOT_SNAPSHOT_AT: "1,60,230,exit" });
  check(native.status === 0, "the desktop run ended with " + native.status);
  check(web.exitCode === 0, "the page's exit code is " + web.exitCode);
  check(web.status === "Exit code 0", "the line under the canvas says \"" + web.status + "\"");
  check(web.hintHidden, "the hint is still shown after the end");
  check(web.mode === 3, "the page ended in mode " + web.mode);
  check(web.frame === native.polls, `the page read port 60h ${web.frame} times, the desktop ${native.polls}`);
  const expected = Object.keys(native.snapshots).sort();
  check(expected.length === 16, "the desktop wrote " + expected.join(", "));
  check(JSON.stringify(Object.keys(web.snapshots).sort()) === JSON.stringify(expected),
        "the page's snapshots are " + Object.keys(web.snapshots).sort().join(", "));
  for (const name of expected) {
    const mine = web.snapshots[name];
    if (!mine) continue;
    const theirs = native.snapshots[name];
    const first = mine.findIndex((byte, i) => byte !== theirs[i]);
    check(mine.length === theirs.length && first < 0,
          `${name} differs (${mine.length} vs ${theirs.length} bytes, first difference at ${first})`);
  }
}

// The one-file page opened from disk (file:, where nothing can be fetched)
// runs as the served one does: the same snapshots as the desktop's.
async function fileCase(page, base, opts) {
  const file = path.join(path.resolve(opts.site), "zelmot.html");
  const size = fs.statSync(file).size;
  check(size < 400000, `zelmot.html is ${size} bytes, not under 400 KB`);
  const requests = [];
  page.on("request", request => { if (!request.url().startsWith("data:")) requests.push(request.url()); });
  await snapshotsCase(page, base, opts, pathToFileURL(file).href);
  check(requests.length === 1, "the page asked for more than itself: " + requests.join(", "));
  console.log("first screen after " + await page.evaluate(() => zelmot.firstScreenMs.toFixed(1)) + " ms");
}

// A phone: the canvas fills the width, 4:3, nothing scrolls sideways; a
// tap ends the animation at once, a long press is Ctrl-Break.
async function touchCase(page, base) {
  await page.goto(base);
  if (!await waitFor(page, () => window.zelmot && zelmot.mode === 0x13 && zelmot.frame >= 20, null, "the animation")) return;
  const layout = await page.evaluate(() => {
    const r = zelmot.canvas.getBoundingClientRect();
    return { left: r.left, right: r.right, width: r.width, height: r.height,
             scrollWidth: document.documentElement.scrollWidth, clientWidth: document.documentElement.clientWidth,
             hint: document.getElementById("hint").textContent, hintShown: !document.getElementById("hint").hidden };
  });
  check(layout.scrollWidth <= layout.clientWidth, `the page is ${layout.scrollWidth} wide in a ${layout.clientWidth} screen`);
  check(layout.left >= 0 && layout.right <= 360 && layout.width >= 340,
        `the canvas spans ${layout.left}..${layout.right} of 360`);
  check(Math.abs(layout.width * 3 - layout.height * 4) <= 4, `the canvas is ${layout.width}x${layout.height}, not 4:3`);
  check(layout.hintShown && /tap/i.test(layout.hint) && /long press/i.test(layout.hint),
        `the hint on a touch screen says "${layout.hint}" (shown: ${layout.hintShown})`);

  await page.tap("#screen");
  if (!await waitFor(page, () => zelmot.ended, null, "the end after a tap")) return;
  const end = await page.evaluate(() => ({ exitCode: zelmot.exitCode, frame: zelmot.frame, tapped: zelmot.tapFrame }));
  check(end.exitCode === 0, "a tap ended with " + end.exitCode);
  // Esc seen in frame E starts the fade in E + 1 and ends the loop after E + 66.
  const fadeStart = end.frame - 66 + 1 - end.tapped;
  check(fadeStart >= 1 && fadeStart <= 2, `the fade started ${fadeStart} frames after the tap`);

  // A long press: Ctrl-Break, acted on at the credits' first write.
  await page.goto(base);
  if (!await waitFor(page, () => window.zelmot && zelmot.mode === 0x13 && zelmot.frame >= 5, null, "the animation")) return;
  const box = await page.locator("#screen").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  if (!await waitFor(page, () => zelmot.breaks === 1, null, "the long press taken as Ctrl-Break")) return;
  await page.mouse.up();
  // An Esc would have ended the loop within 67 frames.
  const up = await page.evaluate(() => zelmot.frame);
  if (!await waitFor(page, up => zelmot.ended || zelmot.frame > up + 70, up, "70 frames after the long press")) return;
  const after = await page.evaluate(() => ({ ended: zelmot.ended, mode: zelmot.mode }));
  check(!after.ended && after.mode === 0x13, "a long press ended the animation");
  await page.tap("#screen");
  if (!await waitFor(page, () => zelmot.ended, null, "the end after a long press and a tap")) return;
  const broken = await page.evaluate(() => zelmot.exitCode);
  check(broken === 255, "a long press then a tap ended with " + broken);
}

// After the end, Enter and the Replay button run it again from power-on
// with the same settings: the same machine states, the same trace.
async function replayCase(page, base) {
  const settings = { speed: "max", keys: "esc@100", snapshot_at: "1,14,57,100,130,mode,exit", trace: "t.jsonl" };
  await page.goto(base + "?" + new URLSearchParams(settings));
  const runOf = async n => {
    if (!await waitFor(page, n => zelmot.runs === n && zelmot.ended, n, "the end of run " + n)) return null;
    return page.evaluate(async () => {
      const files = {};
      for (const [name, bytes] of [...Object.entries(zelmot.snapshots), ["t.jsonl", zelmot.readFile("t.jsonl")]]) {
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
        files[name] = bytes.length + ":" + Array.from(digest, b => b.toString(16).padStart(2, "0")).join("");
      }
      return { exitCode: zelmot.exitCode, frame: zelmot.frame, files,
               replayShown: !document.getElementById("replay").hidden };
    });
  };
  const first = await runOf(1);
  if (!first) return;
  check(first.exitCode === 0 && first.replayShown, `the first run ended with ${first.exitCode}, Replay shown: ${first.replayShown}`);
  check(Object.keys(first.files).length === 10 * 4 + 1, "the first run wrote " + Object.keys(first.files).join(", "));
  await page.locator("#screen").focus();
  await page.keyboard.press("Enter");
  await waitFor(page, () => zelmot.runs === 2, null, "a second run");
  check(await page.evaluate(() => document.getElementById("replay").hidden), "Replay is shown while the intro runs");
  const second = await runOf(2);
  await page.click("#replay");
  const third = await runOf(3);
  for (const [name, again] of [["Enter", second], ["the Replay button", third]]) {
    if (!again) continue;
    check(again.exitCode === 0 && again.frame === first.frame, `after ${name}: exit ${again.exitCode} after ${again.frame} frames`);
    const differing = Object.keys(first.files).filter(k => first.files[k] !== again.files[k]);
    check(differing.length === 0 && Object.keys(again.files).length === Object.keys(first.files).length,
          `after ${name} these differ from the first run: ${differing.join(", ")}`);
  }
}

// The pixels of a PNG file, decoded by the browser as they are stored.
async function decodePng(page, bytes) {
  return page.evaluate(async encoded => {
    const binary = atob(encoded), data = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) data[i] = binary.charCodeAt(i);
    const bitmap = await createImageBitmap(new Blob([data], { type: "image/png" }),
                                           { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    context.drawImage(bitmap, 0, 0);
    const pixels = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let hash = 0x811c9dc5;
    for (let i = 0; i < pixels.length; ++i) hash = Math.imul(hash ^ pixels[i], 16777619) >>> 0;
    return { width: bitmap.width, height: bitmap.height, hash };
  }, Buffer.from(bytes).toString("base64"));
}

async function download(page, action) {
  const [file] = await Promise.all([page.waitForEvent("download", { timeout: Deadline }), action()]);
  const where = await file.path();
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(where) };
}

// The PNG button and Ctrl+F5 save the picture as the desktop's snapshot
// PNG holds it; Record saves a WebM video; the names count up.
async function captureCase(page, base, opts) {
  await page.goto(base);
  if (!await waitFor(page, () => window.zelmot && zelmot.mode === 0x13 && zelmot.frame >= 60, null, "the animation")) return;
  // The button's click and a copy of graphics memory in one task: the
  // intro cannot run in between.
  let memory;
  const still = await download(page, async () => {
    memory = await page.evaluate(() => {
      document.getElementById("png").click();
      return { frame: zelmot.frame, vram: Array.from(zelmot.graphics()) };
    });
  });
  check(still.name === "zelmot-0001.png", "the first capture is named " + still.name);

  // Recorded until the page has drawn 60 more pictures.
  const video = await download(page, async () => {
    await page.click("#record");
    const from = await page.evaluate(() => zelmot.presented);
    await waitFor(page, from => zelmot.presented >= from + 60, from, "60 pictures recorded");
    await page.click("#record");
  });
  check(video.name === "zelmot-0002.webm", "the recording is named " + video.name);
  check(video.bytes.length > 2000 && video.bytes.subarray(0, 4).equals(Buffer.from([0x1a, 0x45, 0xdf, 0xa3])),
        `the recording is ${video.bytes.length} bytes, not WebM`);

  await holdEsc(page);
  if (!await waitFor(page, () => zelmot.ended, null, "the end")) return;
  const credits = await download(page, () => page.keyboard.press("Control+F5"));
  check(credits.name === "zelmot-0003.png", "the third capture is named " + credits.name);

  // The desktop's snapshot PNGs of the frames around the one captured, and
  // of the end; the captured frame is the one with the same graphics memory.
  // The PNG holds the picture last shown, which may be a frame or two
  // behind graphics memory (the next refresh had not shown the newest
  // frame yet): it is one of the frames up to the capture.
  const around = [];
  for (let n = Math.max(1, memory.frame - 8); n <= memory.frame + 1; ++n) around.push(n);
  const native = runNative(opts.program, opts.trailer, { ZELMOT_SPEED: "max", ZELMOT_KEYS: `esc@${memory.frame + 5}`,
                                                         ZELMOT_SNAPSHOT_AT: around.join(",") + ",exit" }, true);
  const vram = Buffer.from(memory.vram);
  check(around.some(n => native.snapshots[`frame-${String(n).padStart(6, "0")}.vram`].equals(vram)),
        `graphics memory at the capture is none of frames ${around[0]}-${around[around.length - 1]}`);
  const mine = await decodePng(page, still.bytes);
  let frame;
  for (const n of around) {
    const theirs = await decodePng(page, native.snapshots[`frame-${String(n).padStart(6, "0")}.png`]);
    if (mine.width === theirs.width && mine.height === theirs.height && mine.hash === theirs.hash) frame = n;
  }
  check(frame !== undefined, `${still.name}: ${mine.width}x${mine.height} (${mine.hash}) is none of the desktop's ` +
                             `frame PNGs ${around[0]}-${around[around.length - 1]}`);
  const end = await decodePng(page, credits.bytes), theirs = await decodePng(page, native.snapshots["exit.png"]);
  check(end.width === theirs.width && end.height === theirs.height && end.hash === theirs.hash,
        `${credits.name}: ${end.width}x${end.height} (${end.hash}), the desktop's exit.png ` +
        `${theirs.width}x${theirs.height} (${theirs.hash})`);
}

// Asked for less motion, the page waits with a Play button; the canvas's
// text alternative follows the screen; every button is reached with Tab.
async function accessCase(page, base) {
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.goto(base + "?keys=esc@60");
  // The page's script decides at once whether to start.
  if (!await waitFor(page, () => window.zelmot && !document.getElementById("play").hidden, null, "the Play button")) return;
  const waiting = await page.evaluate(() => ({ runs: zelmot.runs, focused: document.activeElement.id,
                                              play: !document.getElementById("play").hidden }));
  check(waiting.runs === 0 && waiting.play && waiting.focused === "play",
        `with reduced motion: ${waiting.runs} runs, Play shown ${waiting.play}, focus on "${waiting.focused}"`);
  // Every label the canvas had, kept in the page (the observer's records
  // all come in before the end is seen).
  await page.evaluate(() => {
    window.labels = [];
    new MutationObserver(() => labels.push(zelmot.canvas.getAttribute("aria-label")))
      .observe(zelmot.canvas, { attributes: true, attributeFilter: ["aria-label"] });
  });
  await page.keyboard.press("Enter");
  if (!await waitFor(page, () => zelmot.ended, null, "the end")) return;
  const labels = await page.evaluate(() => window.labels);
  check(labels.some(l => /^ *Creating connection\.*$/.test(l)), "the loading screen was not described: " + JSON.stringify(labels.slice(0, 4)));
  check(labels.includes("picture"), "the picture was not described: " + labels.join(" | "));
  const last = await page.evaluate(() => zelmot.canvas.getAttribute("aria-label"));
  check(last.includes("- UFO:s are here!") && last.includes("Code By") && last.includes("┌"),
        "the credits are described as " + JSON.stringify(last));
  const role = await page.getByRole("img", { name: "UFO:s are here!" }).count();
  check(role === 1, "no image named by the credits' text");

  const reached = new Set();
  for (let i = 0; i < 8; ++i) {
    await page.keyboard.press("Tab");
    reached.add(await page.evaluate(() => document.activeElement.id));
  }
  for (const id of ["screen", "replay", "png", "record", "fullscreen"]) check(reached.has(id), `Tab never reaches #${id}`);
}

// Mid-animation, the canvas is graphics memory through the colour table:
// exactly in the machine's own picture, and in the scaled 4:3 canvas
// wherever the picture is flat enough for the smoothing not to matter.
async function canvasCase(page, base) {
  await page.goto(base + "?speed=max");
  if (!await waitFor(page, () => window.zelmot && zelmot.mode === 0x13 && zelmot.frame >= 60, null, "frame 60")) return;
  // One evaluation: the intro cannot run in between.
  const seen = await page.evaluate(() => {
    const image = zelmot.sourceImage();
    const canvas = zelmot.canvas;
    const shown = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    return { vram: Array.from(zelmot.graphics()), dac: Array.from(zelmot.dac()),
             width: image.width, height: image.height, pixels: Array.from(image.data),
             shownWidth: shown.width, shownHeight: shown.height, shown: Array.from(shown.data),
             cssWidth: canvas.clientWidth, cssHeight: canvas.clientHeight };
  });
  if (!check(seen.width === 320 && seen.height === 200, `the picture is ${seen.width}x${seen.height}`)) return;
  const scale = c => Math.floor((c * 255 + 31) / 63);
  let wrong = 0;
  const colours = new Set();
  for (let i = 0; i < 64000; ++i) {
    const entry = seen.vram[i] * 3;
    const rgb = [scale(seen.dac[entry]), scale(seen.dac[entry + 1]), scale(seen.dac[entry + 2])];
    colours.add(rgb.join());
    if (rgb.some((c, k) => seen.pixels[i * 4 + k] !== c) || seen.pixels[i * 4 + 3] !== 255) ++wrong;
  }
  check(wrong === 0, `${wrong} of 64000 pixels are not their colour-table entry`);
  check(colours.size >= 8, `only ${colours.size} colours on screen at frame 60`);
  check(Math.abs(seen.cssWidth * 3 - seen.cssHeight * 4) <= 4, `the canvas is ${seen.cssWidth}x${seen.cssHeight}, not 4:3`);

  // The shown canvas: sample the middle of each picture pixel whose 5x5
  // neighbourhood has one value.
  let sampled = 0, off = 0;
  for (let y = 2; y < 198; ++y) {
    for (let x = 2; x < 318; ++x) {
      const v = seen.vram[y * 320 + x];
      let flat = true;
      for (let dy = -2; dy <= 2 && flat; ++dy) {
        for (let dx = -2; dx <= 2 && flat; ++dx) flat = seen.vram[(y + dy) * 320 + x + dx] === v;
      }
      if (!flat) continue;
      const sx = Math.floor((x + 0.5) * seen.shownWidth / 320), sy = Math.floor((y + 0.5) * seen.shownHeight / 200);
      const at = (sy * seen.shownWidth + sx) * 4;
      ++sampled;
      if ([0, 1, 2].some(k => Math.abs(seen.shown[at + k] - seen.pixels[(y * 320 + x) * 4 + k]) > 2)) ++off;
    }
  }
  check(sampled > 1000, `only ${sampled} flat places to sample`);
  check(off === 0, `${off} of ${sampled} sampled canvas pixels differ from the picture`);
}

// Esc pressed and held, as a hand does, until the intro has looked at the
// keyboard since; the first frame that can have seen it and the last.
async function holdEsc(page) {
  const before = await page.evaluate(() => zelmot.frame);
  await page.keyboard.down("Escape");
  const down = await page.evaluate(() => zelmot.frame);
  await waitFor(page, down => zelmot.ended || zelmot.frame > down, down, "a look at the keyboard with Esc down");
  await page.keyboard.up("Escape");
  return { first: before + 1, last: down + 1 };
}

// Period speed, real keys: the loading screen, then the animation never
// ahead of the clock; Esc starts the fade and the credits stay; Ctrl+C
// breaks at the next console output.  (How soon the first screen comes is
// make bench-web's to measure.)
async function keysCase(page, base) {
  await page.goto(base);
  const firstPaint = () => performance.getEntriesByType("paint").find(e => e.name === "first-contentful-paint");
  if (!await waitFor(page, firstPaint, null, "the first paint")) return;
  if (!await waitFor(page, () => window.zelmot && zelmot.firstScreenMs !== null, null, "the first screen")) return;
  if (!await waitFor(page, () => window.zelmot && zelmot.mode === 0x13 && zelmot.frame >= 20, null, "the animation")) return;
  check(await page.evaluate(() => document.getElementById("hint").hidden), "the hint still shows while the intro runs");
  // A frame writes a whole screen, which costs a refresh (1/70 s): 70
  // frames take a second at least, less a frame and the 50 ms the machine
  // may lag behind the page's clock and catch up.
  const before = await page.evaluate(() => ({ frame: zelmot.frame, now: performance.now() }));
  if (!await waitFor(page, f => zelmot.frame >= f + 70, before.frame, "70 more frames")) return;
  const after = await page.evaluate(() => ({ frame: zelmot.frame, now: performance.now(), ended: zelmot.ended }));
  const shortest = (after.frame - before.frame - 1) * 1000 / 70 - 60;
  check(after.now - before.now >= shortest,
        `${after.frame - before.frame} frames in ${(after.now - before.now).toFixed(0)} ms: ahead of the period's clock`);
  check(!after.ended, "the animation ended by itself");

  const pressed = await holdEsc(page);
  if (!await waitFor(page, () => zelmot.ended, null, "the end after Esc")) return;
  const end = await page.evaluate(() => {
    const image = zelmot.sourceImage();
    let lit = 0;
    for (let i = 0; i < image.data.length; i += 4) if (image.data[i] | image.data[i + 1] | image.data[i + 2]) ++lit;
    return { exitCode: zelmot.exitCode, frame: zelmot.frame, mode: zelmot.mode, width: image.width,
             height: image.height, lit, status: document.getElementById("status").textContent };
  });
  check(end.exitCode === 0 && end.status === "Exit code 0", `ended with ${end.exitCode} ("${end.status}")`);
  // Esc seen in frame E ends the loop after E + 66.
  check(end.frame - 66 >= pressed.first && end.frame - 66 <= pressed.last,
        `the loop ended in frame ${end.frame}, not 66 after one of frames ${pressed.first}-${pressed.last}`);
  check(end.mode === 3 && end.width === 640 && end.height === 400 && end.lit > 0,
        `the canvas after the end is ${end.width}x${end.height} with ${end.lit} lit pixels in mode ${end.mode}`);

  // Ctrl+C during the animation: noted, acted on at the credits' first write.
  await page.goto(base);
  if (!await waitFor(page, () => window.zelmot && zelmot.mode === 0x13 && zelmot.frame >= 5, null, "the animation")) return;
  await page.keyboard.press("Control+C");
  await holdEsc(page);
  if (!await waitFor(page, () => zelmot.ended, null, "the end after Ctrl+C")) return;
  const broken = await page.evaluate(() => zelmot.exitCode);
  check(broken === 255, "Ctrl+C then Esc ended with " + broken);
}

// Malformed settings are refused on the page and nothing runs; unknown
// names are pointed out.
async function settingsCase(page, base) {
  const refused = [
    ["speed=fast", 'speed="fast" is not valid'],
    ["keys=esc", 'keys="esc" is not valid'],
    ["snapshot_at=0", 'snapshot_at="0" is not valid'],
    ["video=terminal", "video=terminal"],
    ["heap=lots", 'heap="lots" is not valid'],
    // As on the desktop, the machine's folder must be there.
    ["dir=/nonexist", 'dir: "/nonexist" is not a folder'],
    ["dir=zelmot.exe", 'dir: "zelmot.exe" is not a folder'],
  ];
  for (const [query, message] of refused) {
    await page.goto(base + "?" + query);
    if (!await waitFor(page, () => window.zelmot && zelmot.ended, null, "the refusal of " + query)) continue;
    const seen = await page.evaluate(() => ({
      refused: zelmot.refused, exitCode: zelmot.exitCode,
      text: document.getElementById("status").textContent,
      red: document.getElementById("status").classList.contains("refused"),
      screen: zelmot.sourceImage() !== null,
    }));
    check(seen.refused !== null && seen.refused.includes(message) && seen.text.includes(message) && seen.red,
          `${query}: the page says "${seen.text}"`);
    check(!seen.screen && seen.exitCode === 64, `${query}: the intro ran anyway (exit code ${seen.exitCode})`);
  }

  // A setting honoured to the bitter end: too little heap for the buffers
  // is the run-time error 203, shown as the exit code.
  await page.goto(base + "?heap=1000");
  if (await waitFor(page, () => window.zelmot && zelmot.ended, null, "the end")) {
    const seen = await page.evaluate(() => ({ exitCode: zelmot.exitCode, text: document.getElementById("status").textContent }));
    check(seen.exitCode === 203 && seen.text === "Exit code 203", `heap=1000 ended with ${seen.exitCode} ("${seen.text}")`);
  }

  // A blue boot screen: the text screens keep its background, and the
  // canvas shows it in the right colour (the art itself is grey).
  await page.goto(base + "?speed=max&keys=esc@5&boot_attr=1F&colour=blue");
  if (await waitFor(page, () => window.zelmot && zelmot.ended, null, "the end")) {
    const seen = await page.evaluate(() => {
      const data = zelmot.sourceImage().data, counts = {};
      for (let i = 0; i < data.length; i += 4) {
        const key = [data[i], data[i + 1], data[i + 2]].join();
        counts[key] = (counts[key] || 0) + 1;
      }
      const common = Object.entries(counts).sort((a, b) => b[1] - a[1])[0][0];
      return { warnings: zelmot.warnings, exitCode: zelmot.exitCode, common };
    });
    check(seen.exitCode === 0, "an unknown setting changed the exit code to " + seen.exitCode);
    check(seen.warnings.some(w => w.includes("colour")), "no warning about colour: " + JSON.stringify(seen.warnings));
    check(seen.common === "0,0,170", "the credits' background is " + seen.common + ", not blue");
  }
}

// What a query can ask for is bounded by what a tab holds: snapshots of
// 1000 frames (73 MB) stop, with one line, once the outputs have 64 MiB.
async function boundsCase(page, base) {
  const points = Array.from({ length: 1000 }, (_, i) => i + 1).join(",");
  await page.goto(base + "?speed=max&keys=esc@1000&snapshot_at=" + points);
  if (!await waitFor(page, () => window.zelmot && zelmot.ended, null, "the end")) return;
  const seen = await page.evaluate(() => {
    const files = Object.entries(zelmot.snapshots);
    return { exitCode: zelmot.exitCode, files: files.length, bytes: files.reduce((sum, [, b]) => sum + b.length, 0),
             kept: files.some(([name]) => name === "frame-000001.vram"), warnings: zelmot.warnings,
             status: document.getElementById("status").textContent };
  });
  check(seen.exitCode === 0, "the run ended with " + seen.exitCode);
  check(seen.kept && seen.bytes <= 64 * 1024 * 1024 && seen.files < 4000,
        `the page kept ${seen.files} snapshot files of ${seen.bytes} bytes`);
  check(seen.warnings.length === 1 && /^snapshot_dir: cannot write snapshot .*; snapshots stopped$/.test(seen.warnings[0]),
        "the page's warnings: " + JSON.stringify(seen.warnings));
  check(seen.status.includes("snapshots stopped"), `the line under the canvas says "${seen.status}"`);
}

// Hidden or frozen, the page stops the machine and its clock: a scripted
// esc@4000ms comes after 4 s of the page being seen.  The page is told as
// the browser tells it (headless Chromium shows every page): hidden for
// 3 s, then frozen for 3 s.
async function hiddenCase(page, base) {
  await page.goto(base + "?keys=esc@4000ms");
  if (!await waitFor(page, () => window.zelmot && zelmot.mode === 0x13 && zelmot.frame >= 20, null, "the animation")) return;
  const tell = (event, hidden) => page.evaluate(([event, hidden]) => {
    if (event === "visibilitychange") {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => hidden ? "hidden" : "visible" });
    }
    document.dispatchEvent(new Event(event));
    return { ms: zelmot.milliseconds, frame: zelmot.frame, now: performance.now(), ended: zelmot.ended };
  }, [event, hidden]);
  const asleep = ms => new Promise(resolve => setTimeout(resolve, ms));
  for (const [away, back] of [[["visibilitychange", true], ["visibilitychange", false]], [["freeze"], ["resume"]]]) {
    const gone = await tell(...away);
    if (!check(!gone.ended, `ended before the page was ${away[0]}`)) return;
    const start = gone.now;
    await asleep(3000);
    const still = await page.evaluate(() => ({ ms: zelmot.milliseconds, frame: zelmot.frame }));
    const returned = await tell(...back);
    // A few frames once it is back, then: the machine's clock counted the
    // time since the page came back, none of the time away.  (Give or take
    // 100 ms: the machine's clock may run up to a frame ahead of the page's,
    // or 50 ms behind, and catches up.)
    if (!await waitFor(page, f => zelmot.ended || zelmot.frame > f + 2, still.frame, "frames after " + back[0])) return;
    const after = await page.evaluate(() => ({ ms: zelmot.milliseconds, now: performance.now(), ended: zelmot.ended }));
    check(still.frame === gone.frame && still.ms === gone.ms,
          `while ${away[0]}: frames ${gone.frame} to ${still.frame}, ${gone.ms} to ${still.ms} ms on the machine's clock`);
    check(!after.ended, `Esc came once the page was back from ${away[0]}`);
    check(after.ms - gone.ms <= after.now - returned.now + 100,
          `${after.ms - gone.ms} ms on the machine's clock, ${(after.now - returned.now).toFixed(0)} ms after ` +
          `${(returned.now - start).toFixed(0)} ms ${away[0]}`);
  }
  if (!await waitFor(page, () => zelmot.ended, null, "the end after Esc")) return;
  const end = await page.evaluate(() => ({ exitCode: zelmot.exitCode, ms: zelmot.milliseconds, now: performance.now() }));
  check(end.exitCode === 0, "the run ended with " + end.exitCode);
}


// ---- The maker, zelmot-maker.html: a photo fitted in the page.

function makerFile(opts) {
  const file = path.join(path.resolve(opts.site), "zelmot-maker.html");
  if (!fs.existsSync(file)) {
    console.log("skipped: no zelmot-maker.html (the libraries for wasm: make deps-web)");
    process.exit(Skip);
  }
  if (!opts.assets) throw new Error("missing --assets");
  return pathToFileURL(file).href;
}

// The desktop tool's trailer for the same photo and options.
function nativeFit(opts, photo, args = []) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "zelmot-fit-"));
  const out = path.join(folder, "trailer.bin");
  const run = spawnSync(opts.assets, ["fit", photo, ...args, "-o", out], { timeout: 600000, encoding: "utf8" });
  if (run.status !== 0) throw new Error("zelmot-assets fit: " + run.stderr);
  const bytes = fs.readFileSync(out);
  fs.rmSync(folder, { recursive: true, force: true });
  return bytes;
}

function writeScratch(name, bytes) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "zelmot-maker-"));
  const file = path.join(folder, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// What the maker has done so far, and what it shows.
const makerState = page => page.evaluate(() => ({
  ...JSON.parse(JSON.stringify(zelmotMaker)),
  line: document.getElementById("maker-line").textContent,
  refusedLine: document.getElementById("maker-line").classList.contains("refused"),
  figures: document.getElementById("figures").hidden ? "" : document.getElementById("figures").textContent,
  downloadsShown: !document.getElementById("downloads").hidden,
  progressShown: !document.getElementById("fit-progress").hidden,
  runs: zelmot.runs,
  trailer: zelmot.trailer() && Array.from(zelmot.trailer()),
}));

function sameBytes(mine, theirs, what) {
  const a = Buffer.from(mine), b = Buffer.from(theirs);
  const first = a.findIndex((byte, i) => byte !== b[i]);
  return check(a.length === b.length && first < 0, `${what}: ${a.length} vs ${b.length} bytes, first difference at ${first}`);
}

const RunSettings = { speed: "max", keys: "esc@200", snapshot_at: "1,60,230,exit" };
const NativeSettings = { ZELMOT_SPEED: "max", ZELMOT_KEYS: "esc@200", ZELMOT_SNAPSHOT_AT: "1,60,230,exit" };

// The fitted art's run: every snapshot the desktop takes with the tool's
// trailer.
async function sameRunAsNative(page, opts, trailerFile, what) {
  const web = await page.evaluate(() => ({
    exitCode: zelmot.exitCode, frame: zelmot.frame,
    snapshots: Object.fromEntries(Object.entries(zelmot.snapshots).map(([k, v]) => [k, Array.from(v)])),
  }));
  const native = runNative(opts.program, trailerFile, NativeSettings);
  check(native.status === 0 && web.exitCode === 0, `${what}: exit ${web.exitCode}, the desktop's ${native.status}`);
  check(web.frame === native.polls, `${what}: ${web.frame} frames, the desktop's ${native.polls}`);
  const expected = Object.keys(native.snapshots).sort();
  check(JSON.stringify(Object.keys(web.snapshots).sort()) === JSON.stringify(expected),
        `${what}: the snapshots are ${Object.keys(web.snapshots).sort().join(", ")}`);
  for (const name of expected) {
    if (web.snapshots[name]) sameBytes(web.snapshots[name], native.snapshots[name], `${what}: ${name}`);
  }
}

// A photo set through the file input: the trailer is the tool's, the
// replay with it is the desktop's with that trailer, the figures shown;
// then with every option and a sprite, the first photo of two cancelled.
async function makerCase(page, base, opts) {
  const maker = makerFile(opts);
  const photo = path.join(here, "..", "..", "art", "coffee.jpg");
  await page.goto(maker + "?" + new URLSearchParams(RunSettings));
  if (!await waitFor(page, () => window.zelmot && window.zelmotMaker && zelmot.runs === 1, null, "the maker")) return;
  await page.setInputFiles("#photo", photo);
  if (!await waitFor(page, () => zelmotMaker.done === 1 || zelmotMaker.refused.length, null, "the fit")) return;
  if (!await waitFor(page, () => zelmot.runs === 2 && zelmot.ended, null, "the run with the new art")) return;
  const seen = await makerState(page);
  const trailer = nativeFit(opts, photo);
  const trailerFile = writeScratch("trailer.bin", trailer);
  if (!check(seen.refused.length === 0 && seen.trailer, "refused: " + seen.refused.join("; "))) return;
  sameBytes(seen.trailer, trailer, "the page's trailer and zelmot-assets fit's");
  await sameRunAsNative(page, opts, trailerFile, "the fitted run");
  check(/colours: 16 of 16/.test(seen.figures) && /pairs: 13117/.test(seen.figures) && /PSNR: \d+\.\d\d dB/.test(seen.figures),
        "the figures shown: " + seen.figures);
  check(seen.progressed >= 10, `the progress bar moved ${seen.progressed} times`);
  check(seen.downloadsShown && !seen.progressShown && /coffee\.jpg: fitted/.test(seen.line),
        `after the fit: downloads shown ${seen.downloadsShown}, progress shown ${seen.progressShown}, "${seen.line}"`);

  // The options and a sprite, chosen before the photo; a big photo first,
  // then, while it is fitted, the one that counts.
  await page.goto(maker + "?" + new URLSearchParams(RunSettings));
  if (!await waitFor(page, () => window.zelmot && window.zelmotMaker && zelmot.runs === 1, null, "the maker")) return;
  await page.fill("#colours", "8");
  await page.selectOption("#frame", { label: "letterbox" });
  await page.selectOption("#gravity", { label: "bottom" });
  await page.fill("#dither", "40");
  await page.setInputFiles("#sprite", path.join(here, "..", "..", "art", "sprite.png"));
  const big = await page.evaluate(async () => {
    const canvas = new OffscreenCanvas(4000, 3000), context = canvas.getContext("2d");
    const gradient = context.createLinearGradient(0, 0, 4000, 3000);
    gradient.addColorStop(0, "#203060");
    gradient.addColorStop(1, "#e0a040");
    context.fillStyle = gradient;
    context.fillRect(0, 0, 4000, 3000);
    const blob = await canvas.convertToBlob({ type: "image/jpeg", quality: 0.9 });
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  });
  await page.setInputFiles("#photo", { name: "big.jpg", mimeType: "image/jpeg", buffer: Buffer.from(big) });
  if (!await waitFor(page, () => zelmotMaker.started === 1, null, "the big photo's fit")) return;
  await page.setInputFiles("#photo", photo);
  if (!await waitFor(page, () => zelmotMaker.done >= 1 || zelmotMaker.refused.length, null, "the second fit")) return;
  if (!await waitFor(page, () => zelmot.runs === 2 && zelmot.ended, null, "the run with the second photo")) return;
  const second = await makerState(page);
  check(second.started === 2 && second.cancelled === 1 && second.done === 1,
        `two photos: ${second.started} fits started, ${second.cancelled} cancelled, ${second.done} done`);
  const withOptions = nativeFit(opts, photo, ["--colours=8", "--frame=letterbox", "--gravity=bottom", "--dither=40",
                                              "--sprite=" + path.join(here, "..", "..", "art", "sprite.png")]);
  if (check(second.trailer, "no trailer after the second photo")) {
    sameBytes(second.trailer, withOptions, "with options and a sprite, the page's trailer and the tool's");
  }
  check(/colours: \d+ of 8/.test(second.figures) && /sprite: sprite\.png/.test(second.figures),
        "the figures shown: " + second.figures);

  // The intro's own page links to the maker.
  await page.goto(pathToFileURL(path.join(path.resolve(opts.site), "zelmot.html")).href + "?keys=esc@5");
  const link = await page.getByRole("link", { name: "Make your own" }).getAttribute("href");
  check(link === "zelmot-maker.html", "the intro's page links to " + link);
}

// Each download, named after the photo: the page plays the new art from
// file: alone, the DOS program is its image and the trailer, the trailer
// is the tool's.
async function makerDownloadsCase(page, base, opts) {
  const maker = makerFile(opts);
  const photo = path.join(here, "..", "..", "art", "coffee.jpg");
  await page.goto(maker + "?keys=esc@100000");
  if (!await waitFor(page, () => window.zelmot && window.zelmotMaker && zelmot.runs === 1, null, "the maker")) return;
  await page.setInputFiles("#photo", photo);
  if (!await waitFor(page, () => zelmotMaker.done === 1 || zelmotMaker.refused.length, null, "the fit")) return;
  const trailer = nativeFit(opts, photo);
  const trailerFile = writeScratch("trailer.bin", trailer);
  const buttons = await page.evaluate(() => Array.from(document.querySelectorAll("#downloads button"))
    .map(b => ({ id: b.id, label: b.textContent, shown: !b.hidden && b.offsetParent !== null })));
  const shown = buttons.filter(b => b.shown).map(b => b.label);
  const dos = opts.dos && fs.existsSync(opts.dos);
  const expected = ["Download page (.html)", ...(dos ? ["Download for DOS (.exe)"] : []), "Download trailer (.bin)"];
  check(JSON.stringify(shown) === JSON.stringify(expected), "the download buttons shown: " + shown.join(", "));
  check(buttons.some(b => b.id === "download-windows" && !b.shown), "a Windows download without a Windows build");

  const bin = await download(page, () => page.click("#download-trailer"));
  check(bin.name === "coffee.bin", "the trailer is named " + bin.name);
  sameBytes(bin.bytes, trailer, "the downloaded trailer and the tool's");

  if (dos) {
    const exe = await download(page, () => page.getByRole("button", { name: "Download for DOS (.exe)" }).click());
    check(exe.name === "ZELMOT.EXE", "the DOS program is named " + exe.name);
    sameBytes(exe.bytes, Buffer.concat([fs.readFileSync(opts.dos), trailer]), "the DOS download and its image with the trailer");
  }

  const html = await download(page, () => page.click("#download-page"));
  check(html.name === "coffee.html", "the page is named " + html.name);
  check(html.bytes.length < 400000, `the downloaded page is ${html.bytes.length} bytes, not under 400 KB`);
  const file = writeScratch(html.name, html.bytes);
  // The page `make web-file` writes for the same trailer, byte for byte.
  const webFile = path.join(path.dirname(file), "web-file.html");
  const wrote = spawnSync("python3", [path.join(here, "..", "..", "platform", "web", "single_file.py"),
    path.join(here, "..", "..", "platform", "web", "index.html"), path.join(path.resolve(opts.site), "zelmot.js"),
    path.join(path.resolve(opts.site), "platform", "web", "zelmot.wasm"), webFile, trailerFile], { encoding: "utf8" });
  if (check(wrote.status === 0, "single_file.py: " + wrote.stderr)) {
    sameBytes(html.bytes, fs.readFileSync(webFile), "the downloaded page and make web-file's");
  }
  // Alone on disk, it asks for nothing and plays the new picture as the desktop does.
  const alone = await page.context().newPage();
  alone.on("pageerror", error => fail("the downloaded page: " + error.message));
  const requests = [];
  alone.on("request", request => { if (!request.url().startsWith("data:")) requests.push(request.url()); });
  await alone.goto(pathToFileURL(file).href + "?" + new URLSearchParams(RunSettings));
  if (!await waitFor(alone, () => window.zelmot && zelmot.ended, null, "the downloaded page's end")) return;
  check(requests.length === 1, "the downloaded page asked for more than itself: " + requests.join(", "));
  sameBytes(await alone.evaluate(() => Array.from(zelmot.trailer())), trailer, "the downloaded page's art");
  await sameRunAsNative(alone, opts, trailerFile, "the downloaded page");
  check(await alone.evaluate(() => !document.getElementById("maker")), "the downloaded page holds the maker");
  const state = await makerState(page);
  check(JSON.stringify(state.downloads) === JSON.stringify(["coffee.bin", ...(dos ? ["ZELMOT.EXE"] : []), "coffee.html"]),
        "the maker's downloads: " + state.downloads.join(", "));

  // A maker made to carry a Windows program offers it: the program and the trailer.
  const site = path.resolve(opts.site), source = path.join(here, "..", "..", "platform", "web");
  const windows = writeScratch("zelmot.exe", Buffer.from("MZ, a Windows program in all but its code"));
  const withWindows = path.join(path.dirname(windows), "zelmot-maker.html");
  const made = spawnSync("python3", [path.join(source, "maker_page.py"), "--page", path.join(source, "index.html"),
    "--script", path.join(site, "zelmot.js"), "--module", path.join(site, "zelmot.wasm"),
    "--panel", path.join(source, "maker.html"), "--style", path.join(source, "maker.css"), "--code", path.join(source, "maker.js"),
    "--fit-script", path.join(site, "platform", "web", "zelmot-fit.js"),
    "--fit-module", path.join(site, "platform", "web", "zelmot-fit.wasm"),
    "--fit-driver", path.join(source, "maker_worker.js"), "--windows", windows, "--out", withWindows], { encoding: "utf8" });
  if (!check(made.status === 0, "maker_page.py --windows: " + made.stderr)) return;
  await page.goto(pathToFileURL(withWindows).href + "?keys=esc@100000");
  if (!await waitFor(page, () => window.zelmot && window.zelmotMaker && zelmot.runs === 1, null, "the maker with Windows")) return;
  await page.setInputFiles("#photo", photo);
  if (!await waitFor(page, () => zelmotMaker.done === 1 || zelmotMaker.refused.length, null, "the fit")) return;
  const exe = await download(page, () => page.getByRole("button", { name: "Download for Windows (.exe)" }).click());
  check(exe.name === "zelmot.exe", "the Windows program is named " + exe.name);
  sameBytes(exe.bytes, Buffer.concat([fs.readFileSync(windows), trailer]), "the Windows download and its program with the trailer");
  check(await page.locator("#download-dos").isHidden(), "a DOS download from a maker without the DOS program");
}

// A PNG that claims width x height, and nothing more.
function claimingPng(width, height) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = bytes => {
    let c = 0xffffffff;
    for (const b of bytes) c = table[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
                        chunk("IDAT", Buffer.from([0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01])), chunk("IEND", Buffer.alloc(0))]);
}

// Bad photos: one line each, the intro that plays goes on, nothing to
// take away, the worker's memory within its bound.
async function makerRefusalsCase(page, base, opts) {
  const maker = makerFile(opts);
  const coffee = fs.readFileSync(path.join(here, "..", "..", "art", "coffee.jpg"));
  const bad = [
    ["notes.txt", "text/plain", Buffer.from("a shopping list, not a picture\n"), /notes\.txt: not a picture/],
    ["empty.png", "image/png", Buffer.alloc(0), /empty\.png: empty file/],
    ["huge.png", "image/png", claimingPng(100000, 100000), /huge\.png: .*100000x100000/],
    ["cut.jpg", "image/jpeg", coffee.subarray(0, coffee.length >> 1), /cut\.jpg: bad JPEG: the file ends before the picture does/],
  ];
  await page.goto(maker);
  if (!await waitFor(page, () => window.zelmot && window.zelmotMaker && zelmot.mode === 0x13 && zelmot.frame >= 5,
                     null, "the animation")) return;
  let downloads = 0;
  page.on("download", () => ++downloads);
  for (const [name, mimeType, buffer, expected] of bad) {
    const before = await makerState(page);
    const frame = await page.evaluate(() => zelmot.frame);
    await page.setInputFiles("#photo", { name, mimeType, buffer });
    if (!await waitFor(page, n => zelmotMaker.refused.length > n, before.refused.length, "the refusal of " + name)) continue;
    const after = await makerState(page);
    check(after.refused.length === before.refused.length + 1, `${name}: ${after.refused.length - before.refused.length} refusals`);
    check(expected.test(after.line) && after.refusedLine && !after.line.includes("\n"), `${name}: the maker says "${after.line}"`);
    check(!after.downloadsShown && !after.figures && !after.progressShown,
          `${name}: downloads shown ${after.downloadsShown}, figures "${after.figures}"`);
    // The shipped art still plays, in the same run.
    if (!await waitFor(page, f => zelmot.frame > f + 5, frame, "the intro going on after " + name)) continue;
    const still = await page.evaluate(() => ({ runs: zelmot.runs, ended: zelmot.ended, mode: zelmot.mode }));
    check(still.runs === 1 && !still.ended && still.mode === 0x13, `${name}: the intro is now ${JSON.stringify(still)}`);
  }
  // A good photo with a bad sprite: the line names the sprite.
  const refusedBefore = (await makerState(page)).refused.length;
  await page.setInputFiles("#sprite", { name: "ship.png", mimeType: "image/png", buffer: Buffer.from("no ship here") });
  await page.setInputFiles("#photo", path.join(here, "..", "..", "art", "coffee.jpg"));
  // (The sprite alone refits the photo before, the half JPEG, refused again.)
  if (await waitFor(page, n => zelmotMaker.refused.slice(n).some(line => line.startsWith("ship.png: ")), refusedBefore,
                    "the refusal of the sprite")) {
    const line = await page.evaluate(() => document.getElementById("maker-line").textContent);
    check(/^ship\.png: not a picture/.test(line), `with a bad sprite, the maker says "${line}"`);
  }
  check(downloads === 0, downloads + " downloads");
  const last = await makerState(page);
  check(last.done === 0 && last.downloads.length === 0, `${last.done} fits done, downloads ${last.downloads.join(", ")}`);
  sameBytes(last.trailer, fs.readFileSync(opts.trailer), "the art that plays after the refusals");
}

// At 360x640, the panel fits the width; every control has its name and is
// reached by Tab; the photo goes through the keyboard's file chooser.
async function makerAccessCase(page, base, opts) {
  const maker = makerFile(opts);
  await page.goto(maker + "?keys=esc@100000");
  if (!await waitFor(page, () => window.zelmot && window.zelmotMaker && zelmot.runs === 1, null, "the maker")) return;
  const layout = await page.evaluate(() => ({
    scrollWidth: document.documentElement.scrollWidth, clientWidth: document.documentElement.clientWidth,
    panel: document.getElementById("maker").getBoundingClientRect().toJSON(),
  }));
  check(layout.scrollWidth <= layout.clientWidth, `the maker is ${layout.scrollWidth} wide in a ${layout.clientWidth} screen`);
  check(layout.panel.left >= 0 && layout.panel.right <= 360, `the panel spans ${layout.panel.left}..${layout.panel.right}`);
  for (const [role, name] of [["button", "Photo (PNG or JPEG)"], ["button", "Sprite (optional)"],
                              ["spinbutton", "Colours"], ["combobox", "Frame"], ["combobox", "Gravity"],
                              ["spinbutton", "Dither"], ["region", "Make your own"]]) {
    check(await page.getByRole(role, { name }).count() === 1, `no ${role} named "${name}"`);
  }
  // Tab to the photo input; Enter opens the chooser.
  await page.locator("#fullscreen").focus();
  let reached = false;
  for (let i = 0; i < 4 && !reached; ++i) {
    await page.keyboard.press("Tab");
    reached = await page.evaluate(() => document.activeElement.id === "photo");
  }
  if (!check(reached, "Tab from Full screen never reaches the photo")) return;
  // The browser is told to hand the chooser over before the key goes.
  const choosing = page.waitForEvent("filechooser", { timeout: Deadline });
  await page.evaluate(() => document.activeElement.id);
  await page.keyboard.press("Enter");
  const chooser = await choosing;
  const before = await page.evaluate(() => zelmot.refreshes);
  await chooser.setFiles(path.join(here, "..", "..", "art", "coffee.jpg"));
  // The fit is the worker's: the machine goes on meanwhile.
  if (!await waitFor(page, r => zelmotMaker.done > 0 || (zelmotMaker.progressed >= 5 && zelmot.refreshes > r + 5), before,
                     "refreshes during the fit")) return;
  check(await page.evaluate(() => zelmotMaker.done === 0), "the fit was over before the machine refreshed 5 times");
  if (!await waitFor(page, () => zelmotMaker.done === 1 || zelmotMaker.refused.length, null, "the fit")) return;
  const status = await page.getByRole("status").filter({ hasText: "coffee.jpg" }).count();
  check(status === 1, "the fit's line is no status for screen readers");
  const reachable = new Set();
  for (let i = 0; i < 12; ++i) {
    await page.keyboard.press("Tab");
    reachable.add(await page.evaluate(() => document.activeElement.id));
  }
  for (const id of ["download-page", "download-trailer"]) check(reachable.has(id), `Tab never reaches #${id}`);
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  check(wide <= 360, `with the figures, the maker is ${wide} wide`);

  // A photo dropped on the page, then one pasted.
  const coffee = Array.from(fs.readFileSync(path.join(here, "..", "..", "art", "coffee.jpg")));
  for (const [how, name, n] of [["drop", "dropped.jpg", 2], ["paste", "pasted.jpg", 3]]) {
    await page.evaluate(([how, name, bytes]) => {
      const data = new DataTransfer();
      data.items.add(new File([new Uint8Array(bytes)], name, { type: "image/jpeg" }));
      const event = how === "drop" ? new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true })
                                   : new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
      document.getElementById("maker").dispatchEvent(event);
    }, [how, name, coffee]);
    if (!await waitFor(page, n => zelmotMaker.done === n || zelmotMaker.refused.length, n, "the fit of a " + how)) return;
    const line = await page.evaluate(() => document.getElementById("maker-line").textContent);
    check(line.startsWith(name + ": fitted"), `after a ${how}, the maker says "${line}"`);
  }
}

const Cases = { snapshots: snapshotsCase, file: fileCase, canvas: canvasCase, keys: keysCase, settings: settingsCase,
                touch: touchCase, replay: replayCase, capture: captureCase, access: accessCase, bounds: boundsCase,
                hidden: hiddenCase, maker: makerCase, "maker-downloads": makerDownloadsCase,
                "maker-refusals": makerRefusalsCase, "maker-access": makerAccessCase };
// A phone held upright, with a touch screen.
const Phone = { viewport: { width: 360, height: 640 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 };

async function main() {
  const opts = options(process.argv.slice(2));
  const test = Cases[opts.case];
  if (!test) throw new Error("unknown case " + opts.case + "; one of " + Object.keys(Cases).join(", "));
  let chromium;
  try {
    ({ chromium } = await import(path.join(here, "node_modules", "playwright-core", "index.mjs")));
  } catch {
    console.log("skipped: playwright-core is not installed (npm ci in tests/web)");
    process.exit(Skip);
  }
  const executablePath = findChromium(opts.chromium);
  if (!executablePath) {
    console.log("skipped: no chromium on PATH");
    process.exit(Skip);
  }
  const site = path.resolve(opts.site);
  const wasm = fs.readFileSync(path.join(site, "zelmot.wasm"));
  const trailer = fs.readFileSync(opts.trailer);
  check(wasm.subarray(wasm.length - trailer.length).equals(trailer), "zelmot.wasm does not end with the trailer");

  const { server, base } = await serve(site);
  const browser = await chromium.launch({
    executablePath,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
  });
  try {
    const context = await browser.newContext({ acceptDownloads: true, ...(opts.case === "touch" || opts.case === "maker-access" ? Phone : {}) });
    const page = await context.newPage();
    page.on("pageerror", error => fail("page error: " + error.message));
    await test(page, base, opts);
  } finally {
    await browser.close();
    server.close();
  }
  if (!process.exitCode) console.log("ok: " + opts.case);
}

main().catch(error => {
  console.error(error);
  process.exit(1);
});
