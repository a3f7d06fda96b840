// The words the model description has for its objects: descriptions, and the
// unit a description names in brackets ("Laser current [mA]"). The SDK's
// interface has no call for them, so the client reads the same file itself.
#pragma once

#include <map>
#include <string>

namespace velic_cli {

struct ObjectText {
    std::string description; // white space collapsed
    std::string unit;        // the text in the description's first brackets, or empty
};

class ModelText {
public:
    // Objects are named by their full names, as the SDK names them. A file
    // that cannot be read leaves the table empty: the SDK reports it.
    void load(const std::string& file);
    const ObjectText* find(const std::string& path) const;

private:
    std::map<std::string, ObjectText> objects_;
};

} // namespace velic_cli
