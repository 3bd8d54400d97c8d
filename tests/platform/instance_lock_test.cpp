/*
 * Tests the per-name instance lock. Acquire takes a name and a folder, reports its outcome through
 * the Status out-parameter, and returns an optional holder whose lifetime keeps the lock. Each
 * test works in a fresh temporary folder, so locks left by other runs cannot interfere.
 */
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvix {
namespace {

class InstanceLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the trailing XXXXXX in place, so the template must be a writable array
        // and not a string literal; the buffer then holds the created path.
        char tmpl[] = "/tmp/tarvix-lock-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    // remove_all deletes the folder together with everything the tests created inside it.
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string dir_;
};

TEST_F(InstanceLockTest, SecondHolderOfTheSameNameIsRefusedUntilTheFirstReleases) {
    InstanceLock::Status status{};
    auto first = InstanceLock::Acquire("Tarvix", dir_, &status);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(status, InstanceLock::Status::Acquired);

    auto second = InstanceLock::Acquire("Tarvix", dir_, &status);
    EXPECT_FALSE(second.has_value());
    EXPECT_EQ(status, InstanceLock::Status::HeldByOther);

    // Another instance name runs side by side.
    auto other = InstanceLock::Acquire("Line2", dir_, &status);
    EXPECT_TRUE(other.has_value());

    // Resetting the optional destroys the first holder, which releases the lock, so the same name
    // can be taken again.
    first.reset();
    EXPECT_TRUE(InstanceLock::Acquire("Tarvix", dir_, &status).has_value());
}

TEST_F(InstanceLockTest, NamesThatAreNoPlainFileNameAreRefused) {
    // The refused names cover an empty name, a leading dot, path separators, a space and 65
    // characters. The accepted list below shows that 64 characters still pass, so the length limit
    // lies between the two.
    for (const std::string& name : std::vector<std::string>{"", ".hidden", "a/b", "../x",
                                                            "with space", std::string(65, 'a')}) {
        InstanceLock::Status status{};
        EXPECT_FALSE(InstanceLock::Acquire(name, dir_, &status).has_value()) << name;
        EXPECT_EQ(status, InstanceLock::Status::Failed) << name;
    }
    for (const std::string& name :
         std::vector<std::string>{"Tarvix", "line_2.test-A", std::string(64, 'a')})
        EXPECT_TRUE(InstanceLock::ValidName(name)) << name;
}

TEST_F(InstanceLockTest, AMissingFolderFailsInsteadOfReportingAnotherInstance) {
    InstanceLock::Status status{};
    // A folder that does not exist must give Failed and not HeldByOther, so a caller can tell a
    // setup problem from a running instance.
    EXPECT_FALSE(InstanceLock::Acquire("Tarvix", dir_ + "/missing", &status).has_value());
    EXPECT_EQ(status, InstanceLock::Status::Failed);
}

} // namespace
} // namespace tarvix
