// Captures start-up messages and scripts the file dialog, so tests never open
// a window; pins the executable's directory to a temporary one.
#pragma once
#include "app/first_run_picker.h"
#include "app/launcher_report.h"
#include "app/runtime_paths.h"
#include "tests/testkit/temp_dir.h"

#include <deque>
#include <string>
#include <vector>

struct ShownBox {
    std::string title;
    std::string text;
    LauncherIcon icon;
};

// These are globals because both hooks are plain functions with no context argument; inline gives
// all including sources one shared copy.
inline std::vector<ShownBox> g_rig_boxes;
inline std::deque<std::string> g_rig_picks; // "" = cancel
inline std::vector<std::string> g_rig_dialog_titles;

inline void rig_message_box(const char* title, const char* text, LauncherIcon icon) {
    g_rig_boxes.push_back({title, text, icon});
}

// Consumes the scripted picks front to back. An exhausted queue and a "" pick both return 0 and
// leave out untouched; the title is recorded first, so a cancelled dialog still counts as shown.
inline int rig_file_dialog(const char* title, const char*, std::string& out) {
    g_rig_dialog_titles.push_back(title);
    if (g_rig_picks.empty()) return 0;
    std::string pick = g_rig_picks.front();
    g_rig_picks.pop_front();
    if (pick.empty()) return 0;
    out = pick;
    return 1;
}

class FirstRunRig {
public:
    FirstRunRig() : m_exe(false) {
        g_rig_boxes.clear();
        g_rig_picks.clear();
        g_rig_dialog_titles.clear();
        g_launcher_message_box = rig_message_box;
        g_launcher_file_dialog = rig_file_dialog;
        g_headless = false;
        s_picker_game_name = "Vandrel";
        app_set_exe_dir_override(m_exe.path());
    }
    // The destructor body runs before m_exe is destroyed, so the override is gone before the
    // folder object it points to.
    ~FirstRunRig() { app_set_exe_dir_override(""); }
    const TempDir& exe() const { return m_exe; }

private:
    TempDir m_exe;
};
