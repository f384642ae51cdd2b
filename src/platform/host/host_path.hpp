#pragma once
// Host paths as the file layers write them: '/' between parts on every host.

#include <string>

namespace s2 {

// name inside folder: "/a" + "b" is "/a/b", and a root that ends in its
// slash ("/", "C:/") takes the name straight after it.
inline std::string JoinHostPath(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace s2
