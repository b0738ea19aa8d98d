// tune.json as text: the strict reading and the exact writing of a
// `TuneCache`.
//
// Reading is lenient in shape (an entry may be an object with extra members
// or an array of the seven values in order) but strict in content: a
// missing, repeated or mistyped field, or anything after the object,
// rejects the whole text. A half-trusted cache is worse than none, since a
// wrong entry would silently pin a GPU to a bad choice.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "tune/tune_record.h"

namespace aza {

// The cache a tune.json text describes, or why it does not describe one.
Result<TuneCache> parse_tune_cache(std::string_view text);

// Pretty-printed with two spaces per level, members in field order, no line
// break after the closing brace; an empty cache is "{}".
std::string serialise_tune_cache(const TuneCache& cache);

// A JSON string literal: quotation mark, backslash, \b \f \n \r \t and
// \u00xx for the other control characters; everything else as is.
std::string json_quoted(std::string_view text);

// The shortest plain decimal that reads back as the same double, with ".0"
// after a whole number; null when not finite.
std::string json_rate(double value);

}  // namespace aza
