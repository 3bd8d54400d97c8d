// The allowed PLC addresses of a server pair.
#include "plc/AllowedAddresses.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

namespace tarvix {
namespace {

// Parses a dotted address into host byte order, the form Allows takes; a bad literal fails the
// expectation.
uint32_t Ip(const char* text) {
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, text, &a), 1) << text;
    return ntohl(a.s_addr);
}

TEST(AllowedAddresses, ListsOfAddressesAndNetworks) {
    struct Case {
        const char* list;
        std::vector<const char*> allowed;
        std::vector<const char*> refused;
        std::vector<std::string> rejected; // entries left out
        const char* text;                  // the list as applied
    };
    const std::vector<Case> cases = {
        {"", {"127.0.0.1", "192.168.0.10"}, {}, {}, "anyone"},
        {" ,; ", {"10.0.0.1"}, {}, {}, "anyone"},
        {"192.168.0.10", {"192.168.0.10"}, {"192.168.0.11", "127.0.0.1"}, {}, "192.168.0.10"},
        {"192.168.0.10, 192.168.0.12;127.0.0.1",
         {"192.168.0.12", "127.0.0.1"},
         {"192.168.0.11"},
         {},
         "192.168.0.10, 192.168.0.12, 127.0.0.1"},
        {"10.1.7.99/16", {"10.1.0.1", "10.1.255.255"}, {"10.2.0.1"}, {}, "10.1.0.0/16"},
        {"0.0.0.0/0", {"1.2.3.4"}, {}, {}, "0.0.0.0/0"},
        // Entries that are not addresses are left out, the rest still counts.
        {"plc1 192.168.0.10 10.0.0.1/33 300.1.1.1 1.2.3",
         {"192.168.0.10"},
         {"10.0.0.1"},
         {"plc1", "10.0.0.1/33", "300.1.1.1", "1.2.3"},
         "192.168.0.10"},
        // Nothing usable: anyone.
        {"plc1", {"10.0.0.1"}, {}, {"plc1"}, "anyone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        std::vector<std::string> rejected;
        const CAllowedAddresses list = CAllowedAddresses::Parse(c.list, rejected);
        for (const char* a : c.allowed)
            EXPECT_TRUE(list.Allows(Ip(a))) << a;
        for (const char* a : c.refused)
            EXPECT_FALSE(list.Allows(Ip(a))) << a;
        EXPECT_EQ(rejected, c.rejected);
        // Text joins the kept entries with ", " whatever separators the input used, and gives
        // "anyone" when nothing was kept.
        EXPECT_EQ(list.Text(), c.text);
    }
}

} // namespace
} // namespace tarvix
