/* One small program linked against every library the cross builds carry,
 * built the same way natively, for Windows and for wasm, so that their
 * results can be compared byte for byte.
 *
 *   probe versions                     the libraries' own version strings
 *   probe zlib                         compress and inflate a buffer
 *   probe jpeg-decode IN.jpg OUT.pam   RGB pixels (accurate integer IDCT, default upsampling)
 *   probe png-decode IN.png OUT.pam    RGBA pixels, 8 bits per channel
 *   probe png-encode IN.pam OUT.png    an RGB or RGBA PNG at level 9, default filters
 *   probe gif-write OUT.gif            a generated 64x48 GIF, read back and checked
 *
 * PAM files (P7) hold raw pixels.  Exit 0 on success, 1 with a message on
 * failure, 2 for a usage error; a library the build was made without
 * answers "not built with" and 3. */
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef PROBE_ZLIB
#include <zlib.h>
#endif
#ifdef PROBE_PNG
#include <png.h>
#endif
#ifdef PROBE_JPEG
#include <jpeglib.h>
#endif
#ifdef PROBE_GIF
#include <gif_lib.h>
#endif

/* Rows lie one after another from the top without padding, width * depth bytes each, with depth 3
   for RGB and 4 for RGBA. The pixels come from malloc, and whoever holds the image frees them. */
typedef struct {
    unsigned width, height, depth;
    unsigned char* pixels;
} Image;

/* Returns the exit status 1, so that a caller can report and leave in one statement. A NULL detail
   leaves out the colon as well. */
