#pragma once
// The PLC addresses a server pair accepts: IPv4 addresses ("192.168.0.10") or
// networks ("192.168.0.0/24"), separated by commas, semicolons or blanks. An
// empty list accepts anyone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix {

class CAllowedAddresses {
public:
    // Anyone.
    CAllowedAddresses() = default;

    // Reads `text`; every entry that is not an address or a network is left
    // out and named in `rejected`.
    static CAllowedAddresses Parse(std::string_view text, std::vector<std::string>& rejected);

    bool Anyone() const { return networks_.empty(); }
    // `address` in host byte order.
    bool Allows(uint32_t address) const;
    // The list as it is applied, e.g. "192.168.0.10, 10.1.0.0/16"; "anyone".
    std::string Text() const;

private:
    struct Network {
        uint32_t address;
        uint32_t mask;
    };
    std::vector<Network> networks_;
};

// Dotted-decimal text of an IPv4 address in host byte order.
std::string AddressText(uint32_t address);

} // namespace tarvix
