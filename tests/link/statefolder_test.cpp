// The panel's state folder follows the XDG base directory rules: $XDG_STATE_HOME/brevik
// when it is an absolute path, else $HOME/.local/state/brevik (unset, empty and relative
// values are ignored).
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/statefolder.h"

namespace {

// An empty optional means unset, which stays distinct from a variable set to "".
std::optional<std::string> Env(const char* name)
{
    const char* value = std::getenv(name);
    // Copies the text, since a later setenv or unsetenv may invalidate the pointer from getenv.
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

// Removes the variable for nullopt, so a value saved by Env goes back exactly as it was.
void SetEnv(const char* name, const std::optional<std::string>& value)
{
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

TEST(StateFolder, FollowsAnAbsoluteStateHomeElseTheHome)
{
    const auto home = Env("HOME");
    const auto state = Env("XDG_STATE_HOME");
    struct Case {
        std::optional<std::string> state;
        std::string expected;
    };
    const Case cases[] = {
        {"/srv/state", "/srv/state/brevik"},
        {"/srv/state with space", "/srv/state with space/brevik"},
        {std::nullopt, "/home/op/.local/state/brevik"},
        {"", "/home/op/.local/state/brevik"},
        {"relative/state", "/home/op/.local/state/brevik"},
        {"./state", "/home/op/.local/state/brevik"},
        {"~/state", "/home/op/.local/state/brevik"},
    };
    // A fixed home makes the fallback paths below independent of the account running the test.
    setenv("HOME", "/home/op", 1);
    for (const Case& c : cases) {
        SetEnv("XDG_STATE_HOME", c.state);
        // EXPECT rather than ASSERT: after a mismatch the remaining cases and the restore below
        // still run.
        EXPECT_EQ(StateFolder(), c.expected) << c.state.value_or("(unset)");
    }
    SetEnv("HOME", home);
    SetEnv("XDG_STATE_HOME", state);
}

}  // namespace
