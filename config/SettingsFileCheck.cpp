/*
 * Checks whether a settings or job file looks like INI text and, if not, names the first problem
 * it finds. SettingsFileProblem runs its checks in a fixed order: existence, folder, readability,
 * emptiness, UTF-16, binary bytes, then the presence of a key inside a section. Only the first
 * kMaxBytesLooked bytes are examined.
 */
#include "config/SettingsFileCheck.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string_view>

namespace tarvix {

namespace {

// Files are read this far: settings files are a few tens of kilobytes.
constexpr std::uintmax_t kMaxBytesLooked = 4 << 20;

bool Blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && Blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && Blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// The UTF-16 test runs before HoldsBinary, because ASCII text in UTF-16 is full of zero bytes and
// would otherwise be reported as binary.
bool LooksLikeUtf16(std::string_view text) {
    if (text.size() >= 2 &&
        ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF')))
        return true;
    // Without a byte order mark: ASCII text in UTF-16 has a zero in every
    // other byte.
    size_t zeros = 0, pairs = 0;
    // At most 4096 byte pairs (8192 bytes) are sampled, and a pair counts only when exactly one of
    // its two bytes is zero.
    for (size_t i = 0; i + 1 < text.size() && pairs < 4096; i += 2, ++pairs)
        zeros += (text[i] == '\0') != (text[i + 1] == '\0') ? 1 : 0;
    // At least 4 pairs are needed, and 90% of them must count: of 10 pairs, 9 qualify.
    return pairs >= 4 && zeros * 10 >= pairs * 9;
}

bool HoldsBinary(std::string_view text) {
    size_t control = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Any NUL byte means binary data at once.
        if (u == 0)
            return true;
        if (u < 0x20 && !Blank(c) && c != '\f' && c != '\v')
            ++control;
    }
    // Binary means more than 1% control characters other than blanks, form feed and vertical tab:
    // in 1000 bytes, 11 are binary and 10 are not.
    return control * 100 > text.size();
}

bool HoldsAKeyInASection(std::string_view text) {
    bool inSection = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // A "[" line without "]" ends the current section, so keys after it count only once a
            // well-formed header follows.
            inSection = line.find(']') != std::string_view::npos;
            continue;
        }
        const size_t eq = line.find('=');
        // The first key line inside a section is enough; the key must be non-blank, so a line like
        // "=5" does not count.
        if (inSection && eq != std::string_view::npos && !Trim(line.substr(0, eq)).empty())
            return true;
    }
    return false;
}

} // namespace

std::string SettingsFileProblem(const std::filesystem::path& file) {
    std::error_code ec;
    // An error while checking is treated as "does not exist".
    if (!std::filesystem::exists(file, ec))
        return "does not exist";
    if (std::filesystem::is_directory(file, ec))
        return "is a folder";
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return "cannot be read";
    const auto size = std::filesystem::file_size(file, ec);
    // If the size cannot be read, no bytes are read, so the file is reported as empty.
    std::string text(ec ? 0 : static_cast<size_t>(std::min<std::uintmax_t>(size, kMaxBytesLooked)),
                     '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The buffer is cut to the bytes actually read, in case the file shrank after its size was
    // taken.
    text.resize(static_cast<size_t>(in.gcount()));
    if (Trim(text).empty())
        return "is empty";
    if (LooksLikeUtf16(text))
        return "is UTF-16 text (the program reads UTF-8 or plain ASCII)";
    if (HoldsBinary(text))
        return "holds binary data";
    if (!HoldsAKeyInASection(text))
        return "holds no [section] with key=value lines";
    return {};
}

} // namespace tarvix
