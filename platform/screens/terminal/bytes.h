// Appending to the bytes that go to the terminal: text, decimal numbers
// and cursor moves, as every encoding of the picture writes them.
#pragma once

#include <string_view>
#include <vector>

namespace pc {

void Append(std::vector<char>* out, std::string_view text);

// In decimal, as escape sequences take their numbers.
void AppendNumber(std::vector<char>* out, int n);

// To row `row`, column `col`, 0-based.
void AppendCursor(std::vector<char>* out, int row, int col);

}  // namespace pc
