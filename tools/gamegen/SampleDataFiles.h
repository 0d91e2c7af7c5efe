#pragma once
// The sample data in the screensaver's data folder: "models.dat" and "blocks.dat" with a
// model of a whole block and one block per block texture of the game written (the data
// the scene pictures are made with), and on request an "ss.dat" that starts with one
// scene and never switches.
#include <string>
#include <vector>

#include "GameWriter.h"

// The screensaver's scenes by the names its dialog lists them with ("Rotating Cube").
std::vector<std::string> SceneNames();

// Writes the files into options.Data (made when missing), replacing files of those
// names. Throws std::runtime_error (or the program's own errors, which derive from
// std::exception) when something cannot be written.
void WriteSampleData(const GameOptions& options);
