#pragma once
// The user's home folder, below which every file of the user's that the program reads
// or writes lives (the game, the scene settings, the error reports).
#include <string>

// $HOME when it is set and not empty; otherwise the home folder of the user database's
// entry for the real user id, as a login takes it; empty when neither gives one.
std::string UserHomeFolder();

// Puts UserHomeFolder() into $HOME when $HOME is unset or empty, so that the toolkit
// and any program started from here agree with us. Answers why there is none (one
// line), or "" when there is one.
std::string SettleHomeFolder();
