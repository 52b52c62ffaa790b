// A 12-megapixel JPEG fitted in the maker (zelmot-maker.html, headless
// Chromium, the fit in its Web Worker) beside zelmot-assets fit on the same
// file, by turns in the same run; prints each side's times, the medians
// and their ratio, and checks the two trailers are the same.
//
//   node bench/web/maker_fit.mjs [--site build-web] [--assets build/tools/zelmot-assets] [--rounds 5]
//
// The photo is art/coffee.jpg drawn at 4000x3000 with a fine grain over it
// (a smooth enlargement would decode and fit unlike a camera's picture),
// written by the browser's JPEG encoder, quality 0.92.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "..", "..");

function options(argv) {
  const result = { site: path.join(root, "build-web"), assets: path.join(root, "build", "tools", "zelmot-assets"),
                   rounds: 5 };
  for (let i = 0; i < argv.length; i += 2) result[argv[i].replace(/^--/, "")] = argv[i + 1];
  return result;
}

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH || "").split(path.delimiter)) {
    for (const name of ["chromium", "chromium-browser"]) {
      const candidate = path.join(folder, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

const median = values => [...values].sort((a, b) => a - b)[values.length >> 1];

async function main() {
  const opts = options(process.argv.slice(2));
  let chromium;
  try {
    ({ chromium } = await import(path.join(root, "tests", "web", "node_modules", "playwright-core", "index.mjs")));
  } catch {
    console.log("playwright-core is not installed (npm ci in tests/web): no maker benchmark");
    return;
  }
  const executablePath = chromiumPath();
  const maker = path.join(path.resolve(opts.site), "zelmot-maker.html");
  if (!executablePath || !fs.existsSync(maker) || !fs.existsSync(opts.assets)) {
    console.log(`needs chromium, ${maker} (make web, with make deps-web) and ${opts.assets} (make build)`);
    return;
  }
  const scratch = fs.mkdtempSync(path.join(os.tmpdir(), "zelmot-maker-bench-"));
  const browser = await chromium.launch({ executablePath, args: ["--disable-gpu", "--no-first-run"] });
  try {
    const page = await browser.newPage();
    page.on("pageerror", error => console.error("page error: " + error.message));
    // The intro paused at its first Esc-less frame would still draw; it
    // plays to its end at once so that only the fit uses the page's time.
    await page.goto(pathToFileURL(maker).href + "?speed=max&keys=esc@2");
    await page.waitForFunction(() => window.zelmot && window.zelmotMaker && zelmot.ended, null, { timeout: 60000 });

    const coffee = fs.readFileSync(path.join(root, "art", "coffee.jpg")).toString("base64");
    const jpeg = await page.evaluate(async encoded => {
      const binary = atob(encoded), bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
      const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
      const canvas = new OffscreenCanvas(4000, 3000), context = canvas.getContext("2d");
      context.drawImage(bitmap, 0, 0, 4000, 3000);
      const image = context.getImageData(0, 0, 4000, 3000), data = image.data;
      let seed = 12345;
      for (let i = 0; i < data.length; i += 4) {
        seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
        const grain = ((seed >>> 24) & 15) - 8;
        for (let k = 0; k < 3; ++k) data[i + k] = Math.max(0, Math.min(255, data[i + k] + grain));
      }
      context.putImageData(image, 0, 0);
      const blob = await canvas.convertToBlob({ type: "image/jpeg", quality: 0.92 });
      const out = new Uint8Array(await blob.arrayBuffer());
      let text = "";
      for (let at = 0; at < out.length; at += 0x8000) text += String.fromCharCode(...out.subarray(at, at + 0x8000));
      return btoa(text);
    }, coffee);
    const photo = path.join(scratch, "photo-12mp.jpg");
    fs.writeFileSync(photo, Buffer.from(jpeg, "base64"));
    // The input tells of a change only for another file: two names, by turns.
    const again = path.join(scratch, "photo-12mp-again.jpg");
    fs.copyFileSync(photo, again);
    console.log(`${path.basename(photo)}: 4000x3000, ${fs.statSync(photo).size} bytes; ` +
                `${os.cpus()[0].model}, ${opts.rounds} rounds by turns`);

    const native = [], inPage = [], inWorker = [];
    let nativeTrailer = null, pageTrailer = null;
    for (let round = 0; round < Number(opts.rounds); ++round) {
      const out = path.join(scratch, "native.bin");
      const started = process.hrtime.bigint();
      const run = spawnSync(opts.assets, ["fit", photo, "-o", out], { encoding: "utf8" });
      native.push(Number(process.hrtime.bigint() - started) / 1e6);
      if (run.status !== 0) throw new Error("zelmot-assets fit: " + run.stderr);
      nativeTrailer = fs.readFileSync(out);

      // From the photo given to the input to the trailer in the page's hands.
      const done = await page.evaluate(() => zelmotMaker.done);
      const before = await page.evaluate(() => performance.now());
      await page.setInputFiles("#photo", round % 2 ? again : photo);
      await page.waitForFunction(n => zelmotMaker.done > n || zelmotMaker.refused.length, done,
                                 { timeout: 600000, polling: 5 });
      const seen = await page.evaluate(() => ({ now: performance.now(), ms: zelmotMaker.last.ms,
                                                refused: zelmotMaker.refused, trailer: Array.from(zelmotMaker.trailer()) }));
      if (seen.refused.length) throw new Error("the maker refused: " + seen.refused.join("; "));
      inPage.push(seen.now - before);
      inWorker.push(seen.ms);
      pageTrailer = Buffer.from(seen.trailer);
      console.log(`round ${round + 1}: native ${native[round].toFixed(0)} ms, page ${inPage[round].toFixed(0)} ms ` +
                  `(the worker's own ${inWorker[round].toFixed(0)} ms)`);
    }
    const same = nativeTrailer.equals(pageTrailer);
    console.log(`median: native ${median(native).toFixed(0)} ms, page ${median(inPage).toFixed(0)} ms ` +
                `(worker ${median(inWorker).toFixed(0)} ms): the page takes ${(median(inPage) / median(native)).toFixed(2)}x ` +
                `the native tool's time; trailers ${same ? "the same" : "DIFFERENT"}`);
    if (!same) process.exitCode = 1;
  } finally {
    await browser.close();
    fs.rmSync(scratch, { recursive: true, force: true });
  }
}

main().catch(error => {
  console.error(error);
  process.exit(1);
});
