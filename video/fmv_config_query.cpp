/*
 * Copies the movie-skip settings out as unsigned values on request and adds the configuration
 * path, read through a borrowed pointer at the moment of the query.
 */
#include "video/fmv_config_query.h"

#include "video/mod_display_settings.h"
#include "video/presenter_settings.h"

// Borrowed, so the string must outlive its use here; the path handed out points into it.
static const std::string* s_config_path = nullptr;

void fmv_config_set_path_source(const std::string* path) { s_config_path = path; }

void debug_get_fmv_config(uint32_t* out_enabled, uint32_t* out_total_table, uint32_t* out_movie_id,
                          uint32_t* out_no_xa_hold, const char** out_config_path) {
    if (out_enabled) *out_enabled = static_cast<uint32_t>(g_auto_skip_fmv);
    if (out_total_table) *out_total_table = static_cast<uint32_t>(g_fmv_skip_total_table);
    if (out_movie_id) *out_movie_id = static_cast<uint32_t>(g_fmv_skip_movie_id);
    if (out_no_xa_hold) *out_no_xa_hold = static_cast<uint32_t>(g_fmv_skip_no_xa_hold);
    if (out_config_path) {
        *out_config_path = s_config_path && !s_config_path->empty() ? s_config_path->c_str() : "(null)";
    }
}