static int fail(const char* what, const char* detail) {
    fprintf(stderr, "probe: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    return 1;
}

#if !defined(PROBE_ZLIB) || !defined(PROBE_PNG) || !defined(PROBE_JPEG) || !defined(PROBE_GIF)
/* Compiled only when at least one library is absent; otherwise it would be a static function
   without a caller. */
static int not_built(const char* library) {
    fprintf(stderr, "probe: not built with %s\n", library);
    return 3;
}
#endif

static int write_pam(const char* path, const Image* image) {
    FILE* out = fopen(path, "wb");
    if (!out) return fail("cannot write", path);
    fprintf(out, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %u\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", image->width, image->height,
            image->depth, image->depth == 4 ? "RGB_ALPHA" : "RGB");
    /* The cast makes the whole product a size_t, where unsigned could overflow first. */
    size_t size = (size_t)image->width * image->height * image->depth;
    int ok = fwrite(image->pixels, 1, size, out) == size;
    /* fclose stands on the left so that it runs even after a short write. It also flushes the last
       buffered bytes, so a full disk may show only here. */
    ok = (fclose(out) == 0) && ok;
    return ok ? 0 : fail("cannot write", path);
}

static int read_pam(const char* path, Image* image) {
    FILE* in = fopen(path, "rb");
    if (!in) return fail("cannot read", path);
    unsigned maxval = 0;
    char tuple[32];
    /* A space in the format matches any run of whitespace, so the newlines of write_pam's header
       fit. The fields must come in exactly that order. %31s leaves room in tuple for the
       terminating zero. */
    int fields = fscanf(in, "P7 WIDTH %u HEIGHT %u DEPTH %u MAXVAL %u TUPLTYPE %31s", &image->width, &image->height,
                        &image->depth, &maxval, tuple);
    char end[7] = {0};
    /* Exactly one newline is taken after ENDHDR. Skipping whitespace there would also eat leading
       pixels whose bytes happen to be 10 or 32. */
    if (fields != 5 || fscanf(in, " %6s", end) != 1 || strcmp(end, "ENDHDR") != 0 || fgetc(in) != '\n' ||
        maxval != 255 || (image->depth != 3 && image->depth != 4) || image->width == 0 || image->height == 0 ||
        image->width > 16384 || image->height > 16384) {
        fclose(in);
        return fail("not an 8-bit RGB or RGBA PAM file", path);
    }
    /* With both sides at most 16384 and depth at most 4 this is no more than 1073741824, which
       fits a 32-bit size_t as on wasm. */
    size_t size = (size_t)image->width * image->height * image->depth;
    image->pixels = malloc(size);
    int ok = image->pixels && fread(image->pixels, 1, size, in) == size;
    fclose(in);
    return ok ? 0 : fail("short PAM file", path);
}

/* zlib and libpng are asked at run time, while the other two give the numbers of the headers
   compiled against. A library the build lacks prints no line, and the status is still 0. */
static int versions(void) {
#ifdef PROBE_ZLIB
    printf("zlib %s\n", zlibVersion());
#endif
#ifdef PROBE_PNG
    printf("libpng %s\n", png_get_libpng_ver(NULL));
#endif
#ifdef PROBE_JPEG
    printf("libjpeg-turbo %d (libjpeg API %d)\n", LIBJPEG_TURBO_VERSION_NUMBER, JPEG_LIB_VERSION);
#endif
#ifdef PROBE_GIF
    printf("giflib %d.%d.%d\n", GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE);
#endif
    return 0;
}

/* --- zlib ----------------------------------------------------------------- */
static int zlib_round_trip(void) {
#ifdef PROBE_ZLIB
    enum { ZlibBytes = 100000 };
    /* Static, because 300 kB is a lot for a stack. packed has 101064 bytes, more than the input,
       since data that does not compress grows a little. */
    static unsigned char data[ZlibBytes], packed[ZlibBytes + ZlibBytes / 100 + 64], back[ZlibBytes];
    /* A fixed start and unsigned arithmetic, which wraps, give the same input on each platform.
       The first state is 1103527590; its bits 16 and 17 are 2, so data[0] is 0 ^ 2 = 2. */
    unsigned state = 1;
    for (size_t i = 0; i < ZlibBytes; ++i) {
        state = state * 1103515245u + 12345u;
        data[i] = (unsigned char)((i % 251) ^ ((state >> 16) & 3)); /* compressible, not trivial */
    }
    /* Both sizes go in as the room available and come out as the bytes used. */
    uLongf packed_size = sizeof packed, back_size = sizeof back;
    if (compress2(packed, &packed_size, data, ZlibBytes, 9) != Z_OK) return fail("compress2 failed", NULL);
    if (uncompress(back, &back_size, packed, packed_size) != Z_OK || back_size != ZlibBytes ||
        memcmp(back, data, ZlibBytes) != 0)
        return fail("uncompress did not give the data back", NULL);
    /* The checksum is of the packed bytes, not the input, so builds whose compressors choose
       differently print different lines even when both round trips succeed. */
    printf("zlib %s: %d bytes to %lu and back, crc32 %08lx\n", zlibVersion(), ZlibBytes, (unsigned long)packed_size,
           crc32(0, packed, (uInt)packed_size));
    return 0;
#else
    return not_built("zlib");
#endif
}

/* --- libjpeg-turbo ---------------------------------------------------------- */
#ifdef PROBE_JPEG
typedef struct {
    /* First in the struct, so that the pointer libjpeg keeps to it is also a pointer to the whole
       JpegError; jpeg_fail depends on this in its cast. */
    struct jpeg_error_mgr base;
    jmp_buf escape;
} JpegError;

/* libjpeg requires that error_exit does not return, and its default ends the process. This one
   prints the message and jumps back to jpeg_decode, which can then clean up. */
static void jpeg_fail(j_common_ptr info) {
    JpegError* error = (JpegError*)info->err;
    (*info->err->output_message)(info);
    longjmp(error->escape, 1);
}
#endif

static int jpeg_decode(const char* in_path, const char* out_path) {
#ifdef PROBE_JPEG
    FILE* in = fopen(in_path, "rb");
    if (!in) return fail("cannot read", in_path);
    struct jpeg_decompress_struct info;
    JpegError error;
    /* Set after setjmp, read after longjmp: volatile. */
    volatile Image image = {0, 0, 3, NULL};
    /* The error handler and the jump target are in place before the decompressor is created,
       because creating it can already fail. */
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = jpeg_fail;
    /* Zero on the first pass; a later longjmp lands here with 1. The pixels may still be NULL
       then, which free accepts. */
    if (setjmp(error.escape)) {
        jpeg_destroy_decompress(&info);
        fclose(in);
        free(image.pixels);
        return fail("libjpeg cannot decode", in_path);
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, in);
    jpeg_read_header(&info, TRUE);
    /* Set between the header, which fills in defaults, and the start, which fixes them for the
       run. The accurate integer transform avoids floating point differences between platforms. */
    info.dct_method = JDCT_ISLOW;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image.width = info.output_width;
    image.height = info.output_height;
    image.pixels = malloc((size_t)image.width * image.height * 3);
    /* Joins the clean-up of libjpeg's own errors. */
    if (!image.pixels) longjmp(error.escape, 1);
    /* jpeg_read_scanlines advances output_scanline itself, so the row's address is worked out
       afresh from it on each pass. */
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels + (size_t)info.output_scanline * image.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    /* Printed before the decompressor is destroyed, as comp_info goes with it. Typical output for
       a colour picture with halved chroma is 2x2 1x1 1x1. */
    printf("libjpeg-turbo: %ux%u, %d components sampled", image.width, image.height, info.num_components);
    for (int c = 0; c < info.num_components; ++c)
        printf(" %dx%d", info.comp_info[c].h_samp_factor, info.comp_info[c].v_samp_factor);
    printf("\n");
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    fclose(in);
    /* A plain copy, since write_pam takes a pointer to an Image that is not volatile. It shares
       the pixels, so they are freed once, through the copy. */
    Image done = image;
    int status = write_pam(out_path, &done);
    free(done.pixels);
    return status;
#else
    (void)in_path, (void)out_path;
    return not_built("libjpeg-turbo");
#endif
}

/* --- libpng ----------------------------------------------------------------- */
#ifdef PROBE_PNG
static void png_fail(png_structp png, png_const_charp message) {
    fprintf(stderr, "probe: libpng: %s\n", message);
    png_longjmp(png, 1);
}
#endif

static int png_decode(const char* in_path, const char* out_path) {
#ifdef PROBE_PNG
    FILE* in = fopen(in_path, "rb");
    if (!in) return fail("cannot read", in_path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, png_fail, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    /* Set after setjmp, read after longjmp: volatile. */
    volatile Image image = {0, 0, 4, NULL};
    /* The pointer itself is volatile, not what it points to, because the pointer is what changes
       after setjmp. */
    png_bytep* volatile rows = NULL;
    /* info is tested first: it is NULL also when png is, and png_jmpbuf must not be used on a NULL
       png. */
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, NULL);
        fclose(in);
        free(image.pixels);
        free(rows);
        return fail("libpng cannot decode", in_path);
    }
    png_init_io(png, in);
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    int colour = png_get_color_type(png, info);
    /* Every colour type to RGBA, 8 bits a channel; no gamma, so integers only. */
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    /* An opaque alpha channel is added only where none will exist. png_set_expand already turns a
       tRNS chunk into alpha. */
    if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    /* From here on the row size describes the transformed pixels. The check that follows guards
       the allocation: a row of 10 pixels must be 40 bytes, or png_read_image would write past its
       row. */
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t)image.width * 4) png_error(png, "not RGBA after the transforms");
    image.pixels = malloc((size_t)image.width * image.height * 4);
    rows = malloc(sizeof *rows * image.height);
    if (!image.pixels || !rows) png_error(png, "out of memory");
    /* The row pointers lead into a single block, which leaves the pixels packed as write_pam needs
       them. */
    for (unsigned y = 0; y < image.height; ++y) rows[y] = image.pixels + (size_t)y * image.width * 4;
    png_read_image(png, rows);
    /* Reads on to the end of the file, so damage after the pixels can fail the decoding as well. */
    png_read_end(png, NULL);
    png_destroy_read_struct(&png, &info, NULL);
    fclose(in);
    free(rows);
    Image done = image;
    int status = write_pam(out_path, &done);
    free(done.pixels);
    return status;
