// A layer's far buffer by itself: the door brings it.
#include <far_buffer_layer.h>
