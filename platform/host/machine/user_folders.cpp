/*
 * Fills each place setting that is still empty and leaves those already set alone.
 */
#include "platform/host/machine/user_folders.h"

namespace vpc {

void FillPlaceDefaults(const Environment& env, Settings& settings) {
    if (settings.dir.empty()) settings.dir = ProgramFolder();
    if (settings.windowStatePath.empty()) {
        const std::string config = DefaultConfigPath(env);
        // Keeps everything through the last slash: /a/zelmot.conf gives /a/window-state.
        if (!config.empty()) settings.windowStatePath = config.substr(0, config.rfind('/') + 1) + "window-state";
    }
    if (settings.captureDir.empty()) {
        const std::string pictures = PicturesFolder(env);
        settings.captureDir = pictures.empty() ? "capture" : (pictures == "/" ? "" : pictures) + "/zelmot";
    }
}

}  // namespace vpc
