// What ends a job or call: its kind and its message, whose parameters each
// host names in its own words, with the facts the message rests on.
#pragma once

#include <charconv>
#include <string>
#include <type_traits>
#include <utility>

#include "tavrolin/Errors.h"

namespace tavrolin::job {

// The message's parts in order: each a piece of text, a Parameter, or an
// ErrorText::Part (a parameter that names something further).
inline void addParts(ErrorText&) {}
template <class First, class... Rest>
void addParts(ErrorText& text, First&& first, Rest&&... rest) {
    if constexpr (std::is_same_v<std::decay_t<First>, Parameter>)
        text.parts.push_back({first, {}});
    else if constexpr (std::is_same_v<std::decay_t<First>, ErrorText::Part>)
        text.parts.push_back(std::forward<First>(first));
    else if (!text.parts.empty() && text.parts.back().parameter == Parameter::None)
        text.parts.back().text += first;
    else
        text.parts.push_back({Parameter::None, std::string(std::forward<First>(first))});
    addParts(text, std::forward<Rest>(rest)...);
}

template <class... Parts>
ErrorText words(Parts&&... parts) {
    ErrorText text;
    addParts(text, std::forward<Parts>(parts)...);
    return text;
}

// A number as the shortest text that reads back as it.
inline std::string numberText(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

struct Stop {
    JobFailure kind;
    std::string line;  // the message in the C++ API's names
    // The message in parts, and its facts; a Stop made of a line alone has
    // that line as its one part.
    Fault fault = {};
};

// A Stop whose line is the text in the C++ API's names.
inline Stop stopWith(JobFailure kind, ErrorText text, Parameter parameter = Parameter::None, std::string value = {}) {
    Stop stop{kind, render(text)};
    stop.fault.kind = kind;
    stop.fault.text = std::move(text);
    stop.fault.parameter = parameter;
    stop.fault.value = std::move(value);
    return stop;
}

// Something to be written is there already: `existing` names it.
inline Stop existsStop(ErrorText text, std::string existing) {
    Stop stop = stopWith(JobFailure::Exists, std::move(text));
    stop.fault.existing = std::move(existing);
    return stop;
}

// The fault a result carries for the Stop.
inline Fault faultOf(const Stop& stop) {
    Fault fault = stop.fault;
    fault.kind = stop.kind;
    if (fault.text.parts.empty()) fault.text.parts.push_back({Parameter::None, stop.line});
    return fault;
}

// `result` (any result of a job or call: its failure, errorLine and fault)
// ended by `stop`.
template <class Result>
void endWith(Result& result, const Stop& stop) {
    result.failure = stop.kind;
    result.errorLine = stop.line;
    result.fault = faultOf(stop);
}

template <class Result>
Result stopped(const Stop& stop) {
    Result result;
    endWith(result, stop);
    return result;
}

}  // namespace tavrolin::job
