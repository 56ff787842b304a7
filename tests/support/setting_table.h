// Settings as a test sets them, and the check of a destination's settings
// against README's Settings table.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "settings.h"

namespace kivo::test {

// The variables a test sets; every other one is unset.
struct FakeEnvironment {
    std::map<std::string, std::string> variables;

    SettingLookup Lookup() const {
        return [this](const char* name) -> const char* {
            auto it = variables.find(name);
            return it == variables.end() ? nullptr : it->second.c_str();
        };
    }
};

template <typename Values>
struct SettingCase {
    const char* variable;
    std::string Values::*value;
};

// Each variable sets its own value and leaves every other at its default; set
// empty, it means the default too.
template <typename Values, std::size_t N>
void ExpectEachSettingAlone(Values (*read)(const SettingLookup&),
                            const SettingCase<Values> (&cases)[N]) {
    FakeEnvironment env;
    const Values defaults = read(env.Lookup());
    for (const SettingCase<Values>& c : cases) {
        env.variables = {{c.variable, "127.0.0.1:9443"}};
        const Values set = read(env.Lookup());
        for (const SettingCase<Values>& other : cases) {
            EXPECT_EQ(set.*other.value, &other == &c ? "127.0.0.1:9443" : defaults.*other.value)
                << c.variable << " set, " << other.variable << " read";
        }
        env.variables = {{c.variable, ""}};
        EXPECT_EQ(read(env.Lookup()).*c.value, defaults.*c.value) << c.variable << " empty";
    }
}

}  // namespace kivo::test
