#pragma once
// Small text helpers shared across the app.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vu {

// Decodes bytes as UTF-8, replacing each invalid sequence with U+FFFD.
std::string utf8Repaired(std::string_view bytes);

// A name from outside (a server or organization from a listing) as one line of text: valid UTF-8 (as
// utf8Repaired), with every C0 control, DEL, C1 control and U+2028/U+2029 shown as one space, so that it can
// neither break a label into lines nor show as boxes.
std::string shownOnOneLine(std::string_view name);

// Trims ASCII white space (space, tab, CR, LF, FF, VT) from both ends.
std::string_view trimmed(std::string_view text);

bool startsWith(std::string_view text, std::string_view prefix);
bool endsWith(std::string_view text, std::string_view suffix);

// Splits at every occurrence of `separator`, keeping empty pieces.
std::vector<std::string_view> split(std::string_view text, char separator);

std::string lowercased(std::string_view text);

// Lower-case hex of bytes.
std::string hexString(std::span<const unsigned char> bytes);

} // namespace vu