#else
    (void)in_path, (void)out_path;
    return not_built("libpng");
#endif
}

static int png_encode(const char* in_path, const char* out_path) {
#ifdef PROBE_PNG
    /* Not volatile, unlike in the decoders: read_pam fills it before setjmp and nothing changes it
       afterwards, so its values still hold after a jump. */
    Image image = {0, 0, 0, NULL};
    if (read_pam(in_path, &image) != 0) return 1;
    FILE* out = fopen(out_path, "wb");
    if (!out) {
        free(image.pixels);
        return fail("cannot write", out_path);
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, png_fail, NULL);
    png_infop info = png ? png_create_info_struct(png) : NULL;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(out);
        free(image.pixels);
        return fail("libpng cannot encode", out_path);
    }
    png_init_io(png, out);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, image.width, image.height, 8,
                 image.depth == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned y = 0; y < image.height; ++y)
        png_write_row(png, image.pixels + (size_t)y * image.width * image.depth);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    free(image.pixels);
    /* The last buffered bytes may be written only here, so success depends on fclose. */
    return fclose(out) == 0 ? 0 : fail("cannot write", out_path);
#else
    (void)in_path, (void)out_path;
    return not_built("libpng");
#endif
}

/* --- giflib ----------------------------------------------------------------- */
static int gif_write(const char* path) {
#ifdef PROBE_GIF
    enum { GifWidth = 64, GifHeight = 48 };
    static GifByteType pixels[GifWidth * GifHeight];
    /* Blocks of 4 by 3 pixels share a value. y / 3 * 3 rounds y down to a multiple of 3: x = 9, y
       = 7 gives 2 + 6 = 8. The mask keeps the value below the 16 colours. */
    for (int y = 0; y < GifHeight; ++y)
        for (int x = 0; x < GifWidth; ++x) pixels[y * GifWidth + x] = (GifByteType)((x / 4 + y / 3 * 3) & 15);
    GifColorType colours[16];
    for (int i = 0; i < 16; ++i) {
        colours[i].Red = (GifByteType)(i * 17);
        colours[i].Green = (GifByteType)(255 - i * 17);
        /* The product comes before the mask: for i = 7 it is 280 & 255 = 24. */
        colours[i].Blue = (GifByteType)(i * 40 & 255);
    }
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path, false, &error);
    if (!gif) return fail("giflib cannot write", GifErrorString(error));
    ColorMapObject* map = GifMakeMapObject(16, colours);
    /* The order is fixed by the format: screen, image, then rows. The first failure skips the
       steps after it. */
    int ok = map && EGifPutScreenDesc(gif, GifWidth, GifHeight, 4, 0, map) == GIF_OK &&
             EGifPutImageDesc(gif, 0, 0, GifWidth, GifHeight, false, NULL) == GIF_OK;
    for (int y = 0; ok && y < GifHeight; ++y) ok = EGifPutLine(gif, pixels + y * GifWidth, GifWidth) == GIF_OK;
    GifFreeMapObject(map);
    /* Closed even after a failure, since this also frees gif; on success it completes the file,
       which must be done before it is opened again below. */
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = 0;
    if (!ok) return fail("giflib cannot write", GifErrorString(error));

    gif = DGifOpenFileName(path, &error);
    if (!gif) return fail("giflib cannot read", GifErrorString(error));
    /* The order matters: SavedImages is filled by DGifSlurp, and the sizes are checked before
       memcmp reads 64 * 48 = 3072 bytes of the raster. */
    ok = DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1 && gif->SavedImages[0].ImageDesc.Width == GifWidth &&
         gif->SavedImages[0].ImageDesc.Height == GifHeight &&
         memcmp(gif->SavedImages[0].RasterBits, pixels, sizeof pixels) == 0;
    DGifCloseFile(gif, &error);
    if (!ok) return fail("giflib did not read back what it wrote", path);
    printf("giflib %d.%d.%d: %dx%d written and read back\n", GIFLIB_MAJOR, GIFLIB_MINOR, GIFLIB_RELEASE, GifWidth,
           GifHeight);
    return 0;
#else
    (void)path;
    return not_built("giflib");
#endif
}

/* The number of arguments must match exactly, which also ensures that argv[2] and argv[3] exist
   where they are used. A known command with too many or too few falls through to the usage text
   and 2. */
int main(int argc, char** argv) {
    const char* command = argc > 1 ? argv[1] : "";
    if (argc == 2 && strcmp(command, "versions") == 0) return versions();
    if (argc == 2 && strcmp(command, "zlib") == 0) return zlib_round_trip();
    if (argc == 4 && strcmp(command, "jpeg-decode") == 0) return jpeg_decode(argv[2], argv[3]);
    if (argc == 4 && strcmp(command, "png-decode") == 0) return png_decode(argv[2], argv[3]);
    if (argc == 4 && strcmp(command, "png-encode") == 0) return png_encode(argv[2], argv[3]);
    if (argc == 3 && strcmp(command, "gif-write") == 0) return gif_write(argv[2]);
    fprintf(stderr,
            "usage: probe versions | zlib | jpeg-decode IN OUT | png-decode IN OUT | png-encode IN OUT |"
            " gif-write OUT\n");
    return 2;
}
