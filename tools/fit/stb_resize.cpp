// stb_image_resize, built into the program: the sanitizers see it, and it
// is compiled with the fitter's flags rather than whatever a packaged build
// chose, so the framed pixels come out the same from every build, the
// page's too.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
