// The native-overlay machinery, prepared once before the BIOS and disc are
// resolved: capture store, compiled-overlay cache, compiler command and the
// loader keyed by the game's code-generation fingerprint. May throw.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "app/launch_values.h"

void setup_native_overlays(int argc, char** argv, const OverlaySetupValues& values);

// The capture store: PSX_OVERLAY_CAPTURES / PSX_OVERLAY_CAPTURE_ROOT from the
// environment or from ".vandrel.env"/".env" files, else beside the executable.
std::filesystem::path resolve_overlay_capture_path(const std::filesystem::path& project_root,
                                                   const std::filesystem::path& exe_dir, const std::string& game_id);
// The bundled toolchain's compile command for a tier ("gcc" or "tcc"), as
// an argument vector and as the shell would read it.
std::vector<std::string> toolchain_compile_argv(const std::filesystem::path& exe_dir,
                                                const std::filesystem::path& captures,
                                                const std::filesystem::path& game_config, const std::string& tier);
std::string toolchain_compile_command(const std::filesystem::path& exe_dir, const std::filesystem::path& captures,
                                      const std::filesystem::path& game_config, const std::string& tier);
// One shell word that stands for the text exactly.
std::string quote_argument(const std::string& text);
