// Near words for a "did you mean" on the command line: commands and option
// names near a word the command does not know.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tavrolin::cli {

// Up to `max` of `words` near `typed`, nearest first: words a few letters
// away (insertions, deletions, substitutions; ASCII letters compared without
// regard to case, leading dashes left out on both sides, so "version" finds
// "--version"), then words that begin with `typed`. `typed` itself is never
// offered.
std::vector<std::string> nearWords(const std::string& typed, const std::vector<std::string>& words,
                                   std::size_t max = 3);

// "; did you mean 'a', 'b' or 'c'?", or "" for no words.
std::string didYouMean(const std::vector<std::string>& words);

}  // namespace tavrolin::cli
