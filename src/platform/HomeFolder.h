#pragma once
// The user's home folder, below which every file of the user's that the program reads
// or writes lives (the game, the scene settings, the error reports).
#include <string>

// $HOME when it is set and not empty; otherwise the home folder of the user database's
// entry for the real user id, as a login takes it; empty when neither gives one.
std::string UserHomeFolder();

// Puts UserHomeFolder() into $HOME when $HOME is unset or empty, so that the toolkit
// and any program started from here agree with us. A $HOME that is set must be an
// absolute path to a folder that exists (links followed). Answers why there is no usable
// home folder (one line naming it), or "" when there is one. Makes nothing.
std::string SettleHomeFolder();
