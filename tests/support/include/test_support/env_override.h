/*
 * The constructor saves the old state and the destructor restores it, so overrides of one variable
 * must end in reverse order.
 */
#pragma once
// Sets (or with nullopt unsets) an environment variable for the object's lifetime.

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ov::testing {

class EnvOverride {
public:
    EnvOverride(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied before the change, as setenv may invalidate getenv's pointer.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;
    ~EnvOverride() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Not copied: the text must outlive the object.
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace ov::testing
