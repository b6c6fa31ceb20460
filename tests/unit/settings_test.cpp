// What a user can set, as the settings read it: the thread count and the kernel set, each
// refused with a one-line reason where it can't be followed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_sets.h"
#include "settings/environment.h"

namespace {

struct ThreadSettingCase {
    const char* setting;
    unsigned threads;  // 0: refused
};

TEST(ThreadSetting, TakesWholeNumbersFromOneToTheMost) {
    const std::vector<ThreadSettingCase> cases{
        {"1", 1},  {"3", 3},  {"64", 64}, {"0", 0}, {"65", 0},          {"-1", 0},  {"+4", 0},
        {" 4", 0}, {"4 ", 0}, {"4x", 0},  {"x", 0}, {"99999999999", 0}, {"0x4", 0},
    };
    for (const ThreadSettingCase& test : cases) {
        std::string why;
        EXPECT_EQ(quadra::threadsFromSetting(test.setting, 5, why), test.threads) << test.setting;
        EXPECT_EQ(why.empty(), test.threads != 0) << test.setting;
    }
}

TEST(ThreadSetting, NoneOrEmptyLeavesItToTheCoresUpToEight) {
    std::string why;
    EXPECT_EQ(quadra::threadsFromSetting(nullptr, 3, why), 3U);
    EXPECT_EQ(quadra::threadsFromSetting("", 1, why), 1U);
    EXPECT_EQ(quadra::threadsFromSetting(nullptr, 15, why), 8U);
    EXPECT_TRUE(why.empty());
}

// Whatever the value holds, the message stays one line of printable text.
TEST(Settings, AValueIsShownEscaped) {
    std::string why;
    EXPECT_EQ(quadra::threadsFromSetting("4\n\x1b[31m", 5, why), 0U);
    EXPECT_EQ(why, "'4\\x0a\\x1b[31m' is not a number of threads from 1 to 64");
    EXPECT_EQ(quadra::kernelSetFromSetting("avx\n'2\"", why), nullptr);
    EXPECT_TRUE(why.starts_with("unknown kernel set 'avx\\x0a\\'2\\\"' (this build has ")) << why;
}

TEST(KernelSetting, NamesASetOrLeavesTheFastest) {
    std::string why;
    EXPECT_EQ(quadra::kernelSetFromSetting(nullptr, why), &quadra::kernels::fastestKernelSet());
    EXPECT_EQ(quadra::kernelSetFromSetting("", why), &quadra::kernels::fastestKernelSet());
    for (const quadra::kernels::KernelSet* set : testing_kernels::runnableKernelSets()) {
        EXPECT_EQ(quadra::kernelSetFromSetting(std::string(set->name).c_str(), why), set);
    }
    EXPECT_TRUE(why.empty()) << why;
    EXPECT_EQ(quadra::kernelSetFromSetting("neon9000", why), nullptr);
    EXPECT_TRUE(why.starts_with("unknown kernel set 'neon9000' (this build has ")) << why;
}

}  // namespace
