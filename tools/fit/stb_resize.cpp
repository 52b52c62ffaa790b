// stb_image_resize, built into the program so that the sanitizers see it.
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
