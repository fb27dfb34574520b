// Quoted SQL identifiers.
#include "platform/dao/SqlNames.h"

namespace tavrolin::dao {

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        // Doubled, an inner quote cannot end the identifier early: a"b comes out as "a""b".
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

}  // namespace tavrolin::dao
