// The maker's panel: a photo (and a sprite) fitted into the intro's art in
// a Web Worker by the same fitter as `zelmot-assets fit`, played at once in
// a fresh machine, and taken away as a page, for DOS (and Windows, where
// the page carries that program) or as the trailer alone.
"use strict";
(() => {
  const $ = id => document.getElementById(id);
  const panel = $("maker"), photoInput = $("photo"), spriteInput = $("sprite"), spriteNow = $("sprite-now"),
        spriteClear = $("sprite-clear"), coloursInput = $("colours"), ditherInput = $("dither"),
        frameInput = $("frame"), gravityInput = $("gravity"), progress = $("fit-progress"), line = $("maker-line"),
        figures = $("figures"), downloads = $("downloads");
  // As the tool: at most this much of a file is read.
  const MaxBytes = 128 * 1024 * 1024;
  const PagePlaceholder = "@@ZELMOT-MODULE@@";

  // The maker's parts: gzip, as base64 in the page, unpacked when first needed.
  const unpacked = {};
  function part(id) {
    if (!(id in unpacked)) {
      const element = document.getElementById(id);
      unpacked[id] = element ? unpack(element.textContent) : Promise.resolve(null);
    }
    return unpacked[id];
  }
  async function unpack(text) {
    const binary = atob(text.trim()), bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }
  const programs = { dos: !!$("zelmot-dos"), windows: !!$("zelmot-windows") };
  $("download-dos").hidden = !programs.dos;
  $("download-windows").hidden = !programs.windows;

  // The fitter, compiled once; each fit gets a worker of its own.
  let fitter = null;
  function loadFitter() {
    if (!fitter) {
      fitter = Promise.all([part("zelmot-fit-wasm"), part("zelmot-fit-script")]).then(([wasm, script]) =>
        WebAssembly.compile(wasm).then(module => ({
          module, url: URL.createObjectURL(new Blob([script], { type: "text/javascript" })) })));
      fitter.catch(() => { fitter = null; });
    }
    return fitter;
  }

  function say(text, refused) {
    line.textContent = text;
    line.classList.toggle("refused", !!refused);
  }
  // One line, the intro goes on as it was, nothing to take away.
  function refuse(text) {
    stop();
    say(text, true);
    fits.refused.push(text);
  }

  let photo = null;   // { name, bytes }
  let sprite = null;  // { name, bytes }; none: the saucer
  let job = null;     // the fit in progress
  let made = null;    // the last fit: { stem, trailer, report }
  let chosen = 0;     // fits asked for so far: a later one wins
  const reads = { photo: 0, sprite: 0 };  // files chosen so far, by input: a later one wins
  // For tests and tinkerers: what the maker did.
  const fits = { started: 0, done: 0, cancelled: 0, refused: [], last: null, downloads: [], progressed: 0 };

  function stop() {
    if (job) {
      job.worker.terminate();
      job = null;
    }
    progress.hidden = true;
  }
  function forget() {
    if (job) ++fits.cancelled;
    stop();
    made = null;
    downloads.hidden = true;
    figures.hidden = true;
  }

  async function take(file, kind) {
    const mine = ++reads[kind];
    forget();
    const name = file.name || "pasted";
    if (file.size > MaxBytes) {
      refuse(`${name}: ${file.size} bytes, at most 128 MiB are read`);
      return null;
    }
    try {
      const bytes = new Uint8Array(await file.arrayBuffer());
      return mine === reads[kind] ? { name, bytes } : null;
    } catch (error) {
      if (mine === reads[kind]) refuse(`${name}: cannot read (${error.message})`);
      return null;
    }
  }
  async function takePhoto(file) {
    const taken = await take(file, "photo");
    if (!taken) return;
    photo = taken;
    fit();
  }

  function wholeIn(input, least, most) {
    const text = input.value.trim(), value = Number(text);
    return text !== "" && Number.isInteger(value) && value >= least && value <= most ? value : null;
  }
  function options() {
    const colours = wholeIn(coloursInput, 1, 16), dither = wholeIn(ditherInput, 0, 100);
    if (colours === null) return refuse(`Colours takes 1 to 16, not "${coloursInput.value}"`), null;
    if (dither === null) return refuse(`Dither takes 0 to 100, not "${ditherInput.value}"`), null;
    return { colours, dither, frame: Number(frameInput.value), gravity: Number(gravityInput.value) };
  }

  async function fit() {
    forget();
    if (!photo) return;
    const chosenOptions = options();
    if (!chosenOptions) return;
    const mine = ++chosen, art = photo, saucer = sprite;
    progress.value = 0;
    progress.hidden = false;
    say(`Fitting ${art.name}…`);
    let compiled;
    try {
      compiled = await loadFitter();
    } catch (error) {
      if (mine === chosen) refuse("The maker cannot fit here: " + error.message);
      return;
    }
    if (mine !== chosen) return;
    const worker = new Worker(compiled.url);
    job = { worker };
    ++fits.started;
    worker.onmessage = ({ data }) => {
      if (!job || job.worker !== worker) return;
      if ("progress" in data) {
        progress.value = Math.round(data.progress * 100);
        ++fits.progressed;
        return;
      }
      stop();
      done(data, art, saucer, chosenOptions);
    };
    worker.onerror = event => {
      event.preventDefault();
      if (job && job.worker === worker) refuse(`${art.name}: the fit stopped (${event.message || "in its worker"})`);
    };
    worker.postMessage({ module: compiled.module, photo: art.bytes, sprite: saucer && saucer.bytes, options: chosenOptions });
  }

  function done({ report, block }, art, saucer, chosenOptions) {
    fits.last = report;
    if (!block) {
      const who = report.stage === "sprite" ? saucer.name : report.stage === "photo" ? art.name : null;
      refuse((who ? who + ": " : "") + report.error);
      return;
    }
    ++fits.done;
    made = { stem: stemOf(art.name), trailer: block, report };
    showFigures(report, art, saucer, chosenOptions);
    const names = [`${made.stem}.html`, `${made.stem}.bin`];
    // The intro reads its art from the file zelmot.exe, so the programs keep that name.
    $("download-names").textContent = `Named after the photo: ${names.join(" and ")}` +
      (programs.dos || programs.windows
        ? `; ${programs.dos && programs.windows ? "the programs keep their own names" : "the program keeps its own name"} ` +
          `(${[programs.dos && "ZELMOT.EXE", programs.windows && "zelmot.exe"].filter(Boolean).join(", ")}), ` +
          `the file ${programs.dos && programs.windows ? "each reads its" : "it reads its"} art from.` : ".");
    downloads.hidden = false;
    say(`${art.name}: fitted in ${(report.ms / 1000).toFixed(1)} s, and playing`);
    const mine = chosen;
    moduleWith(block).then(module => { if (mine === chosen) zelmot.playModule(module); },
                           error => refuse("Cannot play the new art: " + error.message));
  }

  function showFigures(r, art, saucer, o) {
    const lines = [
      `picture: ${art.name}, ${r.width}x${r.height}, ${r.framing}`,
      `sprite: ${saucer ? saucer.name : "the shipped saucer"}`,
      `colours: ${r.colours} of ${r.of} (entries 1-${r.of}), and black in entry 0`,
      `pairs: ${r.pairs} (${r.picturePairs} for the picture, ${r.pairs - r.picturePairs} past its end)`,
      ...(o.dither > 0 ? [`dither: ${o.dither}%, in the long runs`] : []),
      `PSNR: ${r.psnr.toFixed(2)} dB`,
      `sprite PSNR: ${r.spritePsnr.toFixed(2)} dB`,
    ];
    figures.replaceChildren(...lines.map(text => Object.assign(document.createElement("li"), { textContent: text })));
    if (r.warning) {
      figures.append(Object.assign(document.createElement("li"), { className: "warning", textContent: "warning: " + r.warning }));
    }
    figures.hidden = false;
  }

  // The photo's name without its extension, fit for a file name anywhere.
  function stemOf(name) {
    const stem = name.replace(/\.[^.]*$/, "").replace(/[\\/:*?"<>|\x00-\x1f\x7f]+/g, "_").replace(/^[. ]+|[. ]+$/g, "");
    return stem || "zelmot";
  }

  // The module's last section is its art, as the desktop's zelmot.exe ends
  // with it: a custom section named zelmot.trailer whose payload is the
  // module's last 28402 bytes.  Other art takes its place.
  const TrailerBytes = 28402;
  function leb128(value) {
    const out = [];
    do {
      const low = value & 0x7f;
      value >>>= 7;
      out.push(value ? low | 0x80 : low);
    } while (value);
    return out;
  }
  function trailerHead(size) {
    const name = Array.from("zelmot.trailer", c => c.charCodeAt(0));
    return [0, ...leb128(leb128(name.length).length + name.length + size), ...leb128(name.length), ...name];
  }
  // The shipped module with the art `trailer` in place of its own.
  async function moduleWith(trailer) {
    const bytes = new Uint8Array(await zelmot.module()), head = trailerHead(trailer.length);
    const bare = bytes.length - TrailerBytes - head.length;
    if (trailer.length !== TrailerBytes || bare < 8 || head.some((b, i) => bytes[bare + i] !== b)) {
      throw new Error("the module does not end with art of the same size");
    }
    const out = new Uint8Array(bytes.length);
    out.set(bytes.subarray(0, bare));
    out.set(head, bare);
    out.set(trailer, bare + head.length);
    return out.buffer;
  }

  // ---- taking it away
  function save(parts, name, type) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob(parts, { type }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    fits.downloads.push(name);
    return name;
  }
  function base64(bytes) {
    let text = "";
    for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
    return btoa(text);
  }
  // The intro's one-file page with the module that carries this art: the
  // page `make web-file` makes for the same trailer.
  async function pageWith(trailer) {
    const [template, module] = await Promise.all([part("zelmot-page"), moduleWith(trailer)]);
    const [before, after] = new TextDecoder().decode(template).split(PagePlaceholder);
    return before + base64(new Uint8Array(module)) + after;
  }
  const takeAway = {
    "download-page": async m => save([await pageWith(m.trailer)], m.stem + ".html", "text/html"),
    "download-dos": async m => save([await part("zelmot-dos"), m.trailer], "ZELMOT.EXE", "application/octet-stream"),
    "download-windows": async m => save([await part("zelmot-windows"), m.trailer], "zelmot.exe", "application/octet-stream"),
    "download-trailer": async m => save([m.trailer], m.stem + ".bin", "application/octet-stream"),
  };
  for (const [id, make] of Object.entries(takeAway)) {
    $(id).addEventListener("click", () => {
      if (!made) return;
      make(made).catch(error => say("Cannot make the file: " + error.message, true));
    });
  }

  // ---- choosing
  photoInput.addEventListener("change", () => { if (photoInput.files[0]) takePhoto(photoInput.files[0]); });
  spriteInput.addEventListener("change", async () => {
    const file = spriteInput.files[0];
    if (!file) return;
    const taken = await take(file, "sprite");
    if (!taken) return;
    sprite = taken;
    spriteNow.textContent = sprite.name;
    spriteClear.hidden = false;
    fit();
  });
  spriteClear.addEventListener("click", () => {
    sprite = null;
    spriteInput.value = "";
    spriteNow.textContent = "the saucer";
    spriteClear.hidden = true;
    spriteInput.focus();
    fit();
  });
  for (const input of [coloursInput, ditherInput, frameInput, gravityInput]) input.addEventListener("change", () => fit());

  // Dropped or pasted anywhere on the page.
  const hasFiles = event => event.dataTransfer && Array.from(event.dataTransfer.types).includes("Files");
  document.addEventListener("dragover", event => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    panel.classList.add("dropping");
  });
  document.addEventListener("dragleave", event => { if (!event.relatedTarget) panel.classList.remove("dropping"); });
  document.addEventListener("drop", event => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    panel.classList.remove("dropping");
    const file = event.dataTransfer.files[0];
    if (file) takePhoto(file);
  });
  document.addEventListener("paste", event => {
    const data = event.clipboardData;
    const file = data && (data.files[0] || Array.from(data.items).find(item => item.kind === "file")?.getAsFile());
    if (!file) return;
    event.preventDefault();
    takePhoto(file);
  });

  if (typeof DecompressionStream === "undefined" || typeof Worker === "undefined") {
    say("This browser is too old for the maker (it needs Web Workers and DecompressionStream)", true);
    for (const input of panel.querySelectorAll("input, select, button")) input.disabled = true;
  } else {
    // Ready before the first photo comes.
    loadFitter().catch(error => say("The maker cannot fit here: " + error.message, true));
  }
  // The last fit's trailer, while its downloads are offered.
  fits.trailer = () => made && made.trailer;
  window.zelmotMaker = fits;
})();
