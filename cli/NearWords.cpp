// Near words by edit distance and by prefix, for typos on the command line.
#include "cli/NearWords.h"

#include <algorithm>

namespace tavrolin::cli {

namespace {

// The word as compared: without leading dashes, ASCII letters in lower case.
std::string key(const std::string& word) {
    std::string k = word.substr(std::min(word.find_first_not_of('-'), word.size()));
    for (char& c : k)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return k;
}

std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[b.size()];
}

}  // namespace

std::vector<std::string> nearWords(const std::string& typed, const std::vector<std::string>& words, std::size_t max) {
    const std::string t = key(typed);
    if (t.empty() || max == 0) return {};
    // Short words allow fewer edits, or every short word would be near; a
    // single letter only its other case ("-v" finds "-V").
    const std::size_t allowed = t.size() == 1 ? 0 : t.size() <= 3 ? 1 : t.size() <= 6 ? 2 : 3;
    struct Candidate {
        std::size_t rank;
        const std::string* word;
    };
    std::vector<Candidate> candidates;
    // A word that begins with what was typed is what was meant, before any
    // word a few edits away ("conv" is "convert", not "copy").
    bool prefixes = false;
    for (const std::string& w : words) {
        if (w == typed) continue;
        const std::string k = key(w);
        if (t.size() >= 2 && k.size() > t.size() && k.compare(0, t.size(), t) == 0) {
            if (!prefixes) candidates.clear();
            prefixes = true;
            candidates.push_back({0, &w});
            continue;
        }
        if (prefixes) continue;
        const std::size_t d = distance(t, k);
        if (d <= allowed) candidates.push_back({d, &w});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.rank < b.rank; });
    std::vector<std::string> out;
    for (const Candidate& c : candidates) {
        if (out.size() == max) break;
        if (std::find(out.begin(), out.end(), *c.word) == out.end()) out.push_back(*c.word);
    }
    return out;
}

std::string didYouMean(const std::vector<std::string>& words) {
    std::string line;
    for (std::size_t i = 0; i < words.size(); ++i)
        line += (i == 0 ? "; did you mean '" : i + 1 == words.size() ? " or '" : ", '") + words[i] + "'";
    return words.empty() ? line : line + "?";
}

}  // namespace tavrolin::cli
