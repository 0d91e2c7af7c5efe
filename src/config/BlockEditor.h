#pragma once
// The "Blocks" page of the configuration form: the block list sorted by label, a
// block's ID, data value, name and model, and the texture and tint of each texture
// slot the model uses.
#include <array>
#include <string>

class TKVS_Block;
class TKVS_Model;

// "0007:0012 Stone": ID and data value left-padded with zeros to four digits.
std::string BlockLabel(const TKVS_Block& Block);

// Which of the six texture slots at least one side of the model names; none for a
// missing model.
std::array<bool, 6> UsedTextureSlots(TKVS_Model* Model);
