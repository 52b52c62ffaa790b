// The C++ library, which a real-mode build does not have.
#include <cstring>
