// A project directory with a game.toml in it, for the configuration tests.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "config/config_mistakes.h"
#include "config/game_config.h"
#include "tests/testkit/temp_dir.h"

// A program section whose layout needs no executable, and the required
// [recompiler] block.
inline const std::string k_minimal_game = R"(
[game]
name = "Orvelle"
exe = "main.exe"
load_address = "80010000"
entry_pc = "80010000"
text_size = "1000"
stack_base = "801FFFF0"

[recompiler]
seeds = "seeds.toml"
)";

class GameToml {
public:
    GameToml() { std::filesystem::create_directory(m_dir.file(".git")); }

    const TempDir& dir() const { return m_dir; }
    std::string path() const { return m_dir.file("game.toml"); }

    // The minimal file with `extra` appended (tables after [recompiler]).
    VandrelV4::GameConfig load(const std::string& extra = "") const { return load_text(k_minimal_game + extra); }

    VandrelV4::GameConfig load_text(const std::string& text) const {
        write_file(path(), text);
        return VandrelV4::load_game_config(path());
    }

    // The text of the std::runtime_error the loader throws for the minimal file
    // plus `extra`; a failure when it loads or throws anything else.
    std::string error(const std::string& extra) const { return error_text(k_minimal_game + extra); }

    std::string error_text(const std::string& text) const {
        write_file(path(), text);
        try {
            VandrelV4::load_game_config(path());
        } catch (const std::runtime_error& e) {
            return e.what();
        } catch (...) {
            ADD_FAILURE() << "not a runtime error";
            return {};
        }
        ADD_FAILURE() << "loaded without error";
        return {};
    }

    // Every mistake the loader names in the text, in the order it met them.
    std::vector<std::string> mistakes(const std::string& text) const {
        write_file(path(), text);
        try {
            VandrelV4::load_game_config(path());
        } catch (const VandrelV4::ConfigMistakes& e) {
            return e.all;
        } catch (const std::exception& e) {
            return {e.what()};
        }
        ADD_FAILURE() << "loaded without error";
        return {};
    }

    // The message prefix of the loader's own rules: the file's absolute path.
    std::string where() const { return path() + ": "; }

private:
    TempDir m_dir;
};
