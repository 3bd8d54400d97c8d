/*
 * Turns a list of IPv4 addresses and CIDR networks into address and mask pairs, tests host-order
 * addresses against them and writes the list back as text. Each stored address is already masked,
 * so Allows needs one AND and compare per entry, and Text recovers the prefix length from the
 * mask.
 */
#include "plc/AllowedAddresses.h"

#include <arpa/inet.h>

#include <charconv>

namespace tarvix {

namespace {

bool IsSeparator(char c) {
    return c == ',' || c == ';' || c == ' ' || c == '\t';
}

// "a.b.c.d" or "a.b.c.d/n" with n in 0..32.
bool ParseEntry(std::string_view entry, uint32_t& address, uint32_t& mask) {
    int prefix = 32;
    const auto slash = entry.find('/');
    if (slash != std::string_view::npos) {
        const std::string_view bits = entry.substr(slash + 1);
        // The whole suffix must be a number in 0..32: "24x", an empty suffix or "33" rejects the
        // entry.
        const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), prefix);
        if (ec != std::errc() || end != bits.data() + bits.size() || prefix < 0 || prefix > 32)
            return false;
        entry = entry.substr(0, slash);
    }
    in_addr parsed{};
    if (::inet_pton(AF_INET, std::string(entry).c_str(), &parsed) != 1)
        return false;
    // Prefix 0 is set apart because shifting a 32-bit value by 32 is undefined; /24 gives ~0 << 8
    // = 0xFFFFFF00.
    mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
    address = ntohl(parsed.s_addr) & mask;
    return true;
}

// Counts shifts until the mask empties; for the contiguous masks ParseEntry builds this is the
// prefix, e.g. 0xFFFFFF00 gives 24.
int PrefixLength(uint32_t mask) {
    int n = 0;
    for (; mask != 0; mask <<= 1)
        ++n;
    return n;
}

} // namespace

CAllowedAddresses CAllowedAddresses::Parse(std::string_view text,
                                           std::vector<std::string>& rejected) {
    CAllowedAddresses list;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && IsSeparator(text[at]))
            ++at;
        size_t end = at;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        // Reached only when trailing separators ran to the end of the text.
        if (end == at)
            break;
        const std::string_view entry = text.substr(at, end - at);
        Network n{};
        if (ParseEntry(entry, n.address, n.mask))
            list.networks_.push_back(n);
        else
            rejected.emplace_back(entry);
        at = end;
    }
    return list;
}

bool CAllowedAddresses::Allows(uint32_t address) const {
    if (networks_.empty())
        return true;
    for (const Network& n : networks_)
        if ((address & n.mask) == n.address)
            return true;
    return false;
}

std::string CAllowedAddresses::Text() const {
    if (networks_.empty())
        return "anyone";
    std::string text;
    for (const Network& n : networks_) {
        if (!text.empty())
            text += ", ";
        text += AddressText(n.address);
        // A /32 entry, a single host, is shown without a suffix.
        if (n.mask != ~uint32_t{0})
            text += "/" + std::to_string(PrefixLength(n.mask));
    }
    return text;
}

std::string AddressText(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

} // namespace tarvix
