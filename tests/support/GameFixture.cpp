/*
 * Makes test game folders by running the built kvgamegen program and turning a non-zero exit or a
 * timeout into an exception. MakeGameInHome picks the folder name and leaves the work to MakeGame.
 */
#include "support/GameFixture.h"

#include <stdexcept>

#include "support/TestSupport.h"

namespace testsupport {

void MakeGame(const std::filesystem::path& gameDir, const std::vector<std::string>& extraArgs)
{
    const std::filesystem::path generator = BuildDir() / "tools" / "kvgamegen";
    std::vector<std::string> args = {"--out", gameDir.string()};
    // The caller's options follow --out, and the generator gets 120 seconds instead of
    // RunProgram's default 60.
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    const RunResult r = RunProgram(generator.string(), args, {}, 120.0);
    if (r.ExitCode != 0 || r.TimedOut)
        throw std::runtime_error("kvgamegen failed (exit " + std::to_string(r.ExitCode) +
                                 (r.TimedOut ? ", timed out" : "") + "): " + r.Stderr);
}

std::filesystem::path MakeGameInHome(const std::filesystem::path& home,
                                     const std::vector<std::string>& extraArgs)
{
    const std::filesystem::path game = home / ".kelvaro";
    MakeGame(game, extraArgs);
    return game;
}

}  // namespace testsupport
