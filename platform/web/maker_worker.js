// The maker's fit, in a worker of its own, after the fitter's module
// script (createZelmotFit): one photo, one answer, then the page ends the
// worker.  The page sends the compiled module, so nothing is fetched.
"use strict";
self.onmessage = async ({ data }) => {
  const { module, photo, sprite, options } = data;
  const started = performance.now();
  let told = -1;
  try {
    const fit = await createZelmotFit({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(module, imports).then(instance => done(instance));
        return {};
      },
      // A message for each hundredth: the page's bar moves, its thread stays free.
      zelmotProgress(fraction) {
        if (fraction >= told + 0.01 || (fraction === 1 && told !== 1)) {
          told = fraction;
          postMessage({ progress: fraction });
        }
      },
      print: text => console.log(text),
      printErr: text => console.warn(text),
    });
    const put = bytes => {
      const at = fit._zelmot_fit_buffer(bytes.length);
      if (!at) throw new Error("out of memory");
      fit.HEAPU8.set(bytes, at);
      return at;
    };
    const photoAt = put(photo);
    const spriteAt = sprite ? put(sprite) : 0;
    const failed = fit._zelmot_fit(photoAt, photo.length, spriteAt, sprite ? sprite.length : 0,
                                   options.colours, options.frame, options.gravity, options.dither);
    const report = JSON.parse(fit.UTF8ToString(fit._zelmot_fit_report()));
    report.ms = performance.now() - started;
    report.decoders = fit.UTF8ToString(fit._zelmot_fit_decoders());
    if (failed) {
      postMessage({ report });
    } else {
      const at = fit._zelmot_fit_block();
      const block = fit.HEAPU8.slice(at, at + fit._zelmot_fit_block_size());
      postMessage({ report, block }, [block.buffer]);
    }
  } catch (error) {
    // The module gave up (its memory's limit reached outside an allocation).
    postMessage({ report: { stage: "fit", error: "the fit stopped: " + (error && error.message || error) } });
  }
};
