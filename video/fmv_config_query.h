// The movie-skip configuration as the debug server shows it, with the path of
// the game configuration in use. The path belongs to the start-up, which
// points this module at it.
#pragma once
#include <cstdint>
#include <string>

// Null (the default): no configuration file.
void fmv_config_set_path_source(const std::string* path);

// Writes each value asked for (null pointers are skipped); the path is
// "(null)" when no configuration file is in use.
void debug_get_fmv_config(uint32_t* out_enabled, uint32_t* out_total_table, uint32_t* out_movie_id,
                          uint32_t* out_no_xa_hold, const char** out_config_path);
