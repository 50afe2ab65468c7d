#pragma once
// The optional error out-parameter of the document operations: on failure its whole content is replaced
// by the message; a null pointer drops it.

#include <string>

namespace ov {

inline void reportError(std::string* error, const char* message) {
    if (error) *error = message;
}

}  // namespace ov
