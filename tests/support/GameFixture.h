#pragma once
// Test game installations made by the project's generator (tools/kvgamegen).
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Runs BuildDir()/tools/kvgamegen --out gameDir with `extraArgs` (see kvgamegen --help:
// --seed, --versions, --textures, --font-pages, --packs, --broken-newest, ...).
// Throws std::runtime_error with the generator's messages when it fails, which fails
// the calling test.
void MakeGame(const std::filesystem::path& gameDir, const std::vector<std::string>& extraArgs = {});

// The game folder the program finds for a given HOME (HOME/.kelvaro), made with
// MakeGame; returns that folder.
std::filesystem::path MakeGameInHome(const std::filesystem::path& home,
                                     const std::vector<std::string>& extraArgs = {});

}  // namespace testsupport
