#include "intro/globals.h"
#include "platform/platform.h"
#include "scene/scene.h"

namespace {
constexpr double Pi = 3.14159265358979323846;
constexpr double OrbitWidth = 70;   // horizontal semi-axis
constexpr double OrbitHeight = 50;  // vertical semi-axis
}  // namespace

void BuildOrbitTables() {
    // Entry k is the point at 3 * (k + 90) degrees; the table repeats every
    // 120 entries so the frame loop can add offsets without wrapping.
    for (OrbitIndex = 0; OrbitIndex < static_cast<std::int16_t>(OrbitTableSize); ++OrbitIndex) {
        const std::int16_t degrees = static_cast<std::int16_t>(3 * (OrbitIndex + 90));
        const double radians = degrees * Pi / 180;
        OrbitX[OrbitIndex] = static_cast<std::int16_t>(Round(OrbitWidth * Sine(radians)));
        OrbitY[OrbitIndex] = static_cast<std::int16_t>(Round(OrbitHeight * Cosine(radians)));
    }
}
