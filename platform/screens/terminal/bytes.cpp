/*
 * Appends text and numbers at the end of the caller's vector, leaving what is already there.
 * AppendCursor builds its escape sequence from the other two.
 */
#include "platform/screens/terminal/bytes.h"

namespace pc {

void Append(std::vector<char>* out, std::string_view text) { out->insert(out->end(), text.begin(), text.end()); }

void AppendNumber(std::vector<char>* out, int n) {
    // Most are register numbers and short runs.
    if (n >= 0 && n < 10) {
        out->push_back(static_cast<char>('0' + n));
        return;
    }
    if (n >= 10 && n < 100) {
        out->push_back(static_cast<char>('0' + n / 10));
        out->push_back(static_cast<char>('0' + n % 10));
        return;
    }
    char digits[12];
    int count = 0;
    unsigned u = static_cast<unsigned>(n < 0 ? -n : n);
    do {
        // Digits come out lowest first, so 350 is stored as 0, 5, 3 and read back from the end.
        digits[count++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0) out->push_back('-');
    while (count > 0) out->push_back(digits[--count]);
}

void AppendCursor(std::vector<char>* out, int row, int col) {
    Append(out, "\x1b[");
    // The terminal counts from 1, so row 0, column 0 is sent as 1;1.
    AppendNumber(out, row + 1);
    out->push_back(';');
    AppendNumber(out, col + 1);
    out->push_back('H');
}

}  // namespace pc
