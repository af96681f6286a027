/*
 * Asks the player for the BIOS or the disc image until a pick passes its check or the player gives
 * up. run_first_run_step shows the explanation once and then loops: pick_runtime_file opens the
 * dialog through the replaceable g_launcher_file_dialog, the caller's validate judges the pick,
 * and an accepted path is cached before it is returned. A run that cannot show a dialog gets a
 * hint naming the command-line option instead. The game's name in the texts comes from
 * s_picker_game_name, which must be set before the first prompt.
 */
#include "app/first_run_picker.h"

#include "app/bios_resolve.h"
#include "app/cached_choice.h"
#include "app/launcher_report.h"
#include "platform/file_picker.h"
#include "platform/value_text.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

std::string s_picker_game_name = "Vandrel";

static int desktop_file_dialog(const char* title, const char* filter, std::string& out) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Takes two texts a round, so a description without a pattern would carry p past the end of
    // the list. The literals below end in an explicit NUL plus the compiler's own, and that second
    // one is the empty text that stops the loop. A null filter yields no pairs.
    for (const char* p = filter; p && *p;) {
        std::string description = p;
        p += description.size() + 1;
        std::string pattern = p;
        p += pattern.size() + 1;
        pairs.emplace_back(description, pattern);
    }
    switch (platform_pick_file(title, pairs, out)) {
    case PlatformPickResult::Picked: return 1;
    case PlatformPickResult::Unavailable: return -1;
    case PlatformPickResult::Failed:
        std::fprintf(stderr, "vandrel: the file dialog failed to run\n");
        return 0;
    case PlatformPickResult::Cancelled: return 0;
    }
    return 0;
}

LauncherFileDialogFn g_launcher_file_dialog = desktop_file_dialog;

static void print_command_line_hint(const char* why, const char* title, const char* option) {
    std::fprintf(stderr,
                 "vandrel: %s — cannot prompt for '%s'.\nvandrel:   Supply it on the command line:  %s <path>   (or "
                 "set it in game.toml).\n",
                 why, title, option);
}

// out is assigned only on success, so a caller's earlier value survives a cancel or a missing
// dialog.
bool pick_runtime_file(const char* title, const char* filter, fs::path& out, const char* option) {
    if (g_headless) {
        print_command_line_hint("headless", title, option);
        return false;
    }
    std::string picked;
    int rc = g_launcher_file_dialog(title, filter, picked);
    if (rc < 0) {
        print_command_line_hint("no file dialog (zenity or kdialog) on this desktop", title, option);
        return false;
    }
    // Cancel and failure end here without the hint, because a dialog was available. An empty pick
    // reported as success counts as a cancel too.
    if (rc == 0 || picked.empty()) return false;
    out = fs::path(picked);
    return true;
}

std::string first_run_message(FirstRunStep step, const std::string& expected_id) {
    const std::string& name = s_picker_game_name;
    if (step == FirstRunStep::Bios)
        return name +
               " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, select your "
               "PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
               bios_accepted_images() +
               ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console or otherwise legally "
               "obtain it.\n\n(This is NOT the game disc — that is asked for next.)";
    // Without an expected id the label vanishes, so the sentence reads on with no empty brackets.
    std::string label = expected_id.empty() ? std::string() : " (" + value_shown(expected_id) + ")";
    return "Step 2 of 2 — game disc image\n\nIn the next window, select your " + name + label +
           " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, with its .bin next to it), "
           ".bin, .img, .iso, .car (Steam), or .chd.\n\n(This is NOT the BIOS — the BIOS was already chosen.)";
}

std::string first_run_dialog_title(FirstRunStep step) {
    const std::string& name = s_picker_game_name;
    if (step == FirstRunStep::Bios)
        return name + " — Step 1 of 2: select PlayStation BIOS (" + bios_accepted_images() + ")";
    return name + " — Step 2 of 2: select " + name + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
}

fs::path run_first_run_step(FirstRunStep step, const char* argv0, const std::string& expected_id,
                            FirstRunValidateFn validate) {
    static const char k_bios_filter[] = "PlayStation BIOS (*.bin)\0*.bin\0All Files (*.*)\0*.*\0";
    static const char k_disc_filter[] = "PS1 Disc Images (*.cue;*.bin;*.img;*.iso;*.car;*.chd)\0"
                                        "*.cue;*.bin;*.img;*.iso;*.car;*.chd\0All Files (*.*)\0*.*\0";
    const bool bios = step == FirstRunStep::Bios;
    const std::string box_title =
        s_picker_game_name + (bios ? " — PlayStation BIOS needed" : " — game disc image needed");
    launcher_report(box_title.c_str(), first_run_message(step, expected_id).c_str(), LauncherIcon::Information);

    const std::string title = first_run_dialog_title(step);
    for (;;) {
        // A new path each round, so nothing of a rejected pick reaches the next dialog.
        fs::path pick;
        if (!pick_runtime_file(title.c_str(), bios ? k_bios_filter : k_disc_filter, pick, bios ? "--bios" : "--disc"))
            return {};
        // validate may rewrite pick, so it has to run before the caching: the file then holds the
        // path in the same form as the one returned.
        if (!validate(pick, expected_id)) continue;
        write_cached_path(argv0, bios ? "bios.cfg" : "disc.cfg", pick);
        return pick;
    }
}
