// Writes a folder tree as a ZIP archive: entries in byte order of their
// relative names, DEFLATE-compressed, with fixed times, so the same folder
// always gives the same archive.
#pragma once
#include <filesystem>
#include <string>

bool modpack_zip_folder(const std::filesystem::path& folder, const std::filesystem::path& archive,
                        std::string* error);
